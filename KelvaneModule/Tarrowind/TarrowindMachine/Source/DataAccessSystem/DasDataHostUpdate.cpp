// The host's pass: the hold, the node's online and presence state, handing queued actions to the
// engine, and the host's own checks that keep the node's identity, configuration, tables, display
// text and status fresh.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"
#include "Functions/ByteOrder.h"

namespace DasApi {

namespace {

// The most one pass may take off a hold: after a gap of 200 ms between passes only 65 ms are
// counted, so a stall does not use up the hold.
constexpr uint32_t kMaxHoldStep1ms = 65;
// Entries (one exchange each) in a part of a read of every table: a few tens of milliseconds on
// the machine's network. A longer read of marked entries goes in parts of a time. Either way the
// time table, asked for every 100 ms while a weld is followed, and the status are read between
// the parts about when they are due.
constexpr size_t kTablePartEntries = 16;
constexpr uint16_t kTablePart1ms = 40;
// "Get Display": its interface-side header clashes with the engine's, so the number stands here.
constexpr uint8_t kGetDisplayCommand = 29;

// An index of 16 or more reads as not set, so a flag index outside the 16-bit word never counts as
// an active flag.
bool bitIsSet(uint16_t flags, uint16_t bit) { return bit < 32 && bit < 16 && ((flags >> bit) & 1) != 0; }

}  // namespace

// ---- Handing actions to the engine ---------------------------------------------------------------------

void DasDataHost::UpdateActionRequest() {
    // One action is with the engine at a time: mActionQueued stays non-zero until its result has
    // been dealt with, and the queue waits meanwhile.
    DasDataNode* node = openNode();
    if (node == nullptr || mActionQueued != 0 || mActionQueue.empty()) return;
    DAS_MAIN_SYSTEM_T* record = node->GetMainSystemDas();
    // Anything but NONE means the engine's record is still occupied by an earlier action or its
    // result.
    if (GetMainSystemDasStatus(record, nullptr) != DAS_RESULT_NONE) return;
    // Only looked at, not removed: the entry stays at the head of the queue while the engine works
    // on it.
    DAS_ACTION_ARG_T& front = mActionQueue.front();
    const DAS_ACTION_T action = front.Action;
    // This answer stands for an action number outside the ranges below, which thus fails like a
    // refused one.
    DAS_RESULT_T answer = DAS_RESULT_ERROR_INTERNAL;
    if (action == DAS_ACTION_CONFIG || action == DAS_ACTION_STATUS) {
        answer = RequestMainSystemDasAction(record, action, nullptr);
    } else if (action >= DAS_ACTION_SUBMIT && action < DAS_ACTIONS) {
        answer = RequestMainSystemDasAction(record, action, &front);
    }
    // Set even for a refusal, because the failed action still has to pass through the result
    // handling to finish.
    mActionQueued = action;
    if (answer != DAS_RESULT_PENDING && answer != DAS_RESULT_PROCESSING) {
        // The refusal is this action's result; ProcessActionResult fetches it like any other.
        if (record->Result == DAS_RESULT_NONE) record->Result = answer;
        record->Action = action;
        Broadcast(DAS_EVENT_ID_ACTION, action);
    }
}

// ---- The pass ----------------------------------------------------------------------------------------

void DasDataHost::Update() {
    // The order of the pass matters: the hold first, then one-shot status requests, the action
    // queue and its results, the online and presence changes, and only then new host checks and
    // events, which build on the state just settled.
    const uint32_t now = GetDasUpCounter1ms();
    const uint32_t previous = mLastTimerTick1ms;
    // Stored before the test for an open node, so time spent without one is not later charged to
    // the hold. requestStatusCheck also uses it as the time of this pass.
    mLastTimerTick1ms = now;

    if (mDelayedFlags != 0) {
        DasMutexGuard lock(sMutex);
        // If the lock is not had, this pass's time is not counted and the hold merely lasts a
        // little longer.
        if (lock.Locked()) {
            // The flags are released on the pass after the time runs out: with 30 ms left and a 50
            // ms step the rest becomes 0, and the next pass frees them.
            if (mDelayedTicksLeft == 0) {
                mDelayedFlags = 0;
            } else {
                const uint32_t step = std::min(now - previous, kMaxHoldStep1ms);
                // Taking off no more than is left keeps the unsigned count from wrapping into a
                // very long hold.
                mDelayedTicksLeft -= std::min(step, mDelayedTicksLeft);
            }
        }
    }

    DasDataNode* node = openNode();
    // Without an open node only the hold above has been advanced.
    if (node == nullptr) return;
    DAS_MAIN_SYSTEM_T* record = node->GetMainSystemDas();

    // An own action that has vanished from the queue will bring no result. Its active bit would
    // block every later host request, so the active bits are cleared here.
    if (mActionSerial != 0 && !ActionSerialIsQueued(mActionSerial)) {
        LogDasText(mLinkSystemID, DAS_LOG_FRAME, "** Host Action Error: Queued action was lost.");
        mActionSerial = 0;
        ClearActive(0x3FFFF);
    }

    const AN_LINK_T link = GetDasLinkOf(mLinkSystemID);
    // Links above 1 are counted as having no nodes, so the comparison below does not put their
    // nodes offline.
    const uint8_t nodeCount = link <= 1 ? GetMainSystemDasNodeCount(link) : 0;
    // A shrinking network may have lost this node, so an online node is put offline.
    if (nodeCount < mLastNetworkNodeCount && (record->Flags & DAS_FLAG_ONLINE) != 0) {
        RequestAction(DAS_ACTION_OFFLINE, nullptr, nullptr);
    }
    mLastNetworkNodeCount = nodeCount;

    if (StatusIsSet(DAS_HOST_STATUS_INIT)) {
        // The status bit is cleared before the event goes out, so one set again during the
        // broadcast is kept for the next pass.
        ClearStatus(DAS_HOST_STATUS_INIT);
        Broadcast(DAS_EVENT_ID_INIT, 1);
    }
    if (StatusIsSet(DAS_HOST_STATUS_GO_OFFLINE)) {
        ClearStatus(DAS_HOST_STATUS_GO_OFFLINE);
        RequestAction(DAS_ACTION_OFFLINE, nullptr, nullptr);
        // For a record already offline the remembered flag is dropped as well; otherwise the
        // change test below would request a second offline action.
        if ((record->Flags & DAS_FLAG_ONLINE) == 0) mLastDasFlags &= static_cast<uint16_t>(~DAS_FLAG_ONLINE);
    }
    if (StatusIsSet(DAS_HOST_STATUS_GO_ONLINE)) {
        ClearStatus(DAS_HOST_STATUS_GO_ONLINE);
        RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr);
        if ((record->Flags & DAS_FLAG_ONLINE) != 0) mLastDasFlags |= DAS_FLAG_ONLINE;
    }

