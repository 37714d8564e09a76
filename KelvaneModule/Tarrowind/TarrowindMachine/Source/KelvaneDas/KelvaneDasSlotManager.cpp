/*
 * Runs one slot action at a time as a state machine that Update() advances. A RequestAction()
 * overload checks and stores its arguments, sets the first working state and returns a serial; the
 * step functions then drive host actions, element commands and queued interface events, with
 * countdown timers between them. A slot list is worked through slot by slot: select the slot, load
 * its program if needed, write its fields and read them back. Success and failure both lead to
 * eStateFinalActionResult, where the result stays until GetRequestedActionResult() releases it or
 * a reset clears it.
 */
#include "KelvaneDas/KelvaneDasSlotManager.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KelvaneDas/KelvaneDasMain.h"
#include "MainSystem/AdSysTypes.h"

namespace KelvaneDasApi {

using KelvaneApi::ActionEnum;
using KelvaneApi::ActionResultEnum;
using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineSlotList;

namespace {

// kSlotIdentifierBit tells the two slot numberings apart: 0x8005 is a virtual slot, 5 a memory
// slot. A field whose Unit is kUnitAll does not count as a write; SlotIsReadOnly() and
// UpdateRequestSlotCache() both depend on that.
enum : uint16_t {
    kSlotSystemSettings = KelvaneApi::eSlotSystemSettings,
    kSlotActive = KelvaneApi::eSlotActive,
    kSlotIdentifierBit = 0x8000,
    kUnitAll = 1023,
    kModeSetup = 4110,
    kTokenMemoryProgramSlot = 1060,
    kTokenPresetProcessId = 1537,
    kTokenPresetSynergic = 1584,
    kTokenProgramPartNumberLow = 1872,
    kTokenProgramPartNumberHigh = 1873,
    kTokenProgramPartRevision = 1874,
    kInfoSystemAsset = 1545,
};

// Codes that fail() stores in eCountActionResultCode for the caller to fetch. The last two are
// AD_SYS codes shifted by DAS_RESULT_ERROR_SYSTEM.
enum : uint32_t {
    kResultErrorData = 19,
    kResultErrorAction = 18,
    kResultErrorAlloc = 22,
    kResultErrorActSerial = 26,
    kResultErrorOldSerial = 27,
    kResultErrorState = 49,
    kResultErrorReqQueue = 51,
    kResultErrorReqDequeued = 52,
    kResultErrorReqExecution = 53,
    kResultErrorActive = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_ACTIVE,
    kResultErrorMode = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_MODE,
};

// These times are in microseconds and are loaded into the countdown timers that UpdateState()
// lowers. This one leaves 10 ms before a host action that met a busy host is tried again.
constexpr uint32_t kRetry1us = 10000;
constexpr uint32_t kStatusPoll1us = 10000;
// Five seconds for a new mode, slot or program to appear in the machine's status before the wait
// state gives up.
constexpr uint32_t kModeChange1us = 5000000;
// Shortest stay in setup mode, counted from its first activation in an action; eStateExitSetupMode
// waits for the rest of it.
constexpr uint32_t kSetupModeHold1us = 1000000;
constexpr uint32_t kSetupModeSettle1us = 100000;
// Longest wait for an earlier interface event to leave the queue before the new one fails with a
// timeout.
constexpr uint32_t kInterfaceEvent1us = 1000000;
constexpr uint32_t kInterfaceEventSettle1us = 50000;
constexpr uint32_t kElementRefresh1us = 2000;
constexpr uint32_t kNextSlot1us = 10000;
constexpr uint32_t kProgramSlotChange1us = 1000000;

bool isVirtual(uint16_t slot) { return (slot & kSlotIdentifierBit) != 0; }

bool isSystemOrActive(uint16_t slot) { return slot == kSlotSystemSettings || slot == kSlotActive; }

}  // namespace

// SetState() indexes this array with the state's value, so the names must stand in the order of
// SlotManagerStateEnum. A state added to the enum without a name here would leave a null pointer
// at the end for the debug print.
const char* const KelvaneDasSlotManager::cStateTextArray[eStates] = {
    "eStateReset",
    "eStateRelease",
    "eStateIdle",
    "eStateEnterSetupMode",
    "eStateEnterSetupModeWaitForResult",
    "eStateEnterSetupModeWaitForChange",
    "eStateEnterSetupModeDelay",
    "eStateExitSetupMode",
    "eStateExitSetupModeWaitForResult",
    "eStateExitSetupModeWaitForChange",
    "eStateRequestProgramSlotChange",
    "eStateProgramSlotRefreshing",
    "eStateWaitForProgramSlotChange",
    "eStateCheckActiveSlot",
    "eStateCheckReadOnly",
    "eStateCheckProgramSlot",
    "eStateSlotSetElement",
    "eStateSlotSetElementWait",
    "eStateElementRefreshWait",
    "eStateSlotGetElement",
    "eStateSlotGetElementWait",
    "eStateGetElementDelay",
    "eStateSetActiveSlot",
    "eStateSetActiveSlotWaitForResult",
    "eStateSetActiveSlotWaitForChange",
    "eStateRequestMemoryCopy",
    "eStateWaitForMemoryCopy",
    "eStateRequestMemoryReset",
    "eStateWaitForMemoryReset",
    "eStateRequestLifeReset",
    "eStateWaitForLifeReset",
    "eStateRequestSettingsReset",
    "eStateWaitForSettingsReset",
    "eStateRequestMemorySlotsReset",
    "eStateWaitForMemorySlotsReset",
    "eStateSetNetworkSerial",
    "eStateSetNetworkSerialWaitForResult",
    "eStateActionComplete",
    "eStateFinalActionResultCode",
    "eStateActionError",
    "eStateFinalActionResult",
};

KelvaneDasSlotManager::KelvaneDasSlotManager(const KelvaneDasContext& context, KelvaneDasElement& element)
    : KelvaneDasCommon(context), mElement(element) {
    Reset(65535);
}

// ---- requests and results ----

uint32_t KelvaneDasSlotManager::nextSerial() {
    // Zero is skipped on wrap-around, because RequestAction() returns 0 for a refused request and
    // GetRequestedActionResult() takes 0 as "whatever action is current". After 0xFFFFFFFF comes
    // 1.
    uint32_t& serial = mCountArray[eCountActionRequestSerial];
    serial = serial == 0xFFFFFFFF ? 1 : serial + 1;
    return serial;
}

void KelvaneDasSlotManager::clearRequestText() { std::memset(mRequestTextArray, 0, sizeof mRequestTextArray); }

// Stores the code and its value before the state changes, so the state that follows already finds
// both. The value tells the caller where it went wrong, such as a slot number or an index in the
// slot list.
void KelvaneDasSlotManager::fail(uint32_t code, uint32_t value, SlotManagerStateEnum state) {
    mCountArray[eCountActionResultCode] = code;
    mCountArray[eCountActionResultValue] = value;
    SetState(state);
}

// Starts an action that needs no more than a number. It returns the new serial, or 0 when the
// request is refused; nothing reaches the machine here, the first step runs in a later
// UpdateState().
uint32_t KelvaneDasSlotManager::RequestAction(ActionEnum action, uint32_t argument1, uint32_t /*argument2*/) {
    if (mState != eStateIdle) return 0;
    // This is a range test on the enum, so an action placed between the two named ones also needs
    // a valid status.
    if (action >= KelvaneApi::eActionSetActiveSlot && action <= KelvaneApi::eActionNetworkSerialNumberSet &&
        !mData.mStatusIsValid) {
        return 0;
    }
    const uint16_t slot = static_cast<uint16_t>(argument1);
    const KelvaneDasNodeStatus& status = mData.mStatus;
    // Common start of an accepted action. Flags left by an earlier action must go first: a stale
    // eFlagOperationComplete or eFlagSlotChangeError would change the path after a slot selection
    // or an error.
    const auto accept = [&](SlotManagerStateEnum state, uint32_t value, uint32_t timer1us) {
        mFlagArray.reset();
        mCountArray[eCountActionResultValue] = value;
        mCountArray[eCountStateTimer1us] = timer1us;
        mActiveAction = action;
        SetState(state);
        return nextSerial();
    };
    switch (action) {
        case KelvaneApi::eActionSetActiveSlot: {
            // A virtual slot is compared with the status's virtual slot, a memory slot with its
            // active memory slot. The test against 0 keeps a requested slot 0 from matching a
            // status that reports 0.
            const bool active = isSystemOrActive(slot) ||
                                (isVirtual(slot) ? slot == status.MemoryVirtualSlot
                                                 : status.ActiveMemorySlot != 0 && slot == status.ActiveMemorySlot);
            if (active) {
                // The slot is selected already, so the action goes straight to its completion and
                // no host action is sent. The caller still gets a serial and fetches the result in
                // the usual way.
                mCountArray[eCountActionResultValue] = slot;
                mCountArray[eCountStateTimer1us] = 0;
                mRequestedVirtualSlot = slot;
                mActiveAction = action;
                SetState(eStateActionComplete);
                return nextSerial();
            }
            // A memory slot that is not active cannot be selected by its number; it leaves the
            // switch and ends as a data error with the slot as value.
            if (!isVirtual(slot)) break;
            mRequestedVirtualSlot = slot;
            return accept(eStateSetActiveSlot, slot, 0);
        }
        case KelvaneApi::eActionMemoryCopy:
            // The target must be a virtual slot other than the one now selected; the system and
            // active slots are refused too.
            if (!isVirtual(slot) || isSystemOrActive(slot) || slot == status.MemoryVirtualSlot) break;
            mValueArray[eValueCopyMemorySlot] = slot;
            // The timer starts at one second here because stepInterfaceEvent() uses it as the
            // limit for a queue that is still occupied.
            return accept(eStateRequestMemoryCopy, 0, kInterfaceEvent1us);
        case KelvaneApi::eActionMemoryReset:
            return accept(eStateRequestMemoryReset, 0, kInterfaceEvent1us);
        case KelvaneApi::eActionLifeReset:
            return accept(eStateRequestLifeReset, 0, kInterfaceEvent1us);
        case KelvaneApi::eActionSettingsReset:
            mValueArray[eValueDasResetAllArgument] = static_cast<uint16_t>(argument1);
            return accept(eStateRequestSettingsReset, 0, kInterfaceEvent1us);
        case KelvaneApi::eActionMemorySlotsReset:
            return accept(eStateRequestMemorySlotsReset, 0, kInterfaceEvent1us);
        default:
            fail(kResultErrorAction, action);
            return 0;
    }
    fail(kResultErrorData, slot);
    return 0;
}

// Takes over a copy of the slot list and prepares a result list of the same shape. Returns 0 when
// an action is running, the action is another one, the list is out of bounds or the status is not
// valid.
uint32_t KelvaneDasSlotManager::RequestAction(ActionEnum action, const KelvaneMachineSlotList& slots) {
    if (mState != eStateIdle || action != KelvaneApi::eActionSetSlotList) return 0;
    mRequestSlotList.mSlotVector.clear();
    mResultSlotList.mSlotVector.clear();
    mRequestSlotList.mSlotVector = slots.mSlotVector;
    if (!FormatResultSlotList()) {
        mRequestSlotList.mSlotVector.clear();
        mResultSlotList.mSlotVector.clear();
        return 0;
    }
    if (!mData.mStatusIsValid) return 0;
    mValueArray[eValueRequestSlotIndex] = 0;
    // Remembers the slot selected now, so that it can be selected again when the list is done or
    // has failed. No other overload stores it, which is why other actions find 0 here.
    mValueArray[eValueOriginatingVirtualSlot] = mData.mStatus.MemoryVirtualSlot;
    mFlagArray.reset();
    mCountArray[eCountActionResultValue] = 0;
    mActiveAction = action;
    SetState(eStateCheckActiveSlot);
    return nextSerial();
}

// Starts the one action that carries text. The text is copied, so the caller's buffer is not
// needed after the return.
uint32_t KelvaneDasSlotManager::RequestAction(ActionEnum action, const char* text) {
    if (mState != eStateIdle || !mData.mStatusIsValid) return 0;
    if (action != KelvaneApi::eActionNetworkSerialNumberSet) {
        fail(kResultErrorAction, action);
        return 0;
    }
    if (text == nullptr) {
        fail(kResultErrorData, 0);
        return 0;
    }
    mFlagArray.reset();
    mCountArray[eCountActionResultValue] = 0;
    mCountArray[eCountStateTimer1us] = 0;
    clearRequestText();
    // Copying stops at the first character below 32, which covers the terminating zero as well as
    // control characters: "AB", a tab and "C" leaves "AB". Longer text is cut at
    // kRequestTextLength, and the array was cleared before, so no old characters remain behind the
    // new ones.
    for (size_t n = 0; n < kRequestTextLength && static_cast<unsigned char>(text[n]) >= 32; ++n)
        mRequestTextArray[n] = text[n];
    mActiveAction = action;
    SetState(eStateSetNetworkSerial);
    return nextSerial();
}

// Can be polled at any time. While the action runs it reports DAS_RESULT_PROCESSING together with
// the progress value; the final code appears only in eStateFinalActionResult.
ActionResultEnum KelvaneDasSlotManager::GetRequestedActionResult(uint32_t serial, uint32_t& code, uint32_t& value,
                                                                 bool release) {
    const uint32_t current = mCountArray[eCountActionRequestSerial];
    // A serial that is not the current one gets an error with the current serial as value, and the
    // running action is left alone. Serial 0 skips this test.
    if (serial != 0 && serial != current) {
        code = kResultErrorActSerial;
        value = current;
    } else if (mState == eStateReset || mState == eStateRelease) {
        code = DAS_RESULT_LOCKED;
        value = 0xFFFFFFFF;
    } else if (mState == eStateIdle) {
        code = 0;
        value = 0;
    } else if (mState == eStateFinalActionResult) {
        code = mCountArray[eCountActionResultCode];
        value = mCountArray[eCountActionResultValue];
        // Releasing only sets the state; the next UpdateState() does the clearing and returns to
        // idle. Until then RequestAction() returns 0. Without a release the final result stays and
        // blocks new actions.
        if (release) SetState(eStateRelease);
    } else {
        code = DAS_RESULT_PROCESSING;
        value = mCountArray[eCountActionResultValue];
    }
    return KelvaneDasAction::GetActionResult(code);
}

const KelvaneMachineSlot& KelvaneDasSlotManager::GetConstSlot(uint32_t index, bool result) const {
    // at() reports an index beyond the list with the library's own out-of-range message.
    return (result ? mResultSlotList : mRequestSlotList).mSlotVector.at(index);
}

// Checks the whole request before it builds anything: 1 to kMaxSlots slots with 1 to kMaxFields
// fields each. Later steps index both lists with the same slot index and count on slots that are
// not empty.
bool KelvaneDasSlotManager::FormatResultSlotList() {
    const auto& request = mRequestSlotList.mSlotVector;
    if (request.empty() || request.size() > kMaxSlots) return false;
    for (const auto& slot : request) {
        if (slot.mFieldVector.empty() || slot.mFieldVector.size() > kMaxFields) return false;
    }
    auto& result = mResultSlotList.mSlotVector;
    // Result slot s answers request slot s, with the same tokens in the same order. The fields
    // start from the request's defaults until the element component's results are retrieved into
    // the slot.
    result.assign(request.size(), KelvaneMachineSlot{});
    for (size_t s = 0; s < request.size(); ++s) {
        for (const auto& field : request[s].mFieldVector)
            result[s].mFieldVector.push_back({field.Token, kUnitAll, field.DefaultValue, field.DefaultValue});
    }
    return true;
}

// Gathers the values that decide whether a program has to be loaded. Starts from an empty cache,
// so a token absent from the slot leaves its member at the initial value; if a token occurs twice,
// the later field wins.
bool KelvaneDasSlotManager::UpdateRequestSlotCache(const KelvaneMachineSlot& slot, SlotCache& cache) {
    cache = SlotCache{};
    if (slot.mFieldVector.empty()) return false;
    for (const auto& field : slot.mFieldVector) {
        // A field that is only read has no value to be applied, so it must not look like a request
        // for a program or process.
        if (field.Unit == kUnitAll) continue;
        switch (field.Token) {
            case kTokenMemoryProgramSlot:
                cache.ProgramSlot = field.Value;
                break;
            case kTokenPresetProcessId:
                cache.ProcessID = field.Value;
                break;
            case kTokenPresetSynergic:
                cache.Synergic = field.Value != 0;
                break;
            case kTokenProgramPartNumberLow:
                cache.ProgramPartNumberLow = field.Value;
                break;
            case kTokenProgramPartNumberHigh:
                cache.ProgramPartNumberHigh = field.Value;
                break;
            case kTokenProgramPartRevision:
                cache.ProgramPartRevision = field.Value;
                break;
            default:
                break;
        }
    }
    return true;
}

// One field with a specific unit is enough to make the slot a write. A slot without fields would
// count as read-only, but FormatResultSlotList() refuses such a list.
bool KelvaneDasSlotManager::SlotIsReadOnly(const KelvaneMachineSlot& slot) {
    for (const auto& field : slot.mFieldVector) {
        if (field.Unit != kUnitAll) return false;
    }
    return true;
}

// ---- lifecycle ----

void KelvaneDasSlotManager::Reset(uint16_t /*argument*/) {
    // Goes further than a release: it also empties both lists and sets the serial counter to 0, so
    // the next action gets serial 1 again. It drops a running action without a result.
    mRequestSlotList.mSlotVector.clear();
    mResultSlotList.mSlotVector.clear();
    mRequestedVirtualSlot = 0;
    std::memset(mCountArray, 0, sizeof mCountArray);
    std::memset(mValueArray, 0, sizeof mValueArray);
    mFlagArray.reset();
    SetState(eStateIdle);
    mActiveAction = KelvaneApi::eActionNone;
    clearRequestText();
}

void KelvaneDasSlotManager::SignalEvent(uint8_t event, uint16_t argument) {
    if (event == DAS_EVENT_ID_INIT || event == DAS_EVENT_ID_RESET) Reset(argument);
}

// Runs several states in one call as long as each step returns true, meaning the next state can go
// on at once. A false return waits for the next call, and kMaxStepsPerUpdate keeps a chain of
// states from holding the caller.
void KelvaneDasSlotManager::Update() {
    for (uint32_t step = 0; step < kMaxStepsPerUpdate && UpdateState(); ++step) {
    }
}

// The one place that changes mState, so the activity flag in mData and the debug trace stay in
// line with it.
void KelvaneDasSlotManager::SetState(SlotManagerStateEnum state) {
    if (state != mState) {
        const uint64_t now = mMain.GetRealTimeClock();
        uint64_t elapsed1ms = 0;
        // The states up to eStateIdle are the inactive ones. Leaving one of them sets the start
        // time, so the times printed later count from the start of the action, not from the
        // previous state: 2,500,000 us after the start prints 2500 ms.
        if (mState <= eStateIdle) {
            mInactiveTimeOffset1us = now;
        } else if (now >= mInactiveTimeOffset1us) {
            elapsed1ms = (now - mInactiveTimeOffset1us) / 1000;
        }
        if (mData.mLogLevel >= KelvaneMachineCommon::eLogLevelDebug) {
            KelvaneDasMain::PrintTime("SLOT: ");
            if (state < eStates && mState < eStates) {
                std::printf("State %s from %s (%" PRIu64 " ms)\n", cStateTextArray[state], cStateTextArray[mState],
                            elapsed1ms);
            } else {
                std::printf("State %u from %u (%" PRIu64 " ms)\n", static_cast<unsigned>(state),
                            static_cast<unsigned>(mState), elapsed1ms);
            }
            std::fflush(stdout);
        }
        mState = state;
    }
    // Set even when the state did not change. It relies on reset, release and idle being the
    // lowest values of the enum.
    mData.mSlotActionIsActive = mState > eStateIdle;
}

// ---- the state machine ----

bool KelvaneDasSlotManager::waitWithStatus() {
    // Asks for a fresh status at most once per 10 ms while a step waits for a change to show in
    // it. The result is false in every case, so a step can return this call directly to mean "keep
    // waiting".
    if (mCountArray[eCountMessageTimer1us] == 0) {
        RequestStatusRefresh();
        mCountArray[eCountMessageTimer1us] = kStatusPoll1us;
    }
    return false;
}

uint16_t KelvaneDasSlotManager::activeProgramSlot() const {
    return static_cast<uint16_t>(
        mHostAction.GetTableTokenValue(mData.mConfiguration.StatusTable, kTokenMemoryProgramSlot, 0, 0));
}

bool KelvaneDasSlotManager::machineInSetupMode() const {
    return mData.mStatusIsValid && mData.mStatus.ModeID == kModeSetup;
}

void KelvaneDasSlotManager::log(const char* format, ...) const {
    // Nothing is formatted below debug level. Every va_start needs its va_end, so an early return
    // belongs above this point.
    if (mData.mLogLevel < KelvaneMachineCommon::eLogLevelDebug) return;
    KelvaneDasMain::PrintTime("SLOT: ");
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// Sorts the immediate answer to a host request into four outcomes. Sent means there is a serial to
// poll, done means there is nothing left to wait for, retry means ask again after the timer, and
// failed means the error and the next state are already set, so the caller must not set another.
KelvaneDasSlotManager::Outcome KelvaneDasSlotManager::takeHostOutcome(DAS_RESULT_T result, uint32_t serial,
                                                                      uint32_t value, SlotManagerStateEnum errorState,
                                                                      bool slotChangeError) {
    uint32_t code = 0;
    if (result == DAS_RESULT_LOCKED || result == DAS_RESULT_ERROR_BUSY) {
        // Another action holds the host: try again shortly.
        mCountArray[eCountStateTimer1us] = kRetry1us;
        return eOutcomeRetry;
    }
    if (result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING) {
        // A pending action without a serial could not be polled by hostActionFinished(), so it is
        // treated as a failure to queue.
        if (serial != 0) {
            mCountArray[eCountHostActionRequestSerial] = serial;
            return eOutcomeSent;
        }
        code = kResultErrorReqQueue;
    } else if (result == DAS_RESULT_DONE) {
        // Done counts as success only without a serial. A finished answer that still carries one
        // is reported as kResultErrorReqDequeued.
        if (serial == 0) return eOutcomeDone;
        code = kResultErrorReqDequeued;
    } else if (result == DAS_RESULT_ERROR_TIMEOUT) {
        code = DAS_RESULT_ERROR_TIMEOUT;
    } else {
        code = kResultErrorReqExecution;
    }
    // Set before fail() so that eStateActionError sees it and does not try to select a slot again
    // after a selection that failed.
    if (slotChangeError) mFlagArray.set(eFlagSlotChangeError);
    fail(code, value, errorState);
    return eOutcomeFailed;
}

// Moves on for the callers whose outcomes map to plain states. Only a retry returns false and
// stays in the same state, which then waits for its timer.
bool KelvaneDasSlotManager::stepOnHostOutcome(Outcome outcome, SlotManagerStateEnum sent, SlotManagerStateEnum done) {
    switch (outcome) {
        case eOutcomeSent:
            SetState(sent);
            return true;
        case eOutcomeDone:
            SetState(done);
            return true;
        case eOutcomeRetry:
            return false;
        case eOutcomeFailed:
            return true;
    }
    return false;
}

// Polls the host action whose serial takeHostOutcome() stored. While it returns false, succeeded
// is left untouched, so read it only after true.
bool KelvaneDasSlotManager::hostActionFinished(bool& succeeded) const {
    const uint32_t serial = mCountArray[eCountHostActionRequestSerial];
    if (mHostAction.HostActionIsActive(serial)) return false;
    const ActionResultEnum result = KelvaneDasAction::GetActionResult(mHostAction.GetHostActionResult(serial));
    succeeded = result == KelvaneApi::eActionResultDone || result == KelvaneApi::eActionResultData;
    return true;
}

// Performs one step: lowers the timers, then hands the current state to the function that owns its
// group. Returns true when the next step may follow in the same Update().
bool KelvaneDasSlotManager::UpdateState() {
    const uint16_t elapsed1us = mMain.GetElapsedTime1us();
    for (CountEnum timer : {eCountStateTimer1us, eCountMessageTimer1us, eCountSetupModeHoldTimer1us}) {
        uint32_t& count = mCountArray[timer];
        // Timers stop at 0 and do not wrap: with 300 us elapsed, 10000 becomes 9700 and 200
        // becomes 0. The steps therefore test for 0 to see that a time has run out.
        count = count > elapsed1us ? count - elapsed1us : 0;
    }
    const SlotManagerStateEnum state = mState;
    bool next = false;
    switch (state) {
        case eStateReset:
        case eStateRelease:
            // Clears what the finished action left behind, including the element component's
            // request. The serial counter is kept, so the next action gets a new number and an old
            // serial is recognized as old.
            mElement.ResetNetworkCommandRequest();
            mCountArray[eCountCommandRequestSerial] = 0;
            mCountArray[eCountSetupModeActivations] = 0;
            mCountArray[eCountActionResultCode] = 0;
            mCountArray[eCountActionResultValue] = 0;
            mValueArray[eValueRequestSlotIndex] = 0;
            mValueArray[eValueOriginatingVirtualSlot] = 0;
            mFlagArray.reset();
            SetState(eStateIdle);
            mActiveAction = KelvaneApi::eActionNone;
            clearRequestText();
            next = true;
            break;
        case eStateIdle:
            mCountArray[eCountActionResultCode] = 0;
            mCountArray[eCountActionResultValue] = 0;
            return false;
        case eStateFinalActionResult:
            // The result waits here for the caller to fetch it, so neither code nor value is
            // touched.
            return false;
        case eStateEnterSetupMode:
        case eStateEnterSetupModeWaitForResult:
        case eStateEnterSetupModeWaitForChange:
        case eStateEnterSetupModeDelay:
        case eStateExitSetupMode:
        case eStateExitSetupModeWaitForResult:
        case eStateExitSetupModeWaitForChange:
            next = stepSetupMode();
            break;
        case eStateRequestProgramSlotChange:
        case eStateProgramSlotRefreshing:
        case eStateWaitForProgramSlotChange:
            next = stepProgramSlot();
            break;
        case eStateCheckActiveSlot:
        case eStateCheckReadOnly:
        case eStateCheckProgramSlot:
        case eStateGetElementDelay:
            next = stepSlotList();
            break;
        case eStateSlotSetElement:
        case eStateSlotSetElementWait:
        case eStateElementRefreshWait:
        case eStateSlotGetElement:
        case eStateSlotGetElementWait:
            next = stepElement();
            break;
        case eStateSetActiveSlot:
        case eStateSetActiveSlotWaitForResult:
        case eStateSetActiveSlotWaitForChange:
            next = stepSelectSlot();
            break;
        case eStateRequestMemoryCopy:
        case eStateWaitForMemoryCopy:
        case eStateRequestMemoryReset:
        case eStateWaitForMemoryReset:
        case eStateRequestLifeReset:
        case eStateWaitForLifeReset:
        case eStateRequestSettingsReset:
        case eStateWaitForSettingsReset:
        case eStateRequestMemorySlotsReset:
        case eStateWaitForMemorySlotsReset:
            next = stepInterfaceEvent();
            break;
        case eStateSetNetworkSerial:
        case eStateSetNetworkSerialWaitForResult:
            next = stepNetworkSerial();
            break;
        case eStateActionComplete:
        case eStateFinalActionResultCode:
        case eStateActionError:
            next = stepFinish();
            break;
        default:
            // Reached only with a value outside the known states. With no action ever started
            // since the last reset, everything is reset; otherwise the caller is owed a result and
            // gets the state's number as the value.
            if (mCountArray[eCountActionRequestSerial] == 0) {
                Reset(65535);
                next = false;
            } else {
                fail(kResultErrorState, state);
                next = true;
            }
            break;
    }
    // Idle and the final result return earlier, so the refresh is delayed only by steps that
    // belong to a running or ending action.
    DelayTableRefresh(kRefreshDelayTicks);
    return next;
}

// Enters and leaves setup mode in the same pattern: send the request, wait for the host's result,
// then wait until the status shows the mode. The host's success alone is not taken as proof of the
// change.
bool KelvaneDasSlotManager::stepSetupMode() {
    uint32_t* count = mCountArray;
    const uint32_t requested = mRequestedVirtualSlot;
    switch (mState) {
        case eStateEnterSetupMode: {
            if (count[eCountStateTimer1us] != 0) return false;
            if (MachineIsActive(false)) {
                fail(kResultErrorActive, requested);
                return true;
            }
            uint32_t serial = 0;
            const DAS_RESULT_T result = mHostAction.RequestSetupModeAction(true, serial);
            // The request may be repeated every 10 ms while the host is busy, so the log gets a
            // line only when the answer differs from the last one.
            if (result != mValueArray[eValueHostActionResult])
                log("Call eStateEnterSetupMode->RequestSetupModeAction() = %u\n", static_cast<unsigned>(result));
            mValueArray[eValueHostActionResult] = result;
            return stepOnHostOutcome(takeHostOutcome(result, serial, requested, eStateActionError, false),
                                     eStateEnterSetupModeWaitForResult, eStateEnterSetupModeWaitForChange);
        }
        case eStateEnterSetupModeWaitForResult: {
            bool succeeded = false;
            if (!hostActionFinished(succeeded)) return false;
            if (!succeeded) {
                fail(DAS_RESULT_ERROR_INTERNAL, requested);
                return true;
            }
            count[eCountStateTimer1us] = kModeChange1us;
            SetState(eStateEnterSetupModeWaitForChange);
            return true;
        }
        case eStateEnterSetupModeWaitForChange:
            if (!mData.mStatusIsValid) {
                SetState(eStateActionError);
                return true;
            }
            if (mData.mStatus.ModeID == kModeSetup) {
                count[eCountMessageTimer1us] = 0;
                // Only the first activation of an action starts the hold time; entering again
                // later does not extend it. The counter also tells eStateCheckActiveSlot that
                // setup mode has been entered by this action.
                if (count[eCountSetupModeActivations] == 0) count[eCountSetupModeHoldTimer1us] = kSetupModeHold1us;
                if (count[eCountSetupModeActivations] != 0xFFFFFFFF) ++count[eCountSetupModeActivations];
                // The mode is in the status now, but 100 ms more pass before the slot is looked at
                // again.
                count[eCountStateTimer1us] = kSetupModeSettle1us;
                SetState(eStateEnterSetupModeDelay);
                return false;
            }
            if (count[eCountStateTimer1us] != 0) return waitWithStatus();
            count[eCountMessageTimer1us] = 0;
            fail(kResultErrorMode, requested);
            return true;
        case eStateEnterSetupModeDelay:
            if (count[eCountStateTimer1us] != 0) return false;
            // Back to the slot check, not on to the selection: the slot is compared afresh, and
            // with the activation counted it is now selected if still needed.
            SetState(eStateCheckActiveSlot);
            return true;
        case eStateExitSetupMode: {
            // Two times must run out here: the minimum stay in setup mode and the delay before a
            // first or repeated request.
            if (count[eCountSetupModeHoldTimer1us] != 0 || count[eCountStateTimer1us] != 0) return false;
            uint32_t serial = 0;
            const DAS_RESULT_T result = mHostAction.RequestSetupModeAction(false, serial);
            mValueArray[eValueHostActionResult] = result;
            // A failure to leave goes to eStateFinalActionResultCode. Through eStateActionError it
            // would come back to this state for as long as the machine is in setup mode.
            return stepOnHostOutcome(takeHostOutcome(result, serial, count[eCountActionResultValue],
                                                     eStateFinalActionResultCode, false),
                                     eStateExitSetupModeWaitForResult, eStateExitSetupModeWaitForChange);
        }
        case eStateExitSetupModeWaitForResult: {
            bool succeeded = false;
            if (!hostActionFinished(succeeded)) return false;
            if (!succeeded) {
                count[eCountActionResultCode] = DAS_RESULT_ERROR_INTERNAL;
                SetState(eStateFinalActionResultCode);
                return true;
            }
            count[eCountStateTimer1us] = kModeChange1us;
            SetState(eStateExitSetupModeWaitForChange);
            return true;
        }
        case eStateExitSetupModeWaitForChange:
            if (!mData.mStatusIsValid) {
                SetState(eStateActionError);
                return true;
            }
            if (mData.mStatus.ModeID == kModeSetup) {
                if (count[eCountStateTimer1us] != 0) return waitWithStatus();
                count[eCountActionResultCode] = kResultErrorMode;
            }
            count[eCountMessageTimer1us] = 0;
            SetState(eStateFinalActionResultCode);
            return true;
        default:
            return false;
    }
}

// Loads the program a slot asks for and waits until the machine reports it as active. The process
// and the part number are checked first, so a request that does not fit the machine is refused
// before anything is queued.
bool KelvaneDasSlotManager::stepProgramSlot() {
    uint32_t* count = mCountArray;
    const uint16_t index = mValueArray[eValueRequestSlotIndex];
    switch (mState) {
        case eStateRequestProgramSlotChange: {
            SlotCache cache{};
            UpdateRequestSlotCache(mRequestSlotList.mSlotVector[index], cache);
            const uint32_t row = GetProcessInformationIndex(cache.ProcessID, cache.Synergic);
            if (row >= KelvaneDasData::eProcessCount) {
                count[eCountStateTimer1us] = 0;
                fail(kResultErrorData, index);
                return true;
            }
            uint32_t partNumber = 0;
            uint16_t revision = 0;
            // Slots count from 1 and table entries from 0: program slot 5 is read from entry 4.
            // The test keeps slot 0 from wrapping to 65535.
            const uint16_t program = cache.ProgramSlot > 0 ? static_cast<uint16_t>(cache.ProgramSlot - 1) : 0;
            // The part number is split into two 16-bit halves: high 12 and low 5000 give 12 *
            // 65536 + 5000 = 791432. The load goes on only if the table holds that same number for
            // the slot.
            if (!mProgramList.GetProgramPartNumber(program, partNumber, revision) ||
                partNumber != (static_cast<uint32_t>(cache.ProgramPartNumberHigh) << 16 | cache.ProgramPartNumberLow)) {
                fail(kResultErrorData, index);
                return true;
            }
            if (mMain.InterfaceEventIsQueued()) {
                // eStateCheckProgramSlot set this timer to one second. Within it an occupied queue
                // is waited for; after it the action fails.
                if (count[eCountStateTimer1us] != 0) return false;
                fail(DAS_RESULT_ERROR_TIMEOUT, index);
                return true;
            }
            const ProcessInformation& process = sProcessInformation[row];
            if (!mMain.QueueInterfaceProgramLoad(cache.ProgramSlot, process.mProcessID, process.mSynergic)) {
                fail(kResultErrorReqQueue, index);
                return true;
            }
            log("Call eStateRequestProgramSlotChange->QueueInterfaceProgramLoad(%u)\n", static_cast<unsigned>(cache.ProgramSlot));
            mValueArray[eValueRequestedProgramSlot] = cache.ProgramSlot;
            count[eCountActionResultValue] = index;
            count[eCountStateTimer1us] = kRetry1us;
            SetState(eStateProgramSlotRefreshing);
            return true;
        }
        case eStateProgramSlotRefreshing:
            // A short pause of 10 ms after queueing, then the five seconds for the change itself
            // begin.
            if (count[eCountStateTimer1us] != 0) return false;
            count[eCountActionResultValue] = index;
            count[eCountStateTimer1us] = kModeChange1us;
            SetState(eStateWaitForProgramSlotChange);
            return true;
        case eStateWaitForProgramSlotChange: {
            const uint16_t active = activeProgramSlot();
            const uint16_t requested = mValueArray[eValueRequestedProgramSlot];
            if (active == requested) {
                count[eCountActionResultValue] = index;
                count[eCountStateTimer1us] = 0;
                count[eCountMessageTimer1us] = 0;
                // eStateSlotSetElement treats a serial other than 0 as a leftover command and
                // fails, so it must be cleared before going there.
                count[eCountCommandRequestSerial] = 0;
                SetState(eStateSlotSetElement);
                return false;
            }
            if (count[eCountStateTimer1us] != 0) return waitWithStatus();
            log("Error eStateWaitForProgramSlotChange [TIMEOUT] RequestedProgramSlot=%u, ActiveProgramSlot=%u\n",
                static_cast<unsigned>(requested), static_cast<unsigned>(active));
            count[eCountMessageTimer1us] = 0;
            fail(DAS_RESULT_ERROR_TIMEOUT, index);
            return true;
        }
        default:
            return false;
    }
}

// Tells whether the slot's fields can be handled without a selection. The system and active slots
// qualify even without a valid status; other slots need one to be compared with.
bool KelvaneDasSlotManager::slotIsActive(uint16_t slot) const {
    if (isSystemOrActive(slot)) return true;
    if (!mData.mStatusIsValid) return false;
    return isVirtual(slot) ? slot == mData.mStatus.MemoryVirtualSlot : slot == mData.mStatus.ActiveMemorySlot;
}

// Decides for each slot of the list what has to happen first. The index is a reference into
// mValueArray, so raising it here moves all the other steps on to the next slot.
bool KelvaneDasSlotManager::stepSlotList() {
    uint32_t* count = mCountArray;
    uint16_t& index = mValueArray[eValueRequestSlotIndex];
    switch (mState) {
        case eStateCheckActiveSlot: {
            const uint16_t slot = mRequestSlotList.mSlotVector[index].mVirtualSlot;
            count[eCountActionResultValue] = index;
            if (slotIsActive(slot)) {
                SetState(eStateCheckReadOnly);
            } else if (count[eCountSetupModeActivations] != 0 && machineInSetupMode()) {
                mRequestedVirtualSlot = slot;
                count[eCountStateTimer1us] = 0;
                SetState(eStateSetActiveSlot);
            } else {
                count[eCountStateTimer1us] = 0;
                SetState(eStateEnterSetupMode);
            }
            return true;
        }
        case eStateCheckReadOnly:
            count[eCountActionResultValue] = index;
            // A slot that only reads skips the program check and the write and goes straight to
            // reading.
            SetState(SlotIsReadOnly(mRequestSlotList.mSlotVector[index]) ? eStateSlotGetElement
                                                                         : eStateCheckProgramSlot);
            return true;
        case eStateCheckProgramSlot: {
            SlotCache cache{};
            if (!UpdateRequestSlotCache(mRequestSlotList.mSlotVector[index], cache)) {
                fail(kResultErrorAlloc, count[eCountActionResultValue]);
                return true;
            }
            count[eCountActionResultValue] = index;
            // A program is loaded only if the slot names the slot number, both halves of the part
            // number and a process, and the program is not active yet. Otherwise the fields are
            // written with the program that is loaded.
            if (cache.ProgramSlot != 0 && cache.ProgramPartNumberHigh != 0 && cache.ProgramPartNumberLow != 0 &&
                cache.ProcessID != 0 && cache.ProgramSlot != activeProgramSlot()) {
                count[eCountStateTimer1us] = kProgramSlotChange1us;
                SetState(eStateRequestProgramSlotChange);
            } else {
                SetState(eStateSlotSetElement);
            }
            return true;
        }
        case eStateGetElementDelay:
            if (count[eCountStateTimer1us] != 0) return false;
            count[eCountActionResultValue] = index;
            // This state is entered only when another slot follows, so the raised index stays
            // inside both lists.
            ++index;
            count[eCountCommandRequestSerial] = 0;
            SetState(eStateCheckActiveSlot);
            return true;
        default:
            return false;
    }
}

// Writes the fields of the current slot through the element component and reads them back into the
// result slot at the same index. One command is open at a time, tracked by its serial.
bool KelvaneDasSlotManager::stepElement() {
    uint32_t* count = mCountArray;
    const uint16_t index = mValueArray[eValueRequestSlotIndex];
    uint32_t& serial = count[eCountCommandRequestSerial];
    // A code the element component reports replaces only a result that is not an error yet.
    const auto elementFailed = [&](DAS_RESULT_T result) {
        if (count[eCountActionResultCode] < DAS_RESULT_DONE) count[eCountActionResultCode] = result;
        SetState(eStateActionError);
        return true;
    };
    switch (mState) {
        case eStateSlotSetElement:
            if (serial != 0) {
                fail(kResultErrorOldSerial, serial);
                return true;
            }
            serial = mElement.RequestCommand(KelvaneDasElement::eSetElementCommand, mRequestSlotList.mSlotVector[index]);
            // Serial 0 means the command was not accepted; the state stays and asks again at the
            // next Update().
            if (serial != 0) {
                count[eCountActionResultValue] = index;
                SetState(eStateSlotSetElementWait);
            }
            return false;
        case eStateSlotSetElementWait: {
            const DAS_RESULT_T result = mElement.RetrieveSetElementCommandResult(serial);
            if (result == DAS_RESULT_PROCESSING) return false;
            // Writing ends with DAS_RESULT_DONE and reading with DAS_RESULT_DATA. Apart from
            // DAS_RESULT_PROCESSING, any other code ends the action.
            if (result != DAS_RESULT_DONE) return elementFailed(result);
            count[eCountActionResultValue] = index;
            count[eCountStateTimer1us] = kElementRefresh1us;
            SetState(eStateElementRefreshWait);
            return false;
        }
        case eStateElementRefreshWait:
            if (count[eCountStateTimer1us] != 0) return false;
            count[eCountActionResultValue] = index;
            // Frees the serial of the write; the read in the next state would otherwise fail as an
            // old serial.
            serial = 0;
            SetState(eStateSlotGetElement);
            return true;
        case eStateSlotGetElement: {
            if (serial != 0) {
                fail(kResultErrorOldSerial, serial);
                return true;
            }
            serial = mElement.RequestCommand(KelvaneDasElement::eGetElementCommand, mRequestSlotList.mSlotVector[index]);
            if (serial == 0) return false;
            count[eCountActionResultValue] = index;
            SetState(eStateSlotGetElementWait);
            return true;
        }
        case eStateSlotGetElementWait: {
            const DAS_RESULT_T result =
                mElement.RetrieveGetElementCommandResult(serial, mResultSlotList.mSlotVector[index]);
            if (result == DAS_RESULT_PROCESSING) return false;
            if (result != DAS_RESULT_DATA) return elementFailed(result);
            if (!mData.mStatusIsValid) {
                SetState(eStateActionError);
            } else if (index + 1u < mResultSlotList.mSlotVector.size()) {
                count[eCountStateTimer1us] = kNextSlot1us;
                SetState(eStateGetElementDelay);
            } else if (machineInSetupMode()) {
                count[eCountActionResultValue] = index;
                // Marks the list as done before the original slot is selected again. The selection
                // uses the same states as before, and this flag makes afterSlotSelected() leave
                // setup mode and not start on the fields.
                mFlagArray.set(eFlagOperationComplete);
                mRequestedVirtualSlot = mValueArray[eValueOriginatingVirtualSlot];
                SetState(eStateSetActiveSlot);
            } else {
                // On this path the value is the number of slots handled; before that it was the
                // index of the current slot.
                count[eCountActionResultValue] = static_cast<uint32_t>(mResultSlotList.mSlotVector.size());
                SetState(eStateActionComplete);
            }
            return true;
        }
        default:
            return false;
    }
}

// Picks up the action after a selection. A single selection is complete; a slot list either goes
// on with the fields of the slot or, with eFlagOperationComplete set, leaves setup mode.
void KelvaneDasSlotManager::afterSlotSelected(uint32_t value) {
    if (mActiveAction == KelvaneApi::eActionSetActiveSlot) {
        mCountArray[eCountActionResultValue] = value;
        SetState(eStateActionComplete);
    } else if (mActiveAction == KelvaneApi::eActionSetSlotList) {
        mCountArray[eCountActionResultValue] = value;
        SetState(mFlagArray.test(eFlagOperationComplete) ? eStateExitSetupMode : eStateCheckReadOnly);
    } else {
        mFlagArray.set(eFlagSlotChangeError);
        fail(kResultErrorReqExecution, mCountArray[eCountActionResultValue]);
    }
}

// Selects mRequestedVirtualSlot for a single request, for a slot of the list, or to return to the
// original slot. Every failure here sets eFlagSlotChangeError, without which eStateActionError
// could try the selection again and again.
bool KelvaneDasSlotManager::stepSelectSlot() {
    uint32_t* count = mCountArray;
    const uint16_t requested = mRequestedVirtualSlot;
    const uint16_t index = mValueArray[eValueRequestSlotIndex];
    switch (mState) {
        case eStateSetActiveSlot: {
            if (count[eCountStateTimer1us] != 0) return false;
            if (MachineIsActive(false)) {
                mFlagArray.set(eFlagSlotChangeError);
                fail(kResultErrorActive, requested);
                return true;
            }
            uint32_t serial = 0;
            const DAS_RESULT_T result = mHostAction.RequestSelectMemoryAction(requested, serial);
            mValueArray[eValueHostActionResult] = result;
            switch (takeHostOutcome(result, serial, requested, eStateActionError, true)) {
                case eOutcomeSent:
                    SetState(eStateSetActiveSlotWaitForResult);
                    return true;
                case eOutcomeDone:
                    // The host had nothing to wait for, so the two wait states are skipped. The
                    // value is the slot number for a single selection and the index for a list.
                    afterSlotSelected(mActiveAction == KelvaneApi::eActionSetActiveSlot ? requested : index);
                    return true;
                case eOutcomeRetry:
                    return false;
                case eOutcomeFailed:
                    return true;
            }
            return false;
        }
        case eStateSetActiveSlotWaitForResult: {
            bool succeeded = false;
            if (!hostActionFinished(succeeded)) return false;
            if (!succeeded) {
                mFlagArray.set(eFlagSlotChangeError);
                fail(DAS_RESULT_ERROR_INTERNAL, count[eCountActionResultValue]);
                return true;
            }
            count[eCountStateTimer1us] = kModeChange1us;
            // From here the value is the slot number for a list too; eStateCheckReadOnly puts the
            // index back.
            count[eCountActionResultValue] = requested;
            SetState(eStateSetActiveSlotWaitForChange);
            return true;
        }
        case eStateSetActiveSlotWaitForChange:
            if (requested == 0) {
                mFlagArray.set(eFlagSlotChangeError);
                fail(kResultErrorReqExecution, 0);
                return true;
            }
            if (mHostAction.RequestedVirtualSlotIsActive(0)) {
                count[eCountStateTimer1us] = 0;
                count[eCountHostActionRequestSerial] = 0;
                afterSlotSelected(count[eCountActionResultValue]);
                return true;
            }
            // The status is polled until the host component sees the slot as active, for at most
            // the five seconds set with the host's result.
            if (count[eCountStateTimer1us] != 0) return waitWithStatus();
            count[eCountMessageTimer1us] = 0;
            mFlagArray.set(eFlagSlotChangeError);
            fail(DAS_RESULT_ERROR_TIMEOUT, requested);
            return true;
        default:
            return false;
    }
}

// Queues one interface event for a copy or a reset, then waits for a fixed time. Each request
// state must stay directly in front of its wait state in the enum, because the last step adds 1 to
// the state.
bool KelvaneDasSlotManager::stepInterfaceEvent() {
    uint32_t* count = mCountArray;
    switch (mState) {
        case eStateWaitForMemoryCopy:
        case eStateWaitForMemoryReset:
        case eStateWaitForLifeReset:
        case eStateWaitForSettingsReset:
        case eStateWaitForMemorySlotsReset:
            // The 50 ms set after queueing are all that is waited for, so completion here stands
            // for an event that was queued.
            if (count[eCountStateTimer1us] != 0) return false;
            SetState(eStateActionComplete);
            return true;
        default:
            break;
    }
    // Only the copy has a slot to report; the resets use 0.
    const uint16_t value = mState == eStateRequestMemoryCopy ? mValueArray[eValueCopyMemorySlot] : 0;
    if (MachineIsActive(false)) {
        fail(kResultErrorActive, count[eCountActionResultValue]);
        return true;
    }
    // The queue is checked before anything is added. An event already in it gets the one second
    // set by RequestAction() to be taken out.
    if (mMain.InterfaceEventIsQueued()) {
        if (count[eCountStateTimer1us] != 0) return false;
        fail(DAS_RESULT_ERROR_TIMEOUT, value);
        return true;
    }
    bool queued = false;
    switch (mState) {
        case eStateRequestMemoryCopy:
            queued = mMain.QueueInterfaceMemoryCopy(mValueArray[eValueCopyMemorySlot]);
            break;
        case eStateRequestMemoryReset:
            queued = mMain.QueueInterfaceMemoryReset();
            break;
        case eStateRequestLifeReset:
            queued = mMain.QueueInterfaceLifeReset();
            break;
        case eStateRequestSettingsReset:
            // Any argument other than 0 is passed on as 1.
            queued = mMain.QueueInterfaceSettingsReset(mValueArray[eValueDasResetAllArgument] != 0 ? 1 : 0);
            break;
        default:
            queued = mMain.QueueInterfaceMemorySlotsReset();
            break;
    }
    if (!queued) {
        fail(kResultErrorReqQueue, count[eCountActionResultValue]);
        return true;
    }
    count[eCountActionResultValue] = value;
    count[eCountStateTimer1us] = kInterfaceEventSettle1us;
    // Each request state is followed by its wait state.
    SetState(static_cast<SlotManagerStateEnum>(mState + 1));
    return true;
}

// Sends the stored text as a host action and waits for its result. No setup mode and no slot
// selection are needed, so success goes straight to completion.
bool KelvaneDasSlotManager::stepNetworkSerial() {
    uint32_t* count = mCountArray;
    if (mState == eStateSetNetworkSerialWaitForResult) {
        bool succeeded = false;
        if (!hostActionFinished(succeeded)) return false;
        if (succeeded) {
            SetState(eStateActionComplete);
        } else {
            fail(DAS_RESULT_ERROR_INTERNAL, 0);
        }
        return true;
    }
    // Zero for the first attempt; after a busy host it holds the 10 ms until the next one.
    if (count[eCountStateTimer1us] != 0) return false;
    if (MachineIsActive(false)) {
        fail(kResultErrorActive, count[eCountActionResultValue]);
        return true;
    }
    uint32_t serial = 0;
    const DAS_RESULT_T result = mHostAction.RequestInfoTextAction(kInfoSystemAsset, mRequestTextArray, serial);
    mValueArray[eValueHostActionResult] = result;
    switch (takeHostOutcome(result, serial, count[eCountActionResultValue], eStateActionError, false)) {
        case eOutcomeSent:
            SetState(eStateSetNetworkSerialWaitForResult);
            return true;
        case eOutcomeDone:
            if (mActiveAction == KelvaneApi::eActionNetworkSerialNumberSet) {
                SetState(eStateActionComplete);
            } else {
                fail(kResultErrorReqExecution, count[eCountActionResultValue]);
            }
            return true;
        case eOutcomeRetry:
            return false;
        case eOutcomeFailed:
            return true;
    }
    return false;
}

// Brings each action to its final result, on success by way of eStateActionComplete and on failure
// by way of eStateActionError. Both leave setup mode first if the machine is still in it.
bool KelvaneDasSlotManager::stepFinish() {
    uint32_t* count = mCountArray;
    switch (mState) {
        case eStateActionComplete:
            if (!mData.mStatusIsValid) {
                SetState(eStateActionError);
            } else if (mData.mStatus.ModeID == kModeSetup) {
                count[eCountStateTimer1us] = kRetry1us;
                SetState(eStateExitSetupMode);
            } else {
                SetState(eStateFinalActionResultCode);
            }
            return true;
        case eStateFinalActionResultCode:
            // Codes from DAS_RESULT_ERROR_INTERNAL up are kept. Lower ones become the success
            // code: DATA for a slot list, which has results to fetch, and DONE for the other
            // actions.
            if (count[eCountActionResultCode] < DAS_RESULT_ERROR_INTERNAL) {
                count[eCountActionResultCode] =
                    mActiveAction == KelvaneApi::eActionSetSlotList ? DAS_RESULT_DATA : DAS_RESULT_DONE;
            }
            SetState(eStateFinalActionResult);
            return true;
        case eStateActionError: {
            if (!mData.mStatusIsValid) {
                // Without a status neither slot nor mode can be checked or put back, so the action
                // ends here and the node error replaces the earlier code.
                count[eCountActionResultCode] = DAS_RESULT_ERROR_NODE;
                SetState(eStateFinalActionResult);
                return true;
            }
            const uint16_t originating = mValueArray[eValueOriginatingVirtualSlot];
            // True only for a slot list, as the original slot is 0 for other actions. It must be a
            // virtual slot above 0x8000, no longer selected, and no selection may have failed
            // before.
            if (originating > 32768 && originating != mData.mStatus.MemoryVirtualSlot &&
                !mFlagArray.test(eFlagSlotChangeError)) {
                // Put back the slot that was selected before the action began.
                mFlagArray.set(eFlagOperationComplete);
                mRequestedVirtualSlot = originating;
                SetState(eStateSetActiveSlot);
            } else if (mData.mStatus.ModeID == kModeSetup) {
                count[eCountStateTimer1us] = kRetry1us;
                SetState(eStateExitSetupMode);
            } else {
                // Skips eStateFinalActionResultCode, which would turn a code below
                // DAS_RESULT_ERROR_INTERNAL into success.
                SetState(eStateFinalActionResult);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace KelvaneDasApi
