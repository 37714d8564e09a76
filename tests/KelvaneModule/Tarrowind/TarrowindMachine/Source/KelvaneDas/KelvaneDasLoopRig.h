#pragma once
// A machine container joined to the simulated machine on the fake clock: node 0 of the loop link
// open in the model with its host, played by the scripted power source; the host's events go to
// the container, and the host's commands on the link are recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "KelvaneDas/KelvaneDas.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"
#include "PowerSourceScript.h"

namespace Kelvane::test {

// The machine's mode as the node's status gives it.
class StatusMachine : public KelvaneApi::KelvaneMachine {
  public:
    MachineModeEnum GetMachineMode(bool actual) const override {
        if (!actual) return mRequestedMachineMode;
        const DasApi::DasDataNode* node = DasApi::DasData::sInstance.GetSystemNode(1, 0);
        const DAS_DATA_STATUS_T* status = node != nullptr ? node->GetNodeStatus() : nullptr;
        if (status == nullptr) return eMachineModeNone;
        if (status->ModeID == 4110) return eMachineModeSetup;
        if (status->ModeID == 4104) return eMachineModeService;
        return eMachineModeNormal;
    }
    bool ItemDataIsValid(ItemEnum item) const override { return item < eItems && valid[item]; }

    bool valid[eItems] = {};
};

inline constexpr AN_LS_ID_T kNode = 0x0100;

inline MachineSimulator::Options machineOptions() { return MachineSimulator::poweredMachine(); }

class KelvaneDasLoopRig : public ::testing::Test {
  protected:
    explicit KelvaneDasLoopRig(const MachineSimulator::Options& options = machineOptions())
        : rig(true, options), das(1, machine) {
        sTest = this;
        usePowerSourceScript(rig.machine().powerSource(), script);
        SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
            if (sTest != nullptr && id == kNode) sTest->das.SignalEvent(event, value);
        });
        SetMainSystemDasAutoConnect(1);
        // The node stack keeps at most its table's worth of nodes.
        const uint8_t nodes = std::min(options.master.idCount, AN_NODE_TABLE_SIZE);
        joined = rig.run(5000, [nodes] {
            return DasApi::DasData::sInstance.ExternalLinkIsOpen(1, 0) &&
                   MainNetworkData[1].SystemNodeCount == nodes && MainNetworkData[1].Status1ms != 0;
        });
        DAS_SERIAL_T serial = 0;
        joined = joined && DasApi::DasData::sInstance.OpenSystemNode(kNode, serial) &&
                 node()->GetHost().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr) == DAS_RESULT_DONE;
        SetMainSystemDasLogFunction([](uint8_t link, const uint8_t* frame, uint16_t size) {
            const DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
            if (sTest == nullptr || frame == nullptr || record == nullptr || link != 1 ||
                frame != reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame)) {
                return;
            }
            sTest->commands.emplace_back(frame, frame + 4 + size);
            sTest->commandTimes1us.push_back(sTest->rig.clock.elapsed1us());
        });
    }
    ~KelvaneDasLoopRig() override {
        SetMainSystemDasLogFunction(nullptr);
        SetDasEventSignalFunction(nullptr);
        sTest = nullptr;
    }

    DasApi::DasDataNode* node() const { return DasApi::DasData::sInstance.GetSystemNode(1, 0); }
    // Passes (with a container update each) until `until` holds, at most `milliseconds`.
    bool run(uint32_t milliseconds, const std::function<bool()>& until) {
        return rig.run(milliseconds, [&] {
            das.Update(false);
            return until();
        });
    }
    // The host has configured the node and read its status: the container takes them, as its
    // status component does.
    bool connect() {
        const bool ready = run(10000, [&] {
            return node() != nullptr && (node()->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
                   node()->GetNodeStatus() != nullptr && !node()->GetHost().AnyActionIsBusy();
        });
        if (!ready) return false;
        das.mData.mConfiguration.Assign(node()->GetNodeConfig());
        das.mData.mConfigurationIsValid = true;
        das.mData.mStatus.Assign(*node()->GetNodeStatus());
        das.mData.mStatusIsValid = true;
        return true;
    }
    std::vector<std::vector<uint8_t>> actionCommands(uint16_t actionId) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& frame : commands) {
            if (frame.size() >= 8 && frame[3] == 32 && (frame[4] | frame[5] << 8) == actionId)
                out.push_back(frame);
        }
        return out;
    }

    NodeRig rig;
    std::shared_ptr<PowerSourceScript> script = std::make_shared<PowerSourceScript>();
    StatusMachine machine;
    KelvaneDasApi::KelvaneDas das;
    bool joined = false;
    std::vector<std::vector<uint8_t>> commands;
    std::vector<uint64_t> commandTimes1us;  // when each of `commands` was sent, on the fake clock
    static inline KelvaneDasLoopRig* sTest = nullptr;
};

}  // namespace Kelvane::test