    // Handing over comes before collecting, so a refusal stored in the record can be picked up in
    // this same pass.
    UpdateActionRequest();
    ProcessActionResult();

    // Views are reset only once everything has settled: no action queued or under way, no table
    // request in bits 7 to 15, no entry refresh still to be taken up and no status being updated.
    // Until then the status bit stays set.
    if (StatusIsSet(DAS_HOST_STATUS_RESET_VIEWS) && mActionQueue.empty() && mActionQueued == 0 &&
        !HostRequestsAreWaiting() && (mActiveFlags & 0x1FFFF) == 0 &&
        ((mRequestFlags | mActiveFlags) & 0xFF80) == 0 &&
        mLastRefreshRequestCounter == mRefreshRequestCounter && !node->StatusIsUpdating()) {
        ClearStatus(DAS_HOST_STATUS_RESET_VIEWS);
        ResetAllViews();
    }

    // Read after the actions were handled and compared with the flags of the last pass; each
    // branch below answers one kind of change, and a steady online state takes none.
    const uint16_t flags = record->Flags;
    const bool online = (flags & DAS_FLAG_ONLINE) != 0;
    const bool present = (flags & DAS_FLAG_PRESENT) != 0;
    const bool wasOnline = (mLastDasFlags & DAS_FLAG_ONLINE) != 0;
    const bool wasPresent = (mLastDasFlags & DAS_FLAG_PRESENT) != 0;
    if (online && wasPresent && !present) {
        // Presence lost: the node is put offline and online again, keeping what it had selected.
        const symbol16_t process = mActiveStatus.PresetProcessID;
        RequestAction(DAS_ACTION_OFFLINE, nullptr, nullptr);
        RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr);
        if (mActiveStatus.PresetProcessID != process) SetPresetProcessID(process);
    } else if (online && present && !wasPresent) {
        // A node that has just appeared may be a different one, so its identity and configuration
        // are read again and a status is forced.
        SetRequest(DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION);
        SetStatus(DAS_HOST_STATUS_FORCE_STATUS);
    } else if (!online && wasOnline) {
        RequestAction(DAS_ACTION_OFFLINE, nullptr, nullptr);
    } else if (!online) {
        // While the node stays offline each pass discards queued work, so nothing stale is sent
        // when it returns. Moving the status time along makes the interval count from the last
        // offline pass.
        EmptyActionQueue();
        ClearRequest(0xFFFF);
        ClearActive(0x3FFFF);
        ClearStatus(0x0640);
        mLastStatusTime1ms = now;
    }

    // Entry refreshes asked while one is being read are taken once it is done: its result clears
    // the request bit, and would drop them with it.
    if (mRefreshRequestCounter != mLastRefreshRequestCounter &&
        !IsActive(DAS_HOST_TABLE_ENTRIES | DAS_HOST_TABLE_ENTRIES_BG)) {
        mLastRefreshRequestCounter = mRefreshRequestCounter;
        // One manual request makes the whole batch a foreground read, even if background ones were
        // counted with it.
        SetRequest(mManualRefreshRequest ? DAS_HOST_TABLE_ENTRIES : DAS_HOST_TABLE_ENTRIES_BG);
        mManualRefreshRequest = false;
    }

    // Kept only after all the comparisons above, which need the previous flags.
    mLastDasFlags = flags;
    const bool loaderBusy = AnyLoaderIsBusy();
    const bool configValid = (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0;
    const bool identityActive = IsActive(DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION);
    // Bit 13 of the status flags counts towards busy only once the configuration is valid.
    const uint32_t statusMask = configValid ? 0x200B : 0x000B;
    bool busy = true;
    // Busy is the default and is lifted only for a settled node. Requests in the mask keep it busy
    // unless a hold covers some of these bits, since held work would otherwise show as busy for
    // the length of the hold.
    if (!identityActive && online && present && (mStatusFlags & statusMask) == 0 &&
        ((mRequestFlags & 0x07C7) == 0 || (mDelayedFlags & 0x07C7) != 0)) {
        busy = (mActiveFlags & 0x07C7) != 0 || loaderBusy;
    } else if (!identityActive && !(online && present)) {
        // An absent or offline node has nothing to wait for but a loader.
        busy = loaderBusy;
    }
    SetBusy(busy);
    if (loaderBusy) {
        // The loader state is also mirrored into the engine's record, separately from the host's
        // own busy state.
        record->Flags |= DAS_FLAG_HOST_BUSY;
    } else {
        record->Flags &= static_cast<uint16_t>(~DAS_FLAG_HOST_BUSY);
    }

    // New checks start only when none of the host's own requests is under way, as they share one
    // argument buffer and one serial.
    if (online && present && (mActiveFlags & 0x3FFFF) == 0) runHostChecks(now);

    // Change events wait until queued work is done, so listeners find a consistent state and
    // several changes become one event.
    if ((mStatusFlags & 0x07C0) == 0 && mActionQueue.empty() && mActionQueued == 0 &&
        !HostRequestsAreWaiting() && (mActiveFlags & 0x1FFFF) == 0) {
        signalChangeEvents();
    } else if (mLastConfigCounter == 0 && configValid &&
               ((mRequestFlags | mActiveFlags) & (DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION)) == 0) {
        // The node's first configuration is told of at once, not once every table read after it
        // is in: the components follow the node from its first status, and a weld begun meanwhile
        // is seen. (A node back with the configuration they hold is followed from its first
        // status as it is.)
        signalConfigurationEvent();
    }
    writeEventLog();
}

