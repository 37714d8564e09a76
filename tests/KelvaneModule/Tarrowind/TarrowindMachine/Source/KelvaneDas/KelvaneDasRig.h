#pragma once
// A machine container on the model's link 1 whose node 0 is played by a host rig: the rig answers
// what the host hands to the engine, and the host's events reach the container as the facade
// routes them. The shared record is put in the state the status component leaves it in once the
// node's configuration and status have arrived.

#include <memory>

#include "DasHostRig.h"
#include "DataAccessSystem/DasCommand.h"
#include "KelvaneDas/KelvaneDas.h"
#include "KelvaneMachine.h"

namespace Kelvane::test {

// A machine whose actual mode, item validity and time offsets a test sets.
class ScriptedMachine : public KelvaneApi::KelvaneMachine {
  public:
    MachineModeEnum GetMachineMode(bool actual) const override {
        return actual ? actualMode : mRequestedMachineMode;
    }
    bool ItemDataIsValid(ItemEnum item) const override { return item < eItems && valid[item]; }
    uint64_t GetZeroTimeOffset() const override { return zeroTime; }
    uint64_t GetResetTimeOffset() const override { return resetTime; }

    MachineModeEnum actualMode = eMachineModeNone;
    bool valid[eItems] = {};
    uint64_t zeroTime = 0;
    uint64_t resetTime = 0;
};

// Read access to a node's configuration record, which only the model writes.
struct NodeConfigAccess : DasApi::DasDataNode {
    static DAS_DATA_CONFIG_T& of(DasApi::DasDataNode& node) {
        DAS_DATA_CONFIG_T DasApi::DasDataNode::*config = &NodeConfigAccess::mConfig;
        return node.*config;
    }
};

class KelvaneDasRig {
  public:
    KelvaneDasRig() : das(1, machine) {
        sRig = this;
        SetDasEventSignalFunction(route);
        // The host's start (INIT, the first table reads) resets the container; done before the
        // record is filled in.
        host.settle();
        host.events.clear();
        setStatus(idlePowerSourceStatus());
        das.mData.mConfiguration.Assign(host.node().GetNodeConfig());
        das.mData.mConfigurationIsValid = true;
    }
    ~KelvaneDasRig() {
        SetDasEventSignalFunction(nullptr);
        sRig = nullptr;
    }

    // The node reports `status`, and the container has taken it.
    void setStatus(const DAS_DATA_STATUS_T& status) {
        host.status = status;
        host.node().SetNodeStatus(status);
        das.mData.mStatus.Assign(status);
        das.mData.mStatusIsValid = true;
    }
    void setMode(uint16_t mode) {
        DAS_DATA_STATUS_T status = host.status;
        status.ModeID = mode;
        setStatus(status);
    }

    DasHostRig host;
    ScriptedMachine machine;
    KelvaneDasApi::KelvaneDas das;
    // Another container of the process on the same link, driven by hand.
    std::unique_ptr<KelvaneDasApi::KelvaneDas> other;

  private:
    static void route(AN_LS_ID_T id, uint8_t event, uint16_t value) {
        if (sRig == nullptr) return;
        sRig->host.events.push_back({id, event, value, sRig->host.host().GetRequestFlags()});
        if (id != sRig->host.node().GetNodeLinkSystemID()) return;
        sRig->das.SignalEvent(event, value);
        if (sRig->other) sRig->other->SignalEvent(event, value);
    }
    static inline KelvaneDasRig* sRig = nullptr;
};

}  // namespace Kelvane::test
