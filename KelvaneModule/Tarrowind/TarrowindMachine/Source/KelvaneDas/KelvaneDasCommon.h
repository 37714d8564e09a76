#pragma once
// The base of the machine container's components and the queries they share: activity, the
// machine's uptime and time stamps, its product model, table refreshes, the process table, token
// field configuration and scaling. All node-dependent queries give their neutral value (false,
// 0, 65535, 0.0 or the given default) while the machine node is missing, closed or unconfigured.

#include <cstdint>

#include "KelvaneDas/KelvaneDasAction.h"
#include "KelvaneDas/KelvaneDasData.h"
#include "KelvaneDas/KelvaneDasMain.h"
#include "KelvaneDas/KelvaneDasProgramList.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

// The references every component holds; serves the components that are not derived from the base.
class KelvaneDasContext {
  public:
    KelvaneDasContext(KelvaneApi::KelvaneMachine& machine, KelvaneDasMain& main, KelvaneDasData& data,
                      KelvaneDasAction& hostAction, KelvaneDasProgramList& programList)
        : mMachine(machine), mMain(main), mData(data), mHostAction(hostAction), mProgramList(programList) {}
    virtual ~KelvaneDasContext() = default;

    KelvaneApi::KelvaneMachine& mMachine;
    KelvaneDasMain& mMain;
    KelvaneDasData& mData;
    KelvaneDasAction& mHostAction;
    KelvaneDasProgramList& mProgramList;
};

class KelvaneDasCommon {
  public:
    explicit KelvaneDasCommon(const KelvaneDasContext& context)
        : mMachine(context.mMachine),
          mMain(context.mMain),
          mData(context.mData),
          mHostAction(context.mHostAction),
          mProgramList(context.mProgramList) {}
    virtual ~KelvaneDasCommon() = default;
    KelvaneDasCommon(const KelvaneDasCommon&) = delete;
    KelvaneDasCommon& operator=(const KelvaneDasCommon&) = delete;

    virtual void Update() = 0;
    virtual void SignalEvent(uint8_t event, uint16_t argument) = 0;

    bool MachineIsConnected() const { return mHostAction.MachineIsConnected(); }
    bool MachineStatusIsRead() const { return mHostAction.MachineStatusIsRead(); }
    bool MachineIsProcessing(bool all) const { return mHostAction.MachineIsProcessing(all); }
    DasApi::DasDataLink* GetSystemLink() const { return mHostAction.GetSystemLink(); }
    DasApi::DasDataNode* GetSystemNode(uint8_t node) const { return mHostAction.GetSystemNode(node); }
    uint32_t GetProductTokenValue(uint32_t token, uint32_t defaultValue) const {
        return mHostAction.GetProductTokenValue(token, defaultValue);
    }
    double GetProductTokenNumber(uint32_t token, double defaultValue) const {
        return mHostAction.GetProductTokenNumber(token, defaultValue);
    }
    uint32_t GetTableTokenValue(uint8_t table, uint16_t token, uint32_t entry, uint32_t defaultValue) const {
        return mHostAction.GetTableTokenValue(table, token, entry, defaultValue);
    }

    bool MachineIsActive(bool recent) const;
    // The machine's millisecond uptime counter as its product table reports it.
    uint32_t GetKelvaneVirnTableTime() const;
    // With the counter's wraps, in microseconds.
    uint64_t GetStatusUptime() const;
    // 0 until the time table has been refreshed once.
    uint64_t GetStatusTimestamp() const;
    // Entry of the model table matching the machine's product model; 65535 when unknown.
    uint16_t FindProductModelIndex() const;
    bool RequestTableRefresh(uint8_t table, bool background);
    bool RequestStatusRefresh();
    // Holds the host's background refreshes back for `ticks` ms; 0 lets the table refreshes go.
    void DelayTableRefresh(uint32_t ticks) const;
    // The row of the process table; KelvaneDasData::eProcessCount when none matches.
    static uint32_t GetProcessInformationIndex(uint16_t process, bool synergic);
    static bool GetProcessInformation(uint32_t index, ProcessInformation& information);
    bool GetTokenFieldConfiguration(KelvaneApi::TokenFieldConfiguration& configuration, uint32_t table,
                                    uint32_t token, uint32_t parent) const;
    double GetScaledValue(uint32_t raw, const KelvaneApi::TokenFieldConfiguration& configuration,
                          bool alternate) const;

    static const ProcessInformation sProcessInformation[KelvaneDasData::eProcessCount];

  protected:
    // Node 0 when it is open and holds a configuration, and the shared record has taken it.
    DasApi::DasDataNode* configuredNode() const;

    KelvaneApi::KelvaneMachine& mMachine;
    KelvaneDasMain& mMain;
    KelvaneDasData& mData;
    KelvaneDasAction& mHostAction;
    KelvaneDasProgramList& mProgramList;
};

}  // namespace KelvaneDasApi