// Works down a fixed order: part number, configuration, resets and trace, then the regular reads.
// A wanted earlier step returns before the later ones, which need what it brings.
void DasDataHost::runHostChecks(uint32_t now) {
    DasDataNode* node = openNode();
    if (node == nullptr) return;
    if (IsRequested(DAS_HOST_PART_NUMBER) && !IsDelayed(DAS_HOST_PART_NUMBER)) {
        // If the read is refused, readPartNumber has already dropped the request itself, so it is
        // not repeated on every pass.
        if (readPartNumber()) ClearRequest(DAS_HOST_PART_NUMBER);
        return;
    }
    // The node's own refresh flag starts a read even during a hold. It is cleared only after
    // success, so a refused read it asked for is tried again.
    if ((IsRequested(DAS_HOST_CONFIGURATION) && !IsDelayed(DAS_HOST_CONFIGURATION)) ||
        (node->GetNodeRefreshFlags() & DAS_VALID_CONFIG) != 0) {
        if (readConfiguration()) {
            ClearRequest(DAS_HOST_CONFIGURATION);
            node->ClearNodeRefreshFlags(DAS_VALID_CONFIG);
        }
        return;
    }
    const DAS_HOST_FLAGS_T resets =
        DAS_HOST_LIFE_RESET | DAS_HOST_FAULT_RESET | DAS_HOST_FACTORY_RESET | DAS_HOST_TRACE_SET;
    if (IsRequested(resets) && !IsDelayed(resets)) {
        // One reset is queued per pass, in this order, and the trace goes last. requestReset
        // answers false for a bit not requested, and the loop moves on.
        for (DAS_HOST_FLAGS_T bit : {DAS_HOST_LIFE_RESET, DAS_HOST_FAULT_RESET, DAS_HOST_FACTORY_RESET}) {
            if (requestReset(bit)) {
                ClearRequest(bit);
                return;
            }
        }
        if (RequestTraceSet()) ClearRequest(DAS_HOST_TRACE_SET);
        return;
    }
    // From here on the checks address tables by the configuration's indices.
    if ((node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return;
    if (!node->InformationIsLoaded()) {
        // Forgetting the status bit lets the information event go out again after the next load.
        ClearStatus(DAS_HOST_STATUS_INFORMATION);
    } else if ((mActiveFlags & 0x1FFFF) == 0 && !StatusIsSet(DAS_HOST_STATUS_INFORMATION)) {
        // The bit makes this one event for each load, not one for each pass.
        SetStatus(DAS_HOST_STATUS_INFORMATION);
        Broadcast(DAS_EVENT_ID_INFORMATION, 0);
    }
    // While tables are read (in parts), the status is read between them when it is due.
    const bool statusFirst = (mPrioritizeStatusRefresh || AnyTableRefreshIsPending()) && !NodeLoadIsBusy();
    // The first call to queue something sets an active bit, and the others then decline by
    // themselves, so the order of these calls is their priority.
    if (statusFirst) requestStatusCheck();
    requestSyncStorageCheck();
    requestRefreshTablesCheck();
    requestMenuDisplayRefresh();
    if (!statusFirst) requestStatusCheck();

    // Scope data: when the last set is due, counting at least 100 samples of the node's period.
    uint32_t samples = std::max<uint32_t>(std::min(mLastTraceSamples, mLastTraceMaxSamples), 100);
    // 1000 samples at 50000 ns take about 50 ms, to which 15 ms are added; a short trace is
    // counted as 100 samples, about 5 ms plus 15.
    const uint32_t due1ms = static_cast<uint32_t>(samples * (mLastTraceSamplePeriod1ns * 0.000001)) + 15;
    if (now - mLastScopeDataTime >= due1ms) RequestScopeDataCheck();
}

// However often the configuration changed since the last call, one event is sent. It is also
// called directly by Update for the first configuration.
void DasDataHost::signalConfigurationEvent() {
    if (mConfigCounter == mLastConfigCounter) return;
    mLastConfigCounter = mConfigCounter;
    Broadcast(DAS_EVENT_ID_CONFIGURATION, 0);
}

// The configuration is announced first, so listeners have it when the status and program events
// arrive.
void DasDataHost::signalChangeEvents() {
    signalConfigurationEvent();
    if (mStatusCounter != mLastStatusCounter) {
        mLastStatusCounter = mStatusCounter;
        const uint16_t changes = mStatusChangeFlags;
        Broadcast(DAS_EVENT_ID_STATUS, changes);
        mStatusChangeFlags = 0;
    }
    if (mProgramCounter != mLastProgramCounter) {
        mLastProgramCounter = mProgramCounter;
        Broadcast(DAS_EVENT_ID_PROGRAM, 0);
    }
}

void DasDataHost::writeEventLog() {
    DasDataNode* node = openNode();
    // Until the information is loaded the entries stay in the node's log and are written later.
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        !node->InformationIsLoaded())
        return;
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    // Each pop removes an entry, so the loop empties the log and no event is written twice.
    while (node->PopEventLogEntry(entry)) {
        CxString line;
        node->AppendEventText(line, entry, true, true, false);
        node->LogText(DAS_LOG_EVENT, reinterpret_cast<const char*>(line.c_str()));
    }
}

// ---- The host's own requests ---------------------------------------------------------------------------

DAS_RESULT_T DasDataHost::requestOwn(DAS_ACTION_T action, DAS_HOST_FLAGS_T bit) {
    // RequestAction fills in the new serial, by which Update notices a lost action; 0 means that
    // no own action is being followed.
    mActionSerial = 0;
    // Configuration and status actions take no argument, so their callers need not prepare
    // mArgBuffer; all others must have filled it before.
    DAS_ACTION_ARG_T* argument =
        action == DAS_ACTION_CONFIG || action == DAS_ACTION_STATUS ? nullptr : &mArgBuffer;
    const DAS_RESULT_T result = RequestAction(action, argument, &mActionSerial);
    // Only a queued action sets the active bit. After a refusal the host stays free, and the
    // caller decides whether to keep or drop the request.
    if (result == DAS_RESULT_PENDING) SetActive(bit);
    return result;
}

// Writes the header and size only, so the payload may be filled before or after; resetting the
// argument has to come first.
void DasDataHost::buildOwnCommand(uint8_t command, uint16_t paySize) {
    DAS_SYSTEM_MESSAGE_T& message = mArgBuffer.Data.Message;
    // Cutting the tag to 6 bits keeps 0x40 and 0x80 clear, which would mark a response or another
    // kind of frame.
    message.CommandFrame.Header.Type = GetDasCommandTag(mLinkSystemID) & 0x3F;
    message.CommandFrame.Header.Source = GetMainSystemDasOwnAddress(GetDasLinkOf(mLinkSystemID));
    message.CommandFrame.Header.Target = GetDasNodeOf(mLinkSystemID);
    message.CommandFrame.Header.Command = command;
    message.CommandPaySize = paySize;
}

bool DasDataHost::readPartNumber() {
    if (openNode() == nullptr) return false;
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_MESSAGE);
    uint8_t* payload = mArgBuffer.Data.Message.CommandFrame.Payload;
    payload[0] = AN_SYS_TABLE_CONSTANT;  // Type, Reserved, Argument1 and Argument2 0
    buildOwnCommand(AN_SYS_COMMAND_TABLE, 8);
    const DAS_RESULT_T result = requestOwn(DAS_ACTION_COMMAND, DAS_HOST_PART_NUMBER);
    if (result == DAS_RESULT_PENDING) return true;
    logResult("** Part Number Error: ", result);
    // A refused read is logged and given up, and has to be requested anew.
    ClearRequest(DAS_HOST_PART_NUMBER);
    return false;
}

