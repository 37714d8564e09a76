/*
 * Keeps the host side of one node: its mirrored status, its flag words for requested, active and
 * delayed work, and its queue of actions. The plain entry points at the end find the open node for
 * an id and pass the call to its host. RequestAction answers control actions at once and queues
 * the others under a serial number; the buffered pair on top of it holds one result until the
 * caller fetches it. SignalEvent handles one outside event at a time and Broadcast passes events
 * on. One mutex, shared by all hosts, guards the flag words and the event level.
 */
#include "DataAccessSystem/DasDataHost.h"

#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"

namespace DasApi {

// Held only for short changes of flags and levels. Calls out of the host, such as
// SetDasFrameWaitState or the work of SignalEvent, are made after it is released.
DasMutex DasDataHost::sMutex;

DasDataHost::DasDataHost() { Clear(kDasLinkSystemIdNone); }

DasDataHost::~DasDataHost() { Clear(kDasLinkSystemIdNone); }

// Serves the constructor, the destructor and the reset carried out in SignalEvent, which passes
// the current id so that the host stays bound to its node. Status flags other than INIT are lost.
void DasDataHost::Clear(AN_LS_ID_T linkSystemId) {
    uint32_t now = GetDasUpCounter1ms();
    mEventLevel = 0;
    mLastStatusTime1ms = 0;
    mLastTimerTick1ms = now;
    mLastScopeDataTime = now;
    mDelayedTicksLeft = 0;
    mLastDasFlags = 0;
    mRequestFlags = 0;
    mActiveFlags = 0;
    mDelayedFlags = 0;
    mStatusFlags = DAS_HOST_STATUS_INIT;
    mLinkSystemID = linkSystemId;
    // Must come before EmptyActionQueue below, which turns any non-zero buffered result into an
    // abort; a cleared host would otherwise report an aborted action.
    mBufferedResult = 0;
    mPrioritizeStatusRefresh = false;
    mActiveTableRefreshHold = false;
    mManualRefreshRequest = false;
    mLastRefreshRequestCounter = 0;
    mRefreshRequestCounter = 0;
    mStatusRefreshCounter = 0;
    mTraceSampleSetCounter = 0;
    mLastDisplayChangeCounter = 0xFFFF;
    mLastNetworkNodeCount = 0;
    mAllTablesNext = 0;
    mAllTablesEntry = 0;
    mAllTablesRunEnd = 0;
    mEntriesPartMarked = 0;
    mStatusDropped = false;
    mInformationStale = false;
    mStatusHoldSpent = false;
    ResetTrace();
    mLastTraceSources = 0;
    mLastTraceMaxSamples = 0;
    mScopeData.clear();
    mLastMainDisplayText.clear();
    mLastMenuDisplayText.clear();
    EmptyActionQueue();
    ResetActiveStatus();
    memset(&mNextStatus, 0, sizeof(mNextStatus));
}

// Zeroing comes first, then the fields whose "none" value has a constant of its own are set. The
// valid slot counts end up 0, so the slot setters give 0 until the counts are set again.
void DasDataHost::ResetActiveStatus() {
    memset(&mActiveStatus, 0, sizeof(mActiveStatus));
    mActiveStatus.ResetCount = 0xFFFF;
    mActiveStatus.ModeID = ADS_MODE_NONE;
    mActiveStatus.PresetGroupID = ADS_GROUP_NONE;
    mActiveStatus.PresetProcessID = ADS_PROCESS_NONE;
    mActiveStatus.PresetSequenceID = ADS_SEQUENCE_NONE;
    mActiveStatus.ProgramGroupID = ADS_GROUP_NONE;
}

void DasDataHost::EmptyActionQueue() {
    mActionQueue.clear();
    mActionQueued = 0;
    mActionSerial = 0;
    memset(&mArgBuffer, 0, sizeof(mArgBuffer));
    // A buffered action that still holds a result, even a finished one not yet fetched, becomes an
    // abort, so a caller polling GetBufferedResult sees an end. Zero means nothing was buffered
    // and stays zero.
    if (mBufferedResult != 0) {
        mBufferedResult = DAS_RESULT_ERROR_ABORT;
        memset(&mBufferedResultData, 0, sizeof(mBufferedResultData));
    }
    mBufferedActionSerial = 0;
    memset(&mScopeAverage, 0, sizeof(mScopeAverage));
}

void DasDataHost::ResetTrace() {
    mLastTraceSamples = 0;
    mLastTraceScale1us = 0;
    mLastTraceSamplePeriod1ns = 0;
    mLastTraceSource1 = 255;
    mLastTraceSource2 = 255;
    ResetTraceExtraSources();
}

void DasDataHost::ResetTraceExtraSources() {
    mLastTraceSource3 = 255;
    mLastTraceSource4 = 255;
    mLastTraceTriggerSource = 255;
    mLastTraceTriggerMode = 0;
    mLastTraceTriggerDelay = 128;
    mLastTraceTriggerReserved = 0;
    mLastTraceTriggerLevel = 0;
    mLastTraceTriggerTime = 0;
}

// Records the settings only. The reserved field is no parameter and is zeroed, and the sample
// period keeps its value.
void DasDataHost::SetTrace(uint16_t samples, uint16_t scale1us, uint8_t source1, uint8_t source2,
                           uint8_t source3, uint8_t source4, uint8_t triggerSource, uint8_t triggerMode,
                           uint8_t triggerDelay, uint16_t triggerLevel, uint16_t triggerTime) {
    mLastTraceSamples = samples;
    mLastTraceScale1us = scale1us;
    mLastTraceSource1 = source1;
    mLastTraceSource2 = source2;
    mLastTraceSource3 = source3;
    mLastTraceSource4 = source4;
    mLastTraceTriggerSource = triggerSource;
    mLastTraceTriggerMode = triggerMode;
    mLastTraceTriggerDelay = triggerDelay;
    mLastTraceTriggerReserved = 0;
    mLastTraceTriggerLevel = triggerLevel;
    mLastTraceTriggerTime = triggerTime;
}

// Gives the node only if it is open and this very object is its host. A host without an id, or one
// whose id now leads to another node object, gets null, and the callers then do nothing or report
// a node error.
DasDataNode* DasDataHost::openNode() const {
    if (mLinkSystemID == kDasLinkSystemIdNone) return nullptr;
    DasDataNode* node =
        DasData::sInstance.GetSystemNode(GetDasLinkOf(mLinkSystemID), GetDasNodeOf(mLinkSystemID));
    return node != nullptr && node->NodeIsOpen() && &node->GetHost() == this ? node : nullptr;
}

void DasDataHost::logFrame(const char* prefix, const char* text) const {
    CxString line;
    DasData::APrint(line, "%s%s", prefix, text);
    LogDasText(mLinkSystemID, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
}

void DasDataHost::logResult(const char* prefix, DAS_RESULT_T result) const {
    logFrame(prefix, GetDasResultText(result));
}

// Builds the result text followed by the node's current action step. Without an open node the line
// carries the result text alone.
void DasDataHost::logStepFailure(const char* prefix, DAS_RESULT_T result) const {
    CxString line;
    DasData::APrint(line, "%s ", GetDasResultText(result));
    if (const DasDataNode* node = openNode()) {
        CxString step;
        node->GetActionStepInfo(step);
        line += step;
    }
    logFrame(prefix, reinterpret_cast<const char*>(line.c_str()));
}

// ---- Events ------------------------------------------------------------------------------------------

void DasDataHost::SignalEvent(uint8_t event, uint16_t value) {
    {
        // The level works as a gate: an event that arrives while another is being handled is
        // dropped, not queued. The lock is released before the work starts, because the handlers
        // below take it again to change flags.
        DasMutexGuard lock(sMutex);
        if (!lock.Locked() || mEventLevel != 0) return;
        mEventLevel = 1;
    }
    try {
        // Both flags are needed, as set by the two calls of ResetDasDataHost. The reset is carried
        // out here, at the start of an event, so it does not pull the state away from an event in
        // progress.
        if ((mStatusFlags & (DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM)) ==
            (DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM)) {
            ClearStatus(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM);
            Clear(mLinkSystemID);
        }
        DasDataNode* node = openNode();
        // For the link events the value carries a link number, and a host reacts only to its own.
        // A tick is handled whatever its value.
        const bool ownLink = GetDasLinkOf(mLinkSystemID) == value;
        if ((event == DAS_EVENT_ID_NETWORK_RESET || event == DAS_EVENT_ID_NETWORK_LINK_CLOSE) && ownLink) {
            if (node != nullptr) {
                node->LogText(DAS_LOG_TRACE,
                              event == DAS_EVENT_ID_NETWORK_RESET ? "Network Reset" : "Network Link Close");
                // Work that is queued, running, waiting or active (bits 0 to 16 of the active
                // word) is aborted before the node is taken offline. An idle host goes straight to
                // the offline request.
                if (AnyActionIsQueued() || mActionQueued != 0 || HostRequestsAreWaiting() ||
                    (mActiveFlags & 0x1FFFF) != 0) {
                    RequestAction(DAS_ACTION_ABORT, nullptr, nullptr);
                }
                RequestAction(DAS_ACTION_OFFLINE, nullptr, nullptr);
            }
        } else if (event == DAS_EVENT_ID_NETWORK_LINK_QUERY && ownLink && node != nullptr) {
            // Starts zeroed, so a link that no longer exists is compared as empty information and
            // counts as a change unless the node's own information is empty too.
            DAS_DATA_NODE_INFO_T info{};
            const DasDataLink* link = DasData::sInstance.GetNetworkLink(GetDasLinkOf(mLinkSystemID));
            if (link != nullptr) link->GetNodeInfo(GetDasNodeOf(mLinkSystemID), info);
            // Only a difference drops the node's valid flags and asks for the configuration again;
            // a query that finds the same information changes nothing.
            if (memcmp(&info, &node->GetNodeInfo(), sizeof(info)) != 0) {
                node->ClearNodeValidFlags(0x3DD);
                ClearRequest(DAS_HOST_PART_NUMBER);
                SetRequest(DAS_HOST_CONFIGURATION);
                SetStatus(DAS_HOST_STATUS_FORCE_STATUS | DAS_HOST_STATUS_RESET_VIEWS);
            }
        } else if (event == DAS_EVENT_ID_TICK) {
            Broadcast(DAS_EVENT_ID_TICK, value);
        }
    } catch (...) {
        // Ending the exception here lets control reach the release of the event level below. If it
        // left the method, the level would stay at 1 and later events would be dropped.
        LogDasText(mLinkSystemID, DAS_LOG_FRAME, "Host Exception Caught");
    }
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mEventLevel = 0;
}

void DasDataHost::Broadcast(uint8_t event, uint16_t value) {
    CxString line;
    switch (event) {
        // These three are passed on without a trace line.
        case DAS_EVENT_ID_TICK:
        case DAS_EVENT_ID_TABLE_DATA_BG:
        case DAS_EVENT_ID_LIFE_COUNTER:
            break;
        case DAS_EVENT_ID_STATUS:
            // Status changes are traced only when bit 0 is set: 0x3 gives a line, 0x2 does not.
            // Both are still signalled.
            if ((value & 0x1) != 0) DasData::APrint(line, "Status: 0x%X", unsigned{value});
            break;
        case DAS_EVENT_ID_ACTION:
            // The text is taken from the front of the queue, so an action broadcast with an empty
            // queue is signalled without a trace line. The test also protects the front() calls
            // below.
            if (value == DAS_ACTION_STATUS || mActionQueue.empty()) break;
            if (value == DAS_ACTION_SINGLE && mActionQueue.front().Type == DAS_ACT_DATA_SINGLE_ACTION &&
                mActionQueue.front().Data.Single.ActionID >= ADS_ACT_NONE) {
                const symbol16_t id = mActionQueue.front().Data.Single.ActionID;
                DasData::APrint(line, "Action: \"%s\" ID=%u", GetDasMessageActionText(id), unsigned{id});
            } else {
                DasData::APrint(line, "Action: \"%s\" %u", GetDasActionText(value), unsigned{value});
            }
            break;
        default:
            DasData::APrint(line, "Event: \"%s\" %u, %u", GetDasEventText(event), unsigned{event},
                            unsigned{value});
            break;
    }
    if (!line.empty()) DasData::sInstance.LogText(kDasLinkSystemIdNone, DAS_LOG_TRACE, line);
    SignalDasEvent(mLinkSystemID, event, value);
}

// ---- Flag words ------------------------------------------------------------------------------------

void DasDataHost::changeFlags(uint32_t& word, uint32_t set, uint32_t clear) {
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    // Setting comes before clearing, so a bit named in both ends up clear. With word 0x1, set 0x6
    // and clear 0x4 the result is 0x3.
    word = (word | set) & ~clear;
}

void DasDataHost::changeStatus(DAS_HOST_STATUS_FLAGS_T flags, bool set) {
    changeFlags(mStatusFlags, set ? flags : 0, set ? 0 : flags);
}

void DasDataHost::SetRequest(DAS_HOST_FLAGS_T flags) {
    // One hold of the lock covers both the set and the absorption below, so no other flag change
    // can slip in between.
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    mRequestFlags |= flags;
    // A foreground entry refresh absorbs a background one.
    if ((mRequestFlags & DAS_HOST_TABLE_ENTRIES) && (mRequestFlags & DAS_HOST_TABLE_ENTRIES_BG)) {
        mRequestFlags &= ~DAS_HOST_TABLE_ENTRIES_BG;
    }
}
void DasDataHost::ClearRequest(DAS_HOST_FLAGS_T flags) { changeFlags(mRequestFlags, 0, flags); }
void DasDataHost::ToggleRequest(DAS_HOST_FLAGS_T flags) {
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mRequestFlags ^= flags;
}
void DasDataHost::SetActive(DAS_HOST_FLAGS_T flags) { changeFlags(mActiveFlags, flags, 0); }
void DasDataHost::ClearActive(DAS_HOST_FLAGS_T flags) { changeFlags(mActiveFlags, 0, flags); }
void DasDataHost::ToggleActive(DAS_HOST_FLAGS_T flags) {
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mActiveFlags ^= flags;
}
void DasDataHost::SetDelayed(DAS_HOST_FLAGS_T flags) { changeFlags(mDelayedFlags, flags, 0); }
void DasDataHost::ClearDelayed(DAS_HOST_FLAGS_T flags) { changeFlags(mDelayedFlags, 0, flags); }
void DasDataHost::ToggleDelayed(DAS_HOST_FLAGS_T flags) {
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mDelayedFlags ^= flags;
}
void DasDataHost::SetStatus(DAS_HOST_STATUS_FLAGS_T flags) { changeFlags(mStatusFlags, flags, 0); }
void DasDataHost::ClearStatus(DAS_HOST_STATUS_FLAGS_T flags) { changeFlags(mStatusFlags, 0, flags); }
void DasDataHost::ToggleStatus(DAS_HOST_STATUS_FLAGS_T flags) {
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mStatusFlags ^= flags;
}

void DasDataHost::SetBusy(bool busy) {
    bool changed = false;
    {
        DasMutexGuard lock(sMutex);
        if (!lock.Locked()) return;
        // Compared under the lock but acted on after it is released: the link's wait state is told
        // only about real changes, and a repeated SetBusy with the same value is silent.
        changed = ((mStatusFlags & DAS_HOST_STATUS_BUSY) != 0) != busy;
        if (busy) {
            mStatusFlags |= DAS_HOST_STATUS_BUSY;
        } else {
            mStatusFlags &= ~DAS_HOST_STATUS_BUSY;
        }
    }
    if (changed) SetDasFrameWaitState(GetDasLinkOf(mLinkSystemID), busy);
}

void DasDataHost::DelayTableRefresh(uint32_t ticks) {
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    // A delay sets bits 0 to 17 and can only lengthen the wait: 5 ticks asked with 8 left keeps 8,
    // while 12 raises it to 12.
    if (ticks != 0) {
        mDelayedFlags |= 0x3FFFF;
        if (ticks > mDelayedTicksLeft) mDelayedTicksLeft = ticks;
    } else {
        // Zero ticks releases only bits 7 to 12. From 0x3FFFF this leaves 0x3E07F, so the tick
        // count keeps running for the rest; it is cleared only when no delayed bit is left.
        mDelayedFlags &= ~0x1F80u;
        if (mDelayedFlags == 0) mDelayedTicksLeft = 0;
    }
}

// ---- Status setters ------------------------------------------------------------------------------------

namespace {

// Both bounds belong to the range. With 0x1201 to 0x12FE, 0x12FE is kept and 0x12FF becomes the
// given "none" value.
symbol16_t inRange(symbol16_t id, symbol16_t first, symbol16_t last, symbol16_t none) {
    return id >= first && id <= last ? id : none;
}

}  // namespace

void DasDataHost::SetActiveModeID(symbol16_t id) {
    if (openNode() == nullptr) return;
    mActiveStatus.ModeID = inRange(id, 0x1001, 0x10FE, ADS_MODE_NONE);
    // Moves on every accepted call, even when the mode is the same as before.
    mStatusCounter++;
}

void DasDataHost::SetPresetGroupID(symbol16_t id) {
    if (openNode() == nullptr) return;
    mActiveStatus.PresetGroupID = inRange(id, 0x1101, 0x11FE, ADS_GROUP_NONE);
    mStatusCounter++;
}

void DasDataHost::SetProgramGroupID(symbol16_t id) {
    if (openNode() == nullptr) return;
    mActiveStatus.ProgramGroupID = inRange(id, 0x1101, 0x11FE, ADS_GROUP_NONE);
    mStatusCounter++;
}

void DasDataHost::SetPresetProcessID(symbol16_t id) {
    if (openNode() == nullptr) return;
    const symbol16_t process = inRange(id, 0x1201, 0x12FE, ADS_PROCESS_NONE);
    // Unlike the mode and group setters, an unchanged process returns early and leaves the status
    // counter alone; the sequence setter below does the same.
    if (process == mActiveStatus.PresetProcessID) return;
    mActiveStatus.PresetProcessID = process;
    mStatusCounter++;
}

void DasDataHost::SetPresetSequenceID(symbol16_t id) {
    if (openNode() == nullptr) return;
    const symbol16_t sequence = inRange(id, 0x1301, 0x133E, ADS_SEQUENCE_NONE);
    if (sequence == mActiveStatus.PresetSequenceID) return;
    mActiveStatus.PresetSequenceID = sequence;
    mStatusCounter++;
}

// The valid count must be set first, as it is the limit here. With 10 valid slots, 10 is kept and
// 11 becomes 0; while the count is still 0, any slot becomes 0.
void DasDataHost::SetActiveMemorySlot(uint16_t slot) {
    mActiveStatus.ActiveMemorySlot = slot > mActiveStatus.ValidMemorySlots ? 0 : slot;
    mStatusCounter++;
}

void DasDataHost::SetMemoryProgramSlot(uint16_t slot) {
    mActiveStatus.MemoryProgramSlot = slot > mActiveStatus.ValidProgramSlots ? 0 : slot;
    mStatusCounter++;
}

void DasDataHost::SetActiveProgramSlot(uint16_t slot) {
    mActiveStatus.ActiveProgramSlot = slot > mActiveStatus.ValidProgramSlots ? 0 : slot;
    mStatusCounter++;
}

void DasDataHost::SetActiveProgramPage(uint16_t page) {
    // The limit for the page comes from the node's configuration rather than from the status, so
    // without a configuration the call changes nothing.
    const DAS_DATA_CONFIG_T* config = GetDasConfig(mLinkSystemID, false);
    if (openNode() == nullptr || config == nullptr) return;
    mActiveStatus.ActiveProgramPage = page > config->Constant.ActivePrograms ? 0 : page;
    mStatusCounter++;
}

void DasDataHost::SetValidMemorySlots(uint16_t count) {
    const DAS_DATA_CONFIG_T* config = GetDasConfig(mLinkSystemID, false);
    // A count above what the configuration can store is refused as a whole and the old one stays.
    if (openNode() == nullptr || config == nullptr || count > config->Constant.StoredMemories) return;
    // Lowering the count pulls the active slot down to it instead of to 0: slot 12 with a new
    // count of 8 becomes 8. This keeps the slot within the valid range.
    if (mActiveStatus.ActiveMemorySlot > count) mActiveStatus.ActiveMemorySlot = count;
    mActiveStatus.ValidMemorySlots = count;
    mStatusCounter++;
}

void DasDataHost::SetValidProgramSlots(uint16_t count) {
    const DAS_DATA_CONFIG_T* config = GetDasConfig(mLinkSystemID, false);
    if (openNode() == nullptr || config == nullptr || count > config->Constant.StoredPrograms) return;
    // The three slot numbers bounded by the count are pulled down before it is stored, so none is
    // left above it.
    if (mActiveStatus.MemoryProgramSlot > count) mActiveStatus.MemoryProgramSlot = count;
    if (mActiveStatus.ActiveProgramSlot > count) mActiveStatus.ActiveProgramSlot = count;
    if (mActiveStatus.StandardProgramSlots > count) mActiveStatus.StandardProgramSlots = count;
    mActiveStatus.ValidProgramSlots = count;
    mStatusCounter++;
}

// ---- The queue --------------------------------------------------------------------------------------

uint32_t DasDataHost::GetNextActionSerialNumber() {
    // Shared by all hosts, so a number does not repeat between nodes until the counter wraps. Zero
    // is skipped at the wrap because it stands for "no serial" or a full queue.
    static uint32_t serial = 0;
    if (++serial == 0) serial = 1;
    return serial;
}

uint32_t DasDataHost::PushActionQueue(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument, uint32_t value) {
    const uint32_t serial = GetNextActionSerialNumber();
    // A full queue returns before the argument is touched, so the caller can offer the same
    // argument again. The serial number drawn above is simply skipped.
    if (mActionQueue.size() >= kActionQueueSize) return 0;
    mActionQueue.emplace_back();
    DAS_ACTION_ARG_T& entry = mActionQueue.back();
    if (argument != nullptr) {
        CopyDasActionArgument(&entry, argument);
        // Marks the caller's argument as used up. Offering it again without filling it in fails
        // the type check in RequestAction.
        argument->Type = DAS_ACT_DATA_NONE;
    } else {
        ResetDasActionArgument(&entry, DAS_ACT_DATA_NONE);
    }
    // Written after the copy, so nothing in the caller's argument can replace them.
    entry.ActionSerial = serial;
    entry.ActionValue = value;
    entry.Action = action;
    return serial;
}

bool DasDataHost::ActionIsQueued(DAS_ACTION_T action) const {
    // NONE asks whether anything at all is queued.
    if (action == DAS_ACTION_NONE) return !mActionQueue.empty();
    if (action >= DAS_ACTIONS) return false;
    for (const DAS_ACTION_ARG_T& entry : mActionQueue) {
        if (entry.Action == action) return true;
    }
    return false;
}

bool DasDataHost::ActionSerialIsQueued(uint32_t serial) const {
    if (serial == 0) return false;
    for (const DAS_ACTION_ARG_T& entry : mActionQueue) {
        if (entry.ActionSerial == serial) return true;
    }
    return false;
}

bool DasDataHost::ActionSerialIsActive(uint32_t serial) const {
    // Only the front entry can be in process, and only while mActionQueued is non-zero; the same
    // serial further back is merely queued.
    return serial != 0 && mActionQueued != 0 && !mActionQueue.empty() &&
           mActionQueue.front().ActionSerial == serial;
}

void DasDataHost::FlushQueuedActionSerial(uint32_t serial) {
    for (auto it = mActionQueue.begin(); serial != 0 && it != mActionQueue.end(); ++it) {
        if (it->ActionSerial != serial) continue;
        const bool inProcess = it == mActionQueue.begin() && mActionQueued != 0;
        // Must be cleared with the front entry, or the entry that moves up would count as already
        // in process.
        if (inProcess) mActionQueued = 0;
        mActionQueue.erase(it);
        CxString line;
        DasData::APrint(line, "Action Flush: #%u%s", static_cast<unsigned>(serial),
                        inProcess ? "" : " (pending)");
        LogDasText(mLinkSystemID, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
        // The erase has invalidated the iterator, so the loop must not go on; a serial marks a
        // single entry anyway.
        return;
    }
}

namespace {

// The argument type each work action takes; 0 for CONFIG and STATUS.
uint8_t argumentTypeOf(DAS_ACTION_T action) {
    switch (action) {
        case DAS_ACTION_SUBMIT:
        case DAS_ACTION_REFRESH:
            return DAS_ACT_DATA_TABLE_LIST;
        case DAS_ACTION_COMMAND:
            return DAS_ACT_DATA_MESSAGE;
        case DAS_ACTION_SINGLE:
        case DAS_ACTION_PROGRAM_LOAD:
        case DAS_ACTION_PROGRAM_LOAD_EX:
        case DAS_ACTION_PROGRAM_SAVE:
            return DAS_ACT_DATA_SINGLE_ACTION;
        case DAS_ACTION_MEMORY_LOAD:
            return DAS_ACT_DATA_MEMORY;
        case DAS_ACTION_STORAGE_READ:
        case DAS_ACTION_STORAGE_WRITE:
            return DAS_ACT_DATA_STORAGE_DATA;
        case DAS_ACTION_SET_INFORMATION:
            return DAS_ACT_DATA_INFORMATION;
        default:
            return DAS_ACT_DATA_NONE;
    }
}

}  // namespace

// Answers NONE, ABORT, RESULT, OFFLINE and ONLINE directly. Any other action is checked against
// the node's state and its argument, then queued; the answer is PENDING and the serial number
// names the entry for a later RESULT request.
DAS_RESULT_T DasDataHost::RequestAction(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument, uint32_t* serial) {
    if (serial != nullptr) {
        // For RESULT the serial is an input, the number to look up. For the other actions it is an
        // output and is zeroed here, so a refused request leaves 0 behind.
        if (action == DAS_ACTION_RESULT) {
            if (*serial == 0)
                LogDasText(mLinkSystemID, DAS_LOG_FRAME, "** ACTION RESULT - Serial number is zero!");
        } else if (*serial != 0) {
            LogDasText(mLinkSystemID, DAS_LOG_FRAME, "** ACTION REQUEST - Non-zero serial number!");
            *serial = 0;
        }
    }
    DasDataNode* node = openNode();
    if (node == nullptr) return DAS_RESULT_ERROR_NODE;
    if (action >= DAS_ACTIONS) return DAS_RESULT_ERROR_ACTION;
    DAS_MAIN_SYSTEM_T* record = node->GetMainSystemDas();
    switch (action) {
        case DAS_ACTION_NONE:
            return DAS_RESULT_DONE;
        case DAS_ACTION_ABORT: {
            const DAS_RESULT_T answer = RequestMainSystemDasAction(record, DAS_ACTION_ABORT, nullptr);
            if (mBufferedResult == DAS_RESULT_PENDING) mBufferedResult = DAS_RESULT_ERROR_ABORT;
            // An action the engine was running ends with its own (aborted) result.
            if (record->Result == DAS_RESULT_ERROR_ABORT) return answer;
            // Reached only when the engine did not report an aborted action of its own. The queue
            // and the low 18 bits of both flag words are dropped together, so no request is left
            // without its queue entry.
            EmptyActionQueue();
            changeFlags(mRequestFlags, 0, 0x3FFFF);
            changeFlags(mActiveFlags, 0, 0x3FFFF);
            mManualRefreshRequest = false;
            mLastRefreshRequestCounter = mRefreshRequestCounter;
            mEntriesPartMarked = 0;
            Broadcast(DAS_EVENT_ID_ACTION, DAS_ACTION_ABORT);
            return answer;
        }
        case DAS_ACTION_RESULT:
            return ClearActionResult(argument, serial);
        case DAS_ACTION_OFFLINE:
        case DAS_ACTION_ONLINE: {
            bool traceRequested = false;
            if (action == DAS_ACTION_ONLINE) {
                // Only ids from 0x100 to 0x1FF go through the online sequence. Lower ones are
                // answered as done without any change, higher ones are refused.
                if (mLinkSystemID >= 0x200) return DAS_RESULT_ERROR_LINK;
                if (mLinkSystemID < 0x100) return DAS_RESULT_DONE;
                if (GetDasNodeOf(mLinkSystemID) >= GetMainSystemDasNodeCount(GetDasLinkOf(mLinkSystemID)))
                    return DAS_RESULT_ERROR_NODE;
                mLastDasFlags = 0;
                // A node that failed and comes back keeps its configuration until its part
                // number, read first, tells another node: its status is read again at once.
                node->ClearKeepingConfiguration();
                ResetTrace();
                // Asks for the trace settings only if that request is not already waiting or
                // active, and remembers having done so, because the flag clearing below must spare
                // this new request alone.
                if (!IsRequested(DAS_HOST_TRACE_SET) && !IsActive(DAS_HOST_TRACE_SET)) {
                    mTraceSampleSetCounter = 0;
                    SetRequest(DAS_HOST_TRACE_SET);
                    traceRequested = true;
                }
            }
            const DAS_RESULT_T answer = RequestMainSystemDasAction(record, action, nullptr);
            // A failed attempt is undone with an offline request, but the caller gets the error of
            // the online attempt. The clean-up below is skipped.
            if (action == DAS_ACTION_ONLINE && answer >= DAS_RESULT_ERROR_INTERNAL) {
                RequestMainSystemDasAction(record, DAS_ACTION_OFFLINE, nullptr);
                return answer;
            }
            if (answer == DAS_RESULT_DONE) {
                // Reset before the broadcasts, so that a listener reading the status on the event
                // does not see values from before the switch.
                ResetActiveStatus();
                Broadcast(DAS_EVENT_ID_ACTION, action);
                if (action == DAS_ACTION_ONLINE) {
                    SetStatus(DAS_HOST_STATUS_FORCE_STATUS);
                    Broadcast(DAS_EVENT_ID_RESET, 1);
                } else {
                    ClearStatus(DAS_HOST_STATUS_FORCE_STATUS);
                }
                EmptyActionQueue();
                // The trace settings asked for above go out once the node is configured: the
                // clean slate below keeps that one request.
                changeFlags(mRequestFlags, 0, 0xFFFFu & ~(traceRequested ? DAS_HOST_TRACE_SET : 0u));
                // All of bits 0 to 17 go here, while the request word above loses only bits 0 to
                // 15; a request in bit 16 or 17 therefore outlives the switch.
                changeFlags(mActiveFlags, 0, 0x3FFFF);
                mManualRefreshRequest = false;
                mLastRefreshRequestCounter = mRefreshRequestCounter;
                mEntriesPartMarked = 0;
                mScopeData.clear();
            }
            // After a DONE answer EmptyActionQueue has already turned the buffered result into an
            // abort. This covers the other answers, so that a buffered caller is not left waiting.
            if (mBufferedResult == DAS_RESULT_PENDING || mBufferedResult == DAS_RESULT_PROCESSING)
                mBufferedResult = DAS_RESULT_ERROR_ABORT;
            return answer;
        }
        default:
            break;
    }
    // Actions without an argument type skip this check. For the others a missing argument, or one
    // already used up by an earlier push, is refused before anything is queued.
    const uint8_t type = argumentTypeOf(action);
    if (type != DAS_ACT_DATA_NONE && (argument == nullptr || argument->Type != type))
        return DAS_RESULT_ERROR_ARGUMENT;
    // Offline is tested first, so a node that is both offline and not present reports offline.
    if ((record->Flags & DAS_FLAG_ONLINE) == 0) return DAS_RESULT_ERROR_OFFLINE;
    if ((record->Flags & DAS_FLAG_PRESENT) == 0 && DasActionNeedsConfiguration(action))
        return DAS_RESULT_ERROR_QUERY;
    if (type == DAS_ACT_DATA_TABLE_LIST && argument->Data.TableList.TableCount == 0)
        return DAS_RESULT_ERROR_ACTION_DATA;
    uint32_t value = 0;
    if (action == DAS_ACTION_COMMAND) {
        // Packs the header into one number with the type in the lowest byte and the command in the
        // highest: type 1, source 2, target 3 and command 4 give 0x04030201.
        const DAS_FRAME_HEADER_T& header = argument->Data.Message.CommandFrame.Header;
        value = uint32_t{header.Type} | uint32_t{header.Source} << 8 | uint32_t{header.Target} << 16 |
                uint32_t{header.Command} << 24;
    }
    // An argument given to an action that takes none is not passed on, so it is neither copied nor
    // marked as used.
    const uint32_t queued = PushActionQueue(action, type != DAS_ACT_DATA_NONE ? argument : nullptr, value);
    if (queued == 0) return DAS_RESULT_ERROR_ALLOC;
    if (serial != nullptr) *serial = queued;
    return DAS_RESULT_PENDING;
}

DAS_RESULT_T DasDataHost::RequestBufferedAction(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument) {
    // One buffered action at a time: until GetBufferedResult has taken the previous result, new
    // requests are answered LOCKED.
    if (mBufferedResult != 0) return DAS_RESULT_LOCKED;
    mBufferedActionSerial = 0;
    const DAS_RESULT_T result = RequestAction(action, argument, &mBufferedActionSerial);
    // Only a queued action occupies the buffer. An immediate answer or an error goes back to the
    // caller directly, and the next request can follow at once.
    if (result == DAS_RESULT_PENDING) mBufferedResult = DAS_RESULT_PENDING;
    return result;
}

DAS_RESULT_T DasDataHost::GetBufferedResult(DAS_ACTION_ARG_T* argument) {
    // Waiting and processing look the same to the caller, and neither uses up the result.
    if (mBufferedResult == DAS_RESULT_PENDING || mBufferedResult == DAS_RESULT_PROCESSING)
        return DAS_RESULT_PENDING;
    const DAS_RESULT_T result = mBufferedResult;
    if (result == DAS_RESULT_DATA && argument != nullptr)
        CopyDasActionArgument(argument, &mBufferedResultData);
    // A finished result is handed out once; the next call returns 0 and the buffer is free for
    // another action. Data fetched with a null argument is given up as well.
    mBufferedResult = 0;
    return result;
}

}  // namespace DasApi

// ---- Plain entry points -------------------------------------------------------------------------------

namespace {

// Shared lookup of the entry points below: null for an unknown link or node and for one that is
// not open.
DasApi::DasDataNode* openDasNode(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node =
        DasApi::DasData::sInstance.GetSystemNode(GetDasLinkOf(linkSystemId), GetDasNodeOf(linkSystemId));
    return node != nullptr && node->NodeIsOpen() ? node : nullptr;
}

}  // namespace

void ResetDasDataHost(AN_LS_ID_T linkSystemId, bool request) {
    DasApi::DasDataNode* node = openDasNode(linkSystemId);
    if (node == nullptr) return;
    DasApi::DasDataHost& host = node->GetHost();
    // A reset takes two calls, first with request true and then with false. A confirmation without
    // an earlier request is ignored, and the host is cleared at the next event it handles, not
    // here.
    if (request) {
        host.SetStatus(DAS_HOST_STATUS_RESET_REQUEST);
    } else if (host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST)) {
        host.SetStatus(DAS_HOST_STATUS_RESET_CONFIRM);
    }
}

DAS_RESULT_T GetDasDataHostResult(AN_LS_ID_T linkSystemId, DAS_ACTION_ARG_T* argument) {
    DasApi::DasDataNode* node = openDasNode(linkSystemId);
    return node != nullptr ? node->GetHost().GetBufferedResult(argument)
                           : DAS_RESULT_T{DAS_RESULT_ERROR_NODE};
}

bool DasDataHostIsProcessing(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openDasNode(linkSystemId);
    // Covers both entries still in the queue and host work under way; an id without an open node
    // counts as not processing.
    return node != nullptr && (node->GetHost().AnyActionIsQueued() || node->GetHost().AnyHostActionIsBusy());
}

DAS_RESULT_T RequestDasDataHostAction(AN_LS_ID_T linkSystemId, DAS_ACTION_T action,
                                      DAS_ACTION_ARG_T* argument) {
    DasApi::DasDataNode* node = openDasNode(linkSystemId);
    return node != nullptr ? node->GetHost().RequestBufferedAction(action, argument)
                           : DAS_RESULT_T{DAS_RESULT_ERROR_NODE};
}

bool UpdateDasDataHost(AN_LS_ID_T linkSystemId, uint16_t* status) {
    DasApi::DasDataNode* node = openDasNode(linkSystemId);
    // The tick drives the host and also carries out a confirmed reset, so the busy state returned
    // below is the one after this step.
    if (node != nullptr) node->GetHost().SignalEvent(DAS_EVENT_ID_TICK, 0);
    if (status != nullptr) *status = 0;
    // True means the host is not busy, or that there is no open node to wait for.
    return node == nullptr || !node->GetHost().IsBusy();
}
