#pragma once
// The machine container's slot manager: runs one slot action at a time (write and read back a
// list of memory slots, select a slot, copy or reset memory, reset life counters or settings,
// set the network serial number) as a state machine stepped by the container's update. The user
// starts an action, polls its result with the serial it got, reads the result slots and releases
// the manager. Every failure still restores the slot that was selected before and leaves setup
// mode before it is reported.

#include <bitset>
#include <cstdint>

#include "DataAccessSystem/DasTypes.h"
#include "KelvaneDas/KelvaneDasCommon.h"
#include "KelvaneDas/KelvaneDasElement.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

// The settings of one slot of a request that matter for its program.
struct SlotCache {
    uint16_t ProgramSlot;
    uint16_t ProgramPartNumberHigh;
    uint16_t ProgramPartNumberLow;
    uint16_t ProgramPartRevision;
    uint16_t ProcessID;
    bool Synergic;
};

class KelvaneDasSlotManager : public KelvaneDasCommon {
  public:
    enum SlotManagerStateEnum : uint8_t {
        eStateReset = 0,
        eStateRelease,
        eStateIdle,
        eStateEnterSetupMode,
        eStateEnterSetupModeWaitForResult,
        eStateEnterSetupModeWaitForChange,
        eStateEnterSetupModeDelay,
        eStateExitSetupMode,
        eStateExitSetupModeWaitForResult,
        eStateExitSetupModeWaitForChange,
        eStateRequestProgramSlotChange,  // 10
        eStateProgramSlotRefreshing,
        eStateWaitForProgramSlotChange,
        eStateCheckActiveSlot,
        eStateCheckReadOnly,
        eStateCheckProgramSlot,
        eStateSlotSetElement,
        eStateSlotSetElementWait,
        eStateElementRefreshWait,
        eStateSlotGetElement,
        eStateSlotGetElementWait,  // 20
        eStateGetElementDelay,
        eStateSetActiveSlot,
        eStateSetActiveSlotWaitForResult,
        eStateSetActiveSlotWaitForChange,
        eStateRequestMemoryCopy,
        eStateWaitForMemoryCopy,
        eStateRequestMemoryReset,
        eStateWaitForMemoryReset,
        eStateRequestLifeReset,
        eStateWaitForLifeReset,  // 30
        eStateRequestSettingsReset,
        eStateWaitForSettingsReset,
        eStateRequestMemorySlotsReset,
        eStateWaitForMemorySlotsReset,
        eStateSetNetworkSerial,
        eStateSetNetworkSerialWaitForResult,
        eStateActionComplete,
        eStateFinalActionResultCode,
        eStateActionError,
        eStateFinalActionResult,  // 40
        eStates,
    };
    enum FlagEnum : uint8_t {
        eFlagOperationComplete = 0,
        eFlagSlotChangeError = 1,
        eFlags = 2,
    };
    enum CountEnum : uint8_t {
        eCountStateTimer1us = 0,
        eCountMessageTimer1us,
        eCountSetupModeHoldTimer1us,
        eCountSetupModeActivations,
        eCountCommandRequestSerial,
        eCountHostActionRequestSerial,
        eCountActionRequestSerial,
        eCountActionResultCode,
        eCountActionResultValue,
        eCounts,
    };
    enum ValueEnum : uint8_t {
        eValueRequestSlotIndex = 0,
        eValueOriginatingVirtualSlot,
        eValueHostActionResult,
        eValueRequestedProgramSlot,
        eValueDasResetAllArgument,
        eValueCopyMemorySlot,
        eValues,
    };

    // A request list holds 1 to kMaxSlots slots of 1 to kMaxFields fields each.
    static constexpr size_t kMaxSlots = 255;
    static constexpr size_t kMaxFields = 63;
    // Steps one update may take.
    static constexpr uint32_t kMaxStepsPerUpdate = 51;
    // Characters of the network serial number text.
    static constexpr size_t kRequestTextLength = 16;
    // How long table refreshes are held back while an action runs, in ticks.
    static constexpr uint32_t kRefreshDelayTicks = 150;

    static const char* const cStateTextArray[eStates];

    KelvaneDasSlotManager(const KelvaneDasContext& context, KelvaneDasElement& element);

    void Update() override;
    // INIT and RESET reset the manager.
    void SignalEvent(uint8_t event, uint16_t argument) override;
    // Empties both lists, forgets the serial and goes idle.
    void Reset(uint16_t argument);