bool DasDataHost::readConfiguration() {
    // No argument is prepared here, as requestOwn passes none for a configuration action.
    if (openNode() == nullptr) return false;
    const DAS_RESULT_T result = requestOwn(DAS_ACTION_CONFIG, DAS_HOST_CONFIGURATION);
    if (result == DAS_RESULT_PENDING) return true;
    logResult("** Configuration Error: ", result);
    ClearRequest(DAS_HOST_CONFIGURATION);
    return false;
}

// True means that the reset was queued. A bit not requested and a refusal both give false, but
// only the refusal is logged and clears the request.
bool DasDataHost::requestReset(DAS_HOST_FLAGS_T bit) {
    if (!IsRequested(bit) || openNode() == nullptr || (mActiveFlags & 0x3FFFF) != 0) return false;
    struct Reset {
        DAS_HOST_FLAGS_T bit;
        symbol16_t access;
        symbol16_t action;
        uint16_t argument1;
        uint32_t argument2;
        const char* name;
        const char* prefix;
    };
    // A further reset needs a row here, and its bit in the list and mask of runHostChecks as well.
    static const Reset kResets[] = {
        {DAS_HOST_LIFE_RESET, ADS_ACCESS_LIFE, ADS_ACT_RESET_LIFE, 0, 0, "Request: \"Life Reset\"",
         "** Life Reset Error: "},
        {DAS_HOST_FAULT_RESET, ADS_ACCESS_FAULT, ADS_ACT_RESET_FAULT, 0, 0, "Request: \"Fault Reset\"",
         "** Fault Reset Error: "},
        {DAS_HOST_FACTORY_RESET, ADS_ACCESS_RESET, ADS_ACT_RESET_ALL, 68, 83, "Request: \"Factory Reset\"",
         "** Factory Reset Error: "},
    };
    for (const Reset& reset : kResets) {
        if (reset.bit != bit) continue;
        ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_SINGLE_ACTION);
        DAS_SINGLE_DATA_T& single = mArgBuffer.Data.Single;
        single.AccessID = reset.access;
        single.ActionID = reset.action;
        single.ActionFlags = 1;
        single.Argument1 = reset.argument1;
        single.Argument2 = reset.argument2;
        const DAS_RESULT_T result = requestOwn(DAS_ACTION_SINGLE, bit);
        if (result == DAS_RESULT_PENDING) {
            // Logged only once the action is queued, so the trace text does not claim a request
            // that was refused.
            if (DasDataNode* node = openNode()) node->LogText(DAS_LOG_TRACE, reset.name);
            return true;
        }
        logResult(reset.prefix, result);
        ClearRequest(bit);
    }
    return false;
}

