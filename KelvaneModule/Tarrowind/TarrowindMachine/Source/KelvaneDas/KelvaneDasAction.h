#pragma once
// The machine container's own actions on the machine's DAS host (select a memory slot, enter or
// leave setup and service mode, write the asset text) and the basic questions every component
// asks about the machine link. One such action is in flight per process: a lock shared by every
// container guards the one request argument. All calls come from the facade's thread; only the
// host's flag words are touched under the host's mutex.

#include <cstdint>

#include "DataAccessSystem/DasDataLink.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasTypes.h"
#include "KelvaneDas/KelvaneDasData.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

struct KelvaneDasHostActionData {
    uint32_t SerialNumber;  // 0: nothing in flight
    uint32_t Argument2;
    uint16_t Argument1;
    uint16_t ActionID;
    uint16_t Action;
    uint16_t ResultCode;
    uint16_t RequestedVirtualSlot;
};

class KelvaneDasAction {
  public:
    using ConnectionSettingEnum = KelvaneApi::KelvaneMachineCommon::ConnectionSettingEnum;

    explicit KelvaneDasAction(KelvaneDasData& data);
    // Frees the lock when this container still holds it.
    virtual ~KelvaneDasAction();
    KelvaneDasAction(const KelvaneDasAction&) = delete;
    KelvaneDasAction& operator=(const KelvaneDasAction&) = delete;

    void ResetHostActionData(bool all);
    bool AcquireHostActionLock(const KelvaneDasData* owner);
    void ReleaseHostActionLock(const KelvaneDasData* owner);

    DasApi::DasDataLink* GetSystemLink() const;
    DasApi::DasDataNode* GetSystemNode(uint8_t node) const;
    bool MachineIsConnected() const;
    // Connected, node 0 online and present with its configuration, and its status read since
    // the node last failed (a failure takes the node offline and drops its status).
    bool MachineStatusIsRead() const;
    bool MachineIsProcessing(bool all) const;
    // The machine keeps the host waiting: the node's engine waits for its answer, or holds back
    // before it sends (again). Until an answer comes or the engine's timer runs out, the host
    // has nothing to do.
    bool MachineAnswerIsAwaited() const;
    uint32_t GetTableTokenValue(uint8_t table, uint16_t token, uint32_t entry, uint32_t defaultValue) const;
    uint32_t GetProductTokenValue(uint32_t token, uint32_t defaultValue) const;
    double GetProductTokenNumber(uint32_t token, double defaultValue) const;

    bool HostActionIsActive(uint32_t serial) const;
    uint16_t GetHostActionResult(uint32_t serial) const;
    void SetExternalStateMachineActive(bool active);
    void SetTableReadsHeld(bool held);
    bool ExternalStateMachineIsActive() const;
    bool RequestedVirtualSlotIsActive(uint16_t slot) const;
    static KelvaneApi::ActionResultEnum GetActionResult(uint32_t code);

    DAS_RESULT_T RequestSelectMemoryAction(uint16_t slot, uint32_t& serial);
    DAS_RESULT_T RequestServiceModeAction(bool enter, uint32_t& serial);
    DAS_RESULT_T RequestSetupModeAction(bool enter, uint32_t& serial);
    DAS_RESULT_T RequestInfoTextAction(uint16_t symbol, const char* text, uint32_t& serial);

    void SignalEvent(uint8_t event, uint16_t argument);
    void Update() {}

    uint32_t GetConnectionSettingValue(ConnectionSettingEnum setting) const;
    bool SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value);
    uint32_t GetSelectWaitTime() const;
    void SetSelectWaitTime(uint32_t wait1us);

    const KelvaneDasHostActionData& GetHostActionData() const { return mHostActionData; }

    static const KelvaneDasData* mHostActionLockInstance;
    static DAS_ACTION_ARG_T mHostActionArgument;

  private:
    // Node 0 when it is open, configured here and online and present on its link.
    DasApi::DasDataNode* onlineNode() const;
    // The common start of a request: no serial out, and a lock left from a finished action freed.
    void beginRequest(uint32_t& serial);
    DAS_RESULT_T requestModeAction(bool enter, uint16_t mode, uint16_t otherMode, uint16_t button,
                                   uint32_t& serial);
    // Sends the static argument; a pending result with a serial is recorded, anything else frees
    // the lock.
    DAS_RESULT_T send(DAS_ACTION_T action, uint16_t actionId, uint16_t argument1, uint32_t argument2,
                      uint32_t& serial);

    KelvaneDasData& mData;
    KelvaneDasHostActionData mHostActionData{};
};

}  // namespace KelvaneDasApi