    // Actions 2-7; argument2 is not used. The action's serial, or 0 when refused (busy, no
    // status, or an error that GetRequestedActionResult then reports with serial 0).
    uint32_t RequestAction(KelvaneApi::ActionEnum action, uint32_t argument1, uint32_t argument2);
    // Action 1: write and read back the slots.
    uint32_t RequestAction(KelvaneApi::ActionEnum action, const KelvaneApi::KelvaneMachineSlotList& slots);
    // Action 8: set the network serial number (at most 16 characters).
    uint32_t RequestAction(KelvaneApi::ActionEnum action, const char* text);
    // The state of the action with `serial` (0: the current one); `release` frees a finished
    // action.
    KelvaneApi::ActionResultEnum GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value,
                                                          bool release);
    // The slot of the result list (`result`) or of the request list; throws std::out_of_range
    // for an index beyond the list.
    const KelvaneApi::KelvaneMachineSlot& GetConstSlot(uint32_t index, bool result) const;
    uint32_t GetSlotCount() const { return static_cast<uint32_t>(mResultSlotList.mSlotVector.size()); }
    SlotManagerStateEnum GetState() const { return mState; }

    uint32_t GetCount(CountEnum count) const { return mCountArray[count]; }
    uint16_t GetValue(ValueEnum value) const { return mValueArray[value]; }
    KelvaneApi::ActionEnum GetActiveAction() const { return mActiveAction; }
    uint16_t GetRequestedVirtualSlot() const { return mRequestedVirtualSlot; }
    const char* GetRequestText() const { return mRequestTextArray; }

    void SetState(SlotManagerStateEnum state);
    // One step; true when the next step may follow at once.
    bool UpdateState();
    // Builds the result list from the request list; false when the request list is not 1-255
    // slots of 1-63 fields.
    bool FormatResultSlotList();
    static bool UpdateRequestSlotCache(const KelvaneApi::KelvaneMachineSlot& slot, SlotCache& cache);
    static bool SlotIsReadOnly(const KelvaneApi::KelvaneMachineSlot& slot);

  private:
    // What became of a request to the host's action component.
    enum Outcome : uint8_t {
        eOutcomeSent,    // queued in the host with a serial: wait for its result
        eOutcomeDone,    // nothing to do, the machine is there already
        eOutcomeRetry,   // the host is busy: the state timer is set, try again
        eOutcomeFailed,  // the error is recorded and the error state taken
    };

    // The steps of UpdateState, grouped by what they do; each returns whether the next step may
    // follow in the same update.
    bool stepSetupMode();
    bool stepProgramSlot();
    bool stepSlotList();
    bool stepElement();
    bool stepSelectSlot();
    bool stepInterfaceEvent();
    bool stepNetworkSerial();
    bool stepFinish();

    Outcome takeHostOutcome(DAS_RESULT_T result, uint32_t serial, uint32_t value, SlotManagerStateEnum errorState,
                            bool slotChangeError);
    // The usual move on a host request's outcome: sent waits for its result, done waits for the
    // machine's change; true when the step moved.
    bool stepOnHostOutcome(Outcome outcome, SlotManagerStateEnum sent, SlotManagerStateEnum done);
    // False while the host still has the request queued; then whether it ended done or with data.
    bool hostActionFinished(bool& succeeded) const;
    // Records the result and goes to `state`.
    void fail(uint32_t code, uint32_t value, SlotManagerStateEnum state = eStateActionError);
    // Asks for the machine's status at most every 10 ms; false.
    bool waitWithStatus();
    uint32_t nextSerial();
    void clearRequestText();
    // Token 1060 of the machine's status entry.
    uint16_t activeProgramSlot() const;
    bool machineInSetupMode() const;
    // The system-settings or active slot, or the slot the machine reports as selected.
    bool slotIsActive(uint16_t slot) const;
    // The selected slot is active: finish a select action, go on with a slot list.
    void afterSlotSelected(uint32_t value);
    // A "SLOT: " line at log level 4 and above.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    KelvaneDasElement& mElement;
    uint64_t mInactiveTimeOffset1us = 0;
    uint16_t mRequestedVirtualSlot = 0;
    SlotManagerStateEnum mState = eStateIdle;
    KelvaneApi::ActionEnum mActiveAction = KelvaneApi::eActionNone;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    uint16_t mValueArray[eValues] = {};
    KelvaneApi::KelvaneMachineSlotList mRequestSlotList;
    char mRequestTextArray[kRequestTextLength + 1] = {};
    KelvaneApi::KelvaneMachineSlotList mResultSlotList;
};

}  // namespace KelvaneDasApi