bool DasDataHost::requestSyncStorageCheck() {
    DasDataNode* node = openNode();
    // Without a configuration, during another own request or under a hold nothing is sent, and the
    // request bit stays set.
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        (mActiveFlags & 0x3FFFF) != 0 || !IsRequested(DAS_HOST_SYNC_STORAGE) ||
        IsDelayed(DAS_HOST_SYNC_STORAGE)) {
        return false;
    }
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_SINGLE_ACTION);
    mArgBuffer.Data.Single.ActionID = ADS_ACT_SYNC;
    mArgBuffer.Data.Single.ActionFlags = 1;
    // A refusal leaves the request for the next pass.
    if (requestOwn(DAS_ACTION_SINGLE, DAS_HOST_SYNC_STORAGE) != DAS_RESULT_PENDING) return false;
    node->LogText(DAS_LOG_TRACE, "Request: \"Sync Storage\"");
    return true;
}

bool DasDataHost::requestMenuDisplayRefresh() {
    DasDataNode* node = openNode();
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        (mActiveFlags & 0x3FFFF) != 0 || !IsRequested(DAS_HOST_MENU_DISPLAY) ||
        IsDelayed(DAS_HOST_MENU_DISPLAY)) {
        return false;
    }
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_MESSAGE);
    uint8_t* payload = mArgBuffer.Data.Message.CommandFrame.Payload;
    // The 8 payload bytes are the 16-bit display symbol, 20 columns, 4 rows and a 32-bit zero,
    // matching the size given to buildOwnCommand.
    PutU16Le(payload, ADS_UI_DISPLAY_TEXT);
    payload[2] = 20;  // columns
    payload[3] = 4;   // rows
    PutU32Le(payload + 4, 0);
    buildOwnCommand(kGetDisplayCommand, 8);
    const DAS_RESULT_T result = requestOwn(DAS_ACTION_COMMAND, DAS_HOST_MENU_DISPLAY);
    if (result == DAS_RESULT_PENDING) return true;
    logResult("** Get Display Error: ", result);
    // Unlike a storage sync, a refused display read is dropped and not tried on the next pass.
    ClearRequest(DAS_HOST_MENU_DISPLAY);
    return false;
}

// Reads the status when it is marked, forced or due. A node that has no status yet is asked at
// once, past all the interval tests.
bool DasDataHost::requestStatusCheck() {
    DasDataNode* node = openNode();
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        (mActiveFlags & 0x3FFFF) != 0 || FirmwareIsBusy()) {
        return false;
    }
    if (node->GetNodeStatus() != nullptr) {
        const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
        const AD_TABLE8_T statusTable = config.Index.StatusTable;
        // Marks on the status table take effect here and not in the table reads; they override the
        // interval, a running node load and a filled action queue.
        const bool marked = statusTable < config.Constant.TableCount &&
                            node->GetDataSet().TableRefreshIsRequested(statusTable);
        if (!marked) {
            if (NodeLoadIsBusy() || !mActionQueue.empty()) return false;
            // Any of three reasons suffices: a forced status, the node's refresh flag or an
            // elapsed interval. With a 100 ms interval and 60 ms gone, the first two must be clear
            // for the read to be put off.
            if (!StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS) &&
                (node->GetNodeRefreshFlags() & DAS_VALID_STATUS) == 0 &&
                mLastTimerTick1ms - mLastStatusTime1ms < mStatusInterval1ms) {
                return false;
            }
        }
    }
    if (requestOwn(DAS_ACTION_STATUS, DAS_HOST_STATUS) == DAS_RESULT_PENDING) return true;
    // A refusal also restarts the interval, so a merely periodic status is not asked for again on
    // every pass.
    mLastStatusTime1ms = GetDasUpCounter1ms();
    return false;
}

// ---- Table refreshes ---------------------------------------------------------------------------------

void DasDataHost::SetTableReadsHeld(bool held) {
    // The entries held back are asked for again at once.
    if (mTableReadsHeld && !held) mRefreshRequestCounter++;
    // Assigned after the comparison above, which needs the old value. While it is set, marked
    // tables are still read if their refresh priority is above 0.
    mTableReadsHeld = held;
}

// Sends nothing itself: it marks the entry's values and raises a counter. Update turns the counter
// into a request bit, and requestRefreshTablesCheck then reads what is marked.
bool DasDataHost::RequestTableEntryRefresh(uint8_t table, uint16_t entry, bool background) {
    DasDataNode* node = openNode();
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return false;
    const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
    // The entry must exist in the configuration here and in the built data set below, because
    // marks are stored with the values.
    if (table >= config.Constant.TableCount || table >= node->GetConfigTableCount() ||
        entry >= node->GetConfigTableEntryCount(table)) {
        return false;
    }
    DasDataSet& set = node->GetDataSet();
    const CxdValue16Vector2D* values = set.GetDataTable(table);
    if (values == nullptr || entry >= values->size()) return false;
    const size_t fields = (*values)[entry].size();
    for (size_t field = 0; field < fields; ++field) {
        if (set.SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, table, entry, field) != 0) return false;
    }
    // The status table needs no counter, since requestStatusCheck looks at its marks directly.
    if (table == config.Index.StatusTable) return true;
    // Stays set until Update takes up the batch, so a later background request does not demote it.
    if (!background) mManualRefreshRequest = true;
    mRefreshRequestCounter++;
    return true;
}

bool DasDataHost::RequestTableRefresh(uint8_t table, bool background) {
    DasDataNode* node = openNode();
    if (node == nullptr) return false;
    const size_t entries = node->GetConfigTableEntryCount(table);
    bool any = false;
    for (size_t entry = 0; entry < entries && entry < 65536; ++entry) {
        // The call stands before "|| any" on purpose: the other way round, the first success would
        // skip marking the remaining entries.
        any = RequestTableEntryRefresh(table, static_cast<uint16_t>(entry), background) || any;
    }
    return any;
}

// Marks table by table; true if at least one entry was marked, even when others could not be.
bool DasDataHost::RequestTableRefreshAll(bool background) {
    DasDataNode* node = openNode();
    if (node == nullptr) return false;
    // Table numbers are 8 bits wide, and the cap keeps the cast below from wrapping.
    const size_t tables = std::min<size_t>(node->GetNodeConfig().Constant.TableCount, 255);
    bool any = false;
    for (size_t table = 0; table < tables; ++table) {
        any = RequestTableRefresh(static_cast<uint8_t>(table), background) || any;
    }
    return any;
}

void DasDataHost::ResetAllViews() {
    DasDataNode* node = openNode();
    if (node != nullptr && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0) {
        const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
        // With a status table its entries are marked; without one, the node's refresh flags are
        // raised instead. The reset event goes out in either case, even with no node open.
        if (config.Index.StatusTable < config.Constant.TableCount) {
            RequestTableRefresh(config.Index.StatusTable, false);
        } else {
            node->SetNodeRefreshFlags(0x3DC);
        }
    }
    Broadcast(DAS_EVENT_ID_RESET, 0);
}

size_t DasDataHost::allTablesCount(const DasDataNode* node) const {
    return node != nullptr ? std::min<size_t>(node->GetDataSet().GetDataTableCount(), kDasTableListSize) : 0;
}

bool DasDataHost::allTablesRunEndsTable(const DasDataNode* node, AD_TABLE8_T last) const {
    // A run end of 0 means the last part held whole tables. Otherwise the run must reach the
    // table's present length: an end of 32 in a table of 40 entries leaves more to read, while 40
    // finishes it.
    return mAllTablesRunEnd == 0 || mAllTablesRunEnd >= (node != nullptr ? node->GetConfigTableEntryCount(last) : 0);
}

// Chooses one kind of table read, lists its tables in mArgBuffer and queues it. Whole reads come
// first, then marked entries, then the groups by type. True means queued; what is left over waits
// for later passes.
bool DasDataHost::requestRefreshTablesCheck() {
    DasDataNode* node = openNode();
    // A first status is needed because the choice below looks at the node's status flags.
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        node->GetNodeStatus() == nullptr || (mActiveFlags & 0x3FFFF) != 0) {
        return false;
    }
    auto wanted = [this](DAS_HOST_FLAGS_T bit) { return IsRequested(bit) && !IsDelayed(bit); };
    const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
    const bool loaderBusy = AnyLoaderIsBusy();
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_TABLE_LIST);
    DAS_TABLE_LIST_T& list = mArgBuffer.Data.TableList;
    // Only a load of the node's software keeps the tables read quiet: beside the components' own
    // state machine the weld's samples are taken as they come.
    list.ActionFlags = NodeLoadIsBusy() ? 1 : 0;
    list.DataMask = 0;
    list.DataFlags = 0;
    list.AccessID = ADS_ACCESS_NONE;
    size_t count = 0;
    DAS_HOST_FLAGS_T chosen = 0;
    const char* name = "";
    const size_t built = node->GetDataSet().GetDataTableCount();

    const bool entriesWanted = wanted(DAS_HOST_TABLE_ENTRIES) || wanted(DAS_HOST_TABLE_ENTRIES_BG);
    // Once a read of all tables has begun, marked entries go between its parts and need not wait
    // for its end.
    if (!mTableReadsHeld && wanted(DAS_HOST_ALL_TABLES) && !(allTablesUnderWay() && entriesWanted)) {
        chosen = DAS_HOST_ALL_TABLES;
        name = "All Tables";
        const size_t total = allTablesCount(node);
        // A position at or past the end, also after the table count shrank, starts a new round
        // from the first table.
        if (mAllTablesNext >= total) {
            mAllTablesNext = 0;
            mAllTablesEntry = 0;
        }
        mAllTablesRunEnd = 0;
        size_t entries = 0;
        for (size_t t = mAllTablesNext; t < total; ++t) {
            // An empty table counts as one entry, so a row of empty tables still fills up a part.
            const size_t tableEntries = std::max<size_t>(node->GetConfigTableEntryCount(t), 1);
            const DAS_TABLE_T item{0, static_cast<AD_TABLE8_T>(t),
                                   static_cast<AD_FIELD8_T>(node->GetConfigTableFieldCount(t))};
            // Whole tables are packed up to 16 entries: with 4, 6 and 8, the first two make 10 and
            // the third would make 18, so it waits for the next part. A position inside a table
            // excludes this path.
            if (mAllTablesEntry == 0 && entries + tableEntries <= kTablePartEntries) {
                entries += tableEntries;
                list.Table[count++] = item;
                continue;
            }
            // A long table starts a part of its own and is not added to whole tables.
            if (count != 0) break;
            // A run of the long table's entries, read as marked entries are.
            const size_t end = std::min<size_t>(mAllTablesEntry + kTablePartEntries, tableEntries);
            for (size_t entry = mAllTablesEntry; entry < end; ++entry) {
                for (size_t field = 0; field < item.FieldCount; ++field) {
                    node->GetDataSet().SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, t, entry, field);
                }
            }
            list.DataMask = DAS_VALUE_FLAG_REFRESH_REQUEST;
            list.DataFlags = DAS_VALUE_FLAG_REFRESH_REQUEST;
            // Entries marked by others (the program slots) are read with the run: a part of a time.
            list.PartTime1ms = kTablePart1ms;
            list.Table[count++] = item;
            // Tells allTablesRunEndsTable how far this part goes; the read position itself is not
            // moved here.
            mAllTablesRunEnd = static_cast<uint16_t>(end);
            break;
        }
        // With no tables built, the other table requests in bits 7 to 15 have nothing to read
        // either and are dropped too.
        if (total == 0) ClearRequest(0xFF80);
    } else if (entriesWanted) {
        const bool foreground = wanted(DAS_HOST_TABLE_ENTRIES);
        chosen = foreground ? DAS_HOST_TABLE_ENTRIES : DAS_HOST_TABLE_ENTRIES_BG;
        name = "Table Entries";
        list.DataMask = DAS_VALUE_FLAG_REFRESH_REQUEST;
        list.DataFlags = DAS_VALUE_FLAG_REFRESH_REQUEST;
        const size_t tables = std::min<size_t>(built, 255);
        // The status table is left to requestStatusCheck. While reads are held, tables of priority
        // 0 keep their marks and are passed over.
        auto marked = [&](size_t t) {
            return t != config.Index.StatusTable && node->GetDataSet().TableRefreshIsRequested(t) &&
                   !(mTableReadsHeld && node->GetConfigTableRefreshPriority(t) == 0);
        };
        bool anyMarked = false;
        uint32_t top = 0;
        // The first loop finds the highest priority, the second lists the tables that have it:
        // with 2, 5 and 5 the two fives go now and the 2 is left over.
        for (size_t t = 0; t < tables; ++t) {
            if (!marked(t)) continue;
            top = anyMarked ? std::max(top, node->GetConfigTableRefreshPriority(t))
                            : node->GetConfigTableRefreshPriority(t);
            anyMarked = true;
        }
        bool leftOver = false;
        for (size_t t = 0; t < tables; ++t) {
            if (!marked(t)) continue;
            if (node->GetConfigTableRefreshPriority(t) >= top && count < kDasTableListSize) {
                list.Table[count++] =
                    DAS_TABLE_T{0, static_cast<AD_TABLE8_T>(t),
                                static_cast<AD_FIELD8_T>(node->GetConfigTableFieldCount(t))};
            } else {
                // Set for lower priorities and also for tables that no longer fit in the list.
                leftOver = true;
            }
        }
        if (leftOver) {
            // The tables of lower priority follow as a request of their own.
            mRefreshRequestCounter++;
            // The remainder keeps its foreground rank, which the next request would otherwise
            // lose.
            if (foreground) mManualRefreshRequest = true;
        }
        // This bit marks a background read; the end of the method leaves such reads out of the
        // trace log.
        if (!foreground) list.ActionFlags |= 2;
        // A long table marked whole (the program slots, read again after every reset) would hold
        // the link for half a second: it is read in parts, the rest following as a request of its
        // own. However few entries are marked now, the read takes those marked while it runs: the
        // program slots' count grows from the first status's information while their first
        // entries are read, and an unbounded read followed them all, for seconds of a lossy link.
        list.TableCount = static_cast<uint8_t>(count);
        // Counted before the read is queued, while the marks still show what was asked for.
        mEntriesPartMarked = entriesMarkedIn(list);
        list.PartTime1ms = kTablePart1ms;
    } else {
        if (mTableReadsHeld) return false;
        const uint16_t status1 = node->GetNodeStatusRecord().Status1Flags;
        // With the hold enabled, the group reads wait while any of the three status flags is set,
        // unless a loader is busy. Their request bits remain, so they follow afterwards.
        if (mActiveTableRefreshHold && !loaderBusy &&
            (bitIsSet(status1, config.Index.Status1FlagActive) ||
             bitIsSet(status1, config.Index.Status1FlagArc) ||
             bitIsSet(status1, config.Index.Status1FlagWeld))) {
            return false;
        }
        // One group is read per call, in this order; the others keep their request bits for later
        // passes.
        if (wanted(DAS_HOST_MEMORY_SLOTS)) {
            chosen = DAS_HOST_MEMORY_SLOTS;
            name = "Memory Slots";
            count = node->MatchConfigTable(list.Table, kDasTableListSize, ADS_TYPE_MEMORY_SLOT, 65535);
        } else if (wanted(DAS_HOST_PROGRAM_PAGES)) {
            chosen = DAS_HOST_PROGRAM_PAGES;
            name = "Program Pages";
            count = node->MatchConfigTable(list.Table, kDasTableListSize, ADS_TYPE_PROGRAM_PAGE, 65535);
        } else if (wanted(DAS_HOST_PROGRAM_SLOTS)) {
            chosen = DAS_HOST_PROGRAM_SLOTS;
            name = "Program Slots";
            count = node->MatchConfigTable(list.Table, kDasTableListSize, ADS_TYPE_PROGRAM_SLOT, 65535);
        } else if (wanted(DAS_HOST_PROGRAM_TABLES)) {
            chosen = DAS_HOST_PROGRAM_TABLES;
            name = "Program Tables";
            const AD_LIST8_T processes = node->GetConfigListIndex(ADS_LIST_PROCESS);
            // Only the programs of the selected process are read, found through the parent ID of
            // its list entry. An unknown process leaves the count at 0.
            const DasDataListEntry* process =
                node->GetConfigListEntryByID(processes, mActiveStatus.PresetProcessID);
            if (process != nullptr) {
                count = node->MatchConfigTableByGroupID(list.Table, kDasTableListSize, ADS_TYPE_PROGRAM,
                                                        process->mSet.ParentID);
            }
        } else if (wanted(DAS_HOST_PRESET_TABLES)) {
            chosen = DAS_HOST_PRESET_TABLES;
            name = "Preset Tables";
            count = node->MatchConfigTable(list.Table, kDasTableListSize, ADS_TYPE_PRESET, 65535);
        }
    }
    if (chosen == 0) return false;
    if (count == 0) {
        // A request that matches no table is dropped; otherwise it would come up on every pass and
        // keep those after it from their turn.
        ClearRequest(chosen);
        return false;
    }
    list.TableCount = static_cast<uint8_t>(std::min<size_t>(count, kDasTableListSize));
    // A refusal keeps the request bit, so the read is built and tried again on a later pass.
    if (requestOwn(DAS_ACTION_REFRESH, chosen) != DAS_RESULT_PENDING) return false;
    if ((list.ActionFlags & 2) == 0) {
        CxString line;
        DasData::APrint(line, "Refresh: \"%s\"", name);
        node->LogText(DAS_LOG_TRACE, reinterpret_cast<const char*>(line.c_str()));
    }
    return true;
}

}  // namespace DasApi
