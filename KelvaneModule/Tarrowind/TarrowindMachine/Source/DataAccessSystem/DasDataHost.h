#pragma once
// The scheduler of one remote node on the module's side: its action queue, its host-action and
// status flag words, the status in force and its trace settings. Owned by value by its node.
// Runs on the thread that drives the facade's Update; `sMutex` guards the read-modify-write of
// the four flag words and of `mEventLevel`.

#include <cstdint>
#include <deque>
#include <vector>

#include "DataAccessSystem/DasMutex.h"
#include "DataAccessSystem/DasTypes.h"

typedef uint32_t DAS_HOST_FLAGS_T;
typedef uint32_t DAS_HOST_STATUS_FLAGS_T;
typedef std::deque<DAS_ACTION_ARG_T> DAS_ACTION_QUEUE_T;

enum : DAS_HOST_FLAGS_T {
    DAS_HOST_LIFE_RESET = 0x00001,
    DAS_HOST_FAULT_RESET = 0x00002,
    DAS_HOST_FACTORY_RESET = 0x00004,
    DAS_HOST_TRACE_SET = 0x00008,
    DAS_HOST_PART_NUMBER = 0x00010,
    DAS_HOST_CONFIGURATION = 0x00020,
    DAS_HOST_SYNC_STORAGE = 0x00040,
    DAS_HOST_ALL_TABLES = 0x00080,
    DAS_HOST_MEMORY_SLOTS = 0x00100,
    DAS_HOST_PROGRAM_PAGES = 0x00200,
    DAS_HOST_PROGRAM_SLOTS = 0x00400,
    DAS_HOST_PROGRAM_TABLES = 0x00800,
    DAS_HOST_PRESET_TABLES = 0x01000,
    DAS_HOST_TABLE_ENTRIES = 0x02000,
    DAS_HOST_TABLE_ENTRIES_BG = 0x04000,
    DAS_HOST_MENU_DISPLAY = 0x08000,
    DAS_HOST_STATUS = 0x10000,
    DAS_HOST_SCOPE_DATA = 0x20000,
};

enum : DAS_HOST_STATUS_FLAGS_T {
    DAS_HOST_STATUS_RESET_REQUEST = 0x0001,
    DAS_HOST_STATUS_RESET_CONFIRM = 0x0002,
    DAS_HOST_STATUS_RESET_VIEWS = 0x0004,
    DAS_HOST_STATUS_INIT = 0x0008,
    DAS_HOST_STATUS_GO_OFFLINE = 0x0010,
    DAS_HOST_STATUS_GO_ONLINE = 0x0020,
    DAS_HOST_STATUS_BUSY = 0x0040,
    DAS_HOST_STATUS_LOADER_BUSY = 0x0780,
    DAS_HOST_STATUS_ASSEMBLY_BUSY = 0x0080,
    DAS_HOST_STATUS_FIRMWARE_BUSY = 0x0100,
    DAS_HOST_STATUS_LIBRARY_BUSY = 0x0200,
    DAS_HOST_STATUS_EXTERNAL_BUSY = 0x0400,
    DAS_HOST_STATUS_INFORMATION = 0x1000,
    DAS_HOST_STATUS_FORCE_STATUS = 0x2000,
};

// Result codes the host gives beyond those the engine names.
constexpr DAS_RESULT_T kDasResultActionSerial = 26;   // "Invalid action serial number"
constexpr DAS_RESULT_T kDasResultMemoryMissing = 34;  // "Memory is invalid or missing"
constexpr DAS_RESULT_T kDasResultResponseData = 48;   // "Invalid response message data"
constexpr DAS_RESULT_T kDasResultEndOfList = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_END;

struct DAS_VALUE16_AVERAGE_T {
    token16_t Source;
    uint16_t Average;
    uint32_t AverageX16;
    uint16_t Maximum;
    uint16_t Minimum;
    uint16_t StartAverage;
    uint16_t EndAverage;
    uint16_t Samples;
    DAS_RESULT_T Result;
};

namespace DasApi {

// Symbols the host names in the requests it builds and the results it judges, beyond the engine's
// (DasCommand.h). Kept in this namespace so that they never collide with the engine's list.
enum : symbol16_t {
    ADS_ACCESS_LIFE = 457,
    ADS_ACCESS_FAULT = 458,
    ADS_ACCESS_RESET = 460,
    ADS_ACT_SYNC = 5377,
    ADS_ACT_RESET_LIFE = 5379,
    ADS_ACT_RESET_FAULT = 5380,
    ADS_ACT_SET_MEMORY = 5386,
    ADS_ACT_RESET_PROGRAM = 5395,
    ADS_ACT_EDIT_PROGRAM = 5396,
    ADS_UI_DISPLAY_TEXT = 6979,
    ADS_MODE_UPDATE = 0x1011,
    ADS_TYPE_PROGRAM = 1287,
};

class DasDataNode;

class DasDataHost {
  public:
    static constexpr size_t kActionQueueSize = 5;

    DasDataHost();
    virtual ~DasDataHost();
    DasDataHost(const DasDataHost&) = default;
    DasDataHost& operator=(const DasDataHost&) = default;

    // The cleared state for a link-system ID; the change counters and the status interval stay.
    void Clear(AN_LS_ID_T linkSystemId);
    void ResetActiveStatus();
    void EmptyActionQueue();
    void ResetTrace();
    void SetTrace(uint16_t samples, uint16_t scale1us, uint8_t source1, uint8_t source2, uint8_t source3,
                  uint8_t source4, uint8_t triggerSource, uint8_t triggerMode, uint8_t triggerDelay,
                  uint16_t triggerLevel, uint16_t triggerTime);

    // ---- Requests and the queue (DasDataHost.cpp) --------------------------------------------------
    // The one entry point for every action on the node. A queued action returns PENDING and its
    // serial through `serial`; a refusal returns its code and leaves the queue as it was.
    DAS_RESULT_T RequestAction(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument, uint32_t* serial);
    // 0: anything queued; 1 to 17: an entry of that action; above 17: false.
    bool ActionIsQueued(DAS_ACTION_T action) const;
    bool ActionSerialIsQueued(uint32_t serial) const;
    // The serial is the front entry's while the engine runs it.
    bool ActionSerialIsActive(uint32_t serial) const;
    // Appends a copy of `argument` (a zeroed record without one; the caller's record is spent:
    // its Type becomes 0). The new serial, or 0 when the queue is full.
    uint32_t PushActionQueue(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument, uint32_t value);
    // One counter for every host of the process; 0 is skipped.
    static uint32_t GetNextActionSerialNumber();
    // The action RESULT: fetches the engine's result into `argument` and releases the front entry.
    DAS_RESULT_T ClearActionResult(DAS_ACTION_ARG_T* argument, uint32_t* serial);
    DAS_RESULT_T RequestBufferedAction(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument);
    DAS_RESULT_T GetBufferedResult(DAS_ACTION_ARG_T* argument);
    uint32_t GetBufferedActionSerialNumber() const { return mBufferedActionSerial; }
    void FlushQueuedActionSerial(uint32_t serial);

    // ---- The update cycle and the host's own requests (DasDataHostUpdate.cpp) ----------------------
    void Update();
    // Hands the front entry to the engine when it is idle.
    void UpdateActionRequest();
    bool RequestTableEntryRefresh(uint8_t table, uint16_t entry, bool background);
    bool RequestTableRefresh(uint8_t table, bool background);
    bool RequestTableRefreshAll(bool background);
    void ResetAllViews();
    // Holds every host action for `ticks` ms (the larger hold wins); 0 lets the refreshes go.
    void DelayTableRefresh(uint32_t ticks);

    // ---- Results (DasDataHostResult.cpp) ----------------------------------------------------------
    // Once per Update: judges, hands out and, when nobody claims it, fetches the engine's result.
    DAS_RESULT_T ProcessActionResult();
    void CheckActionResult(DAS_ACTION_T action, const DAS_ACTION_ARG_T& entry);
    void ProcessInternalActionResult(DAS_ACTION_T action, DAS_RESULT_T result, const DAS_ACTION_ARG_T& entry);
    // After a part of a read of marked entries: the rest is asked for.
    void followEntriesPart(DAS_RESULT_T result, const DAS_ACTION_ARG_T& entry, bool foreground);
    size_t entriesMarkedIn(const DAS_TABLE_LIST_T& list) const;
    // The read of every table: under way (a part of it read, more to come); the tables it covers;
    // whether the run of entries in flight, if any, reaches the end of table `last`.
    bool allTablesUnderWay() const { return mAllTablesNext != 0 || mAllTablesEntry != 0; }
    size_t allTablesCount(const DasDataNode* node) const;
    bool allTablesRunEndsTable(const DasDataNode* node, AD_TABLE8_T last) const;
    // For COMMAND results: true when `result` is DATA from a response to the command sent with
    // at least `minimum` payload bytes; otherwise false with `result` saying why.
    bool CheckDasDataHostResultMessage(DAS_RESULT_T* result, const DAS_ACTION_ARG_T* argument,
                                       uint16_t minimum) const;

    // ---- Trace, scope data and the frame log (DasDataHostTrace.cpp) --------------------------------
    bool RequestTraceSet();
    bool RequestScopeDataCheck();
    void RawMessageRx(uint8_t link, const uint8_t* frame, uint16_t size);
    DAS_RESULT_T RequestScopeAverage(uint8_t field);
    DAS_RESULT_T GetScopeAverage(DAS_VALUE16_AVERAGE_T* out);
    // Minimum, maximum, rounded average (and times 16), the averages of the first and last 64
    // samples, over at most 65535 samples; Result DATA. Sums are kept in 64 bits.
    static void ComputeScopeAverage(const std::vector<uint16_t>& samples, DAS_VALUE16_AVERAGE_T& average);
    // The frame-log line of one frame (header + `size` payload bytes); a null frame is a time-out.
    // Empty for broadcasts while the broadcast log is off.
    static void PrintMessage(CxString& text, uint8_t link, const uint8_t* frame, uint16_t size);

    // A full host reset first (both reset bits set), under the event-level guard.
    void SignalEvent(uint8_t event, uint16_t value);
    // Hands an event of this host's node to the facade (SignalDasEvent), with its trace-log line.
    void Broadcast(uint8_t event, uint16_t value);

    // Flag words; every change under sMutex (skipped when the lock fails).
    bool IsRequested(DAS_HOST_FLAGS_T flags) const { return (mRequestFlags & flags) != 0; }
    void SetRequest(DAS_HOST_FLAGS_T flags);
    void ClearRequest(DAS_HOST_FLAGS_T flags);
    void ToggleRequest(DAS_HOST_FLAGS_T flags);
    bool IsActive(DAS_HOST_FLAGS_T flags) const { return (mActiveFlags & flags) != 0; }
    void SetActive(DAS_HOST_FLAGS_T flags);
    void ClearActive(DAS_HOST_FLAGS_T flags);
    void ToggleActive(DAS_HOST_FLAGS_T flags);
    bool IsDelayed(DAS_HOST_FLAGS_T flags) const { return (mDelayedFlags & flags) != 0; }
    void SetDelayed(DAS_HOST_FLAGS_T flags);
    void ClearDelayed(DAS_HOST_FLAGS_T flags);
    void ToggleDelayed(DAS_HOST_FLAGS_T flags);
    bool StatusIsSet(DAS_HOST_STATUS_FLAGS_T flags) const { return (mStatusFlags & flags) != 0; }
    void SetStatus(DAS_HOST_STATUS_FLAGS_T flags);
    void ClearStatus(DAS_HOST_STATUS_FLAGS_T flags);
    void ToggleStatus(DAS_HOST_STATUS_FLAGS_T flags);
    DAS_HOST_FLAGS_T GetRequestFlags() const { return mRequestFlags; }
    DAS_HOST_FLAGS_T GetActiveFlags() const { return mActiveFlags; }
    DAS_HOST_FLAGS_T GetDelayedFlags() const { return mDelayedFlags; }
    DAS_HOST_STATUS_FLAGS_T GetStatusFlags() const { return mStatusFlags; }

    bool AnyActionIsQueued() const { return !mActionQueue.empty(); }
    DAS_ACTION_T GetActionInProcess() const { return mActionQueued; }
    // Requests waiting: some of the low 16 request bits set while none of them is held.
    bool HostRequestsAreWaiting() const {
        return (mRequestFlags & 0xFFFF) != 0 && (mDelayedFlags & 0xFFFF) == 0;
    }
    bool AnyHostActionIsBusy() const {
        return mActionQueued != 0 || HostRequestsAreWaiting() || (mActiveFlags & 0x1FFFF) != 0;
    }
    bool IsBusy() const { return (mStatusFlags & 0x07C0) != 0; }
    bool AnyLoaderIsBusy() const { return (mStatusFlags & DAS_HOST_STATUS_LOADER_BUSY) != 0; }
    // A load of the node's own software (assembly, firmware, library), which the status waits
    // for. The components' own state machine loads nothing: the status is read beside it.
    bool NodeLoadIsBusy() const {
        return (mStatusFlags & (DAS_HOST_STATUS_ASSEMBLY_BUSY | DAS_HOST_STATUS_FIRMWARE_BUSY |
                                DAS_HOST_STATUS_LIBRARY_BUSY)) != 0;
    }
    bool AssemblyIsBusy() const { return StatusIsSet(DAS_HOST_STATUS_ASSEMBLY_BUSY); }
    bool FirmwareIsBusy() const { return StatusIsSet(DAS_HOST_STATUS_FIRMWARE_BUSY); }
    bool LibraryIsBusy() const { return StatusIsSet(DAS_HOST_STATUS_LIBRARY_BUSY); }
    bool ExternalHostActionIsBusy() const { return StatusIsSet(DAS_HOST_STATUS_EXTERNAL_BUSY); }
    void SetAssemblyBusy(bool busy) { changeStatus(DAS_HOST_STATUS_ASSEMBLY_BUSY, busy); }
    void SetFirmwareBusy(bool busy) { changeStatus(DAS_HOST_STATUS_FIRMWARE_BUSY, busy); }
    void SetLibraryBusy(bool busy) { changeStatus(DAS_HOST_STATUS_LIBRARY_BUSY, busy); }
    void SetExternalHostActionBusy(bool busy) { changeStatus(DAS_HOST_STATUS_EXTERNAL_BUSY, busy); }
    bool AnyActionIsBusy() const { return IsBusy() || AnyActionIsQueued() || AnyHostActionIsBusy(); }
    bool AnyTableRefreshIsPending() const { return ((mRequestFlags | mActiveFlags) & 0xFF80) != 0; }
    // Keeps DAS_HOST_STATUS_BUSY equal to `busy`; a change goes to the engine's frame-wait hook.
    void SetBusy(bool busy);

    // ---- Status setters; each change counts as a status change.
    void SetActiveModeID(symbol16_t id);
    void SetPresetGroupID(symbol16_t id);
    void SetProgramGroupID(symbol16_t id);
    void SetPresetProcessID(symbol16_t id);
    void SetPresetSequenceID(symbol16_t id);
    void SetActiveMemorySlot(uint16_t slot);
    void SetMemoryProgramSlot(uint16_t slot);
    void SetActiveProgramSlot(uint16_t slot);
    void SetActiveProgramPage(uint16_t page);
    void SetValidMemorySlots(uint16_t count);
    void SetValidProgramSlots(uint16_t count);

    // ---- Options and counters.
    AN_LS_ID_T GetLinkSystemID() const { return mLinkSystemID; }
    uint16_t GetStatusInterval() const { return mStatusInterval1ms; }
    void SetStatusInterval(uint16_t interval1ms) { mStatusInterval1ms = interval1ms; }
    bool PrioritizeStatusRefreshIsEnabled() const { return mPrioritizeStatusRefresh; }
    void SetPrioritizeStatusRefresh(bool on) { mPrioritizeStatusRefresh = on; }
    bool ActiveTableRefreshHoldIsEnabled() const { return mActiveTableRefreshHold; }
    void SetActiveTableRefreshHold(bool on) { mActiveTableRefreshHold = on; }
    // While a weld is followed, its samples come from the table of refresh priority (the time
    // table), read at the status interval. The reads of other tables (every table, marked
    // entries, slot tables) wait until the weld ends: on a lossy link a part of them can hold the
    // link for half a second between two samples, and a weld of a second can go unseen.
    void SetTableReadsHeld(bool held);
    uint16_t GetDisplayChangeCounter() const { return mLastDisplayChangeCounter; }
    uint32_t GetStatusRefreshCounter() const { return mStatusRefreshCounter; }
    const DAS_DATA_STATUS_T& GetActiveStatus() const { return mActiveStatus; }
    symbol16_t GetActiveModeID() const { return mActiveStatus.ModeID; }
    symbol16_t GetPresetGroupID() const { return mActiveStatus.PresetGroupID; }
    symbol16_t GetPresetProcessID() const { return mActiveStatus.PresetProcessID; }
    symbol16_t GetPresetSequenceID() const { return mActiveStatus.PresetSequenceID; }
    symbol16_t GetProgramGroupID() const { return mActiveStatus.ProgramGroupID; }
    uint16_t GetActiveMemorySlot() const { return mActiveStatus.ActiveMemorySlot; }
    uint16_t GetMemoryProgramSlot() const { return mActiveStatus.MemoryProgramSlot; }
    uint16_t GetActiveProgramSlot() const { return mActiveStatus.ActiveProgramSlot; }
    uint16_t GetActiveProgramPage() const { return mActiveStatus.ActiveProgramPage; }
    uint16_t GetValidMemorySlots() const { return mActiveStatus.ValidMemorySlots; }
    uint16_t GetValidProgramSlots() const { return mActiveStatus.ValidProgramSlots; }
    uint16_t GetStandardProgramSlots() const { return mActiveStatus.StandardProgramSlots; }
    uint16_t GetActiveResetCount() const { return mActiveStatus.ResetCount; }
    uint16_t GetMemoryVirtualSlot() const { return mActiveStatus.MemoryVirtualSlot; }
    uint16_t GetProgramPageMode() const { return mActiveStatus.ProgramPageMode; }
    const CxString& GetDisplayText() const { return mLastMenuDisplayText; }
    void SetDisplayText(const CxString& text) { mLastMenuDisplayText = text; }
    uint16_t GetConfigurationChangeCounter() const { return mConfigCounter; }
    void SignalConfigurationChange() { mConfigCounter++; }
    bool ConfigurationEventIsPending() const { return mConfigCounter != mLastConfigCounter; }
    uint16_t GetStatusChangeCounter() const { return mStatusCounter; }
    void SignalStatusChange() { mStatusCounter++; }
    bool StatusEventIsPending() const { return mStatusCounter != mLastStatusCounter; }
    void SignalProgramChange() { mProgramCounter++; }
    size_t GetActionQueueSize() const { return mActionQueue.size(); }
    uint16_t GetLastTraceSamples() const { return mLastTraceSamples; }
    uint32_t GetTraceSamplePeriod1ns() const { return mLastTraceSamplePeriod1ns; }
    uint8_t GetTraceSources() const { return mLastTraceSources; }
    uint16_t GetTraceMaxSamples() const { return mLastTraceMaxSamples; }
    uint32_t GetTraceSampleSetCounter() const { return mTraceSampleSetCounter; }
    size_t GetScopeDataSize() const { return mScopeData.size(); }

    static DasMutex sMutex;

  private:
    void changeStatus(DAS_HOST_STATUS_FLAGS_T flags, bool set);
    DasDataNode* openNode() const;
    void logFrame(const char* prefix, const char* text) const;
    void logResult(const char* prefix, DAS_RESULT_T result) const;
    void logStepFailure(const char* prefix, DAS_RESULT_T result) const;
    // The host's own action from mArgBuffer: queued (its bit active) or refused.
    DAS_RESULT_T requestOwn(DAS_ACTION_T action, DAS_HOST_FLAGS_T bit);
    // A COMMAND in mArgBuffer to the node: header and payload size.
    void buildOwnCommand(uint8_t command, uint16_t paySize);
    void goOffline();
    DAS_RESULT_T goOnline();
    bool readPartNumber();
    bool readConfiguration();
    bool requestReset(DAS_HOST_FLAGS_T bit);
    bool requestSyncStorageCheck();
    bool requestMenuDisplayRefresh();
    bool requestStatusCheck();
    bool requestRefreshTablesCheck();
    void runHostChecks(uint32_t now);
    void signalConfigurationEvent();
    void signalChangeEvents();
    void writeEventLog();
    // Sources 3 and 4 and the trigger back to "none", as an older node (two sources) has them.
    void ResetTraceExtraSources();
    bool entryRefresh(AD_TABLE8_T table, uint16_t slot);
    // Entry refreshes of the slots that became valid; false when none could be asked for.
    bool newSlotsRefresh(AD_TABLE8_T table, uint32_t validBefore, uint32_t validNow);
    void checkCommandResult(symbol16_t actionId, const DAS_ACTION_ARG_T& entry);
    void checkStatusResult();
    void logStatusTime();
    void processTraceSetResult(DAS_RESULT_T result);
    void processScopeDataResult(DAS_RESULT_T result);

    void changeFlags(uint32_t& word, uint32_t set, uint32_t clear);

    uint32_t mEventLevel = 0;
    uint32_t mLastStatusTime1ms = 0;
    uint32_t mLastTimerTick1ms = 0;
    uint32_t mDelayedTicksLeft = 0;
    uint32_t mLastTraceSamplePeriod1ns = 0;
    bool mPrioritizeStatusRefresh = false;
    bool mActiveTableRefreshHold = false;
    bool mTableReadsHeld = false;
    bool mManualRefreshRequest = false;
    uint32_t mLastRefreshRequestCounter = 0;
    uint32_t mRefreshRequestCounter = 0;
    uint32_t mStatusRefreshCounter = 0;
    uint32_t mLastScopeDataTime = 0;
    uint32_t mTraceSampleSetCounter = 0;
    uint16_t mLastDasFlags = 0;
    DAS_HOST_FLAGS_T mRequestFlags = 0;
    DAS_HOST_FLAGS_T mActiveFlags = 0;
    DAS_HOST_FLAGS_T mDelayedFlags = 0;
    DAS_HOST_STATUS_FLAGS_T mStatusFlags = 0;
    uint32_t mActionSerial = 0;
    uint32_t mBufferedActionSerial = 0;
    AN_LS_ID_T mLinkSystemID = kDasLinkSystemIdNone;
    DAS_ACTION_T mActionQueued = 0;
    DAS_RESULT_T mBufferedResult = 0;
    uint16_t mConfigCounter = 0;
    uint16_t mLastConfigCounter = 0;
    uint16_t mStatusInterval1ms = 1000;
    uint16_t mStatusCounter = 0;
    uint16_t mLastStatusCounter = 0;
    uint16_t mStatusChangeFlags = 0;
    uint16_t mProgramCounter = 0;
    uint16_t mLastProgramCounter = 0;
    uint16_t mLastTraceSamples = 0;
    uint16_t mLastTraceScale1us = 0;
    uint16_t mLastTraceMaxSamples = 0;
    uint16_t mLastDisplayChangeCounter = 0xFFFF;
    uint16_t mLastTraceTriggerLevel = 0;
    uint16_t mLastTraceTriggerTime = 0;
    uint8_t mLastTraceSources = 0;
    uint8_t mLastTraceSource1 = 255;
    uint8_t mLastTraceSource2 = 255;
    uint8_t mLastTraceSource3 = 255;
    uint8_t mLastTraceSource4 = 255;
    uint8_t mLastTraceTriggerSource = 255;
    uint8_t mLastTraceTriggerMode = 0;
    uint8_t mLastTraceTriggerDelay = 128;
    uint8_t mLastTraceTriggerReserved = 0;
    uint8_t mLastNetworkNodeCount = 0;
    // The next table of an unfinished read of every table: that read goes in parts, with the
    // status and the entry refreshes between them, and a part cut short by a failed node is read
    // again from here. 0 when none is under way.
    uint8_t mAllTablesNext = 0;
    // A table too long for one part is read in runs of entries: the next entry of that table,
    // and the end of the run in flight (0 when the part in flight holds whole tables).
    uint16_t mAllTablesEntry = 0;
    uint16_t mAllTablesRunEnd = 0;
    // Marked entries of a read of marked entries too long for one part, as its part in flight
    // began: it goes in parts, with the status between them. 0 when the read in flight holds all.
    size_t mEntriesPartMarked = 0;
    DAS_DATA_STATUS_T mActiveStatus{};
    DAS_DATA_STATUS_T mNextStatus{};
    DAS_ACTION_ARG_T mArgBuffer{};
    DAS_ACTION_ARG_T mBufferedResultData{};
    DAS_ACTION_QUEUE_T mActionQueue;
    DAS_VALUE16_AVERAGE_T mScopeAverage{};
    std::vector<uint16_t> mScopeData;
    CxString mLastMainDisplayText;
    CxString mLastMenuDisplayText;
    // The last status result was not taken, and its re-read is due at once.
    bool mStatusDropped = false;
    // The information stale since the last status result; its status was read again at once.
    bool mInformationStale = false;
    // A status leaving the active state was held back once since the active state was taken.
    bool mStatusHoldSpent = false;
};

}  // namespace DasApi

// Plain entry points over the host of the node `linkSystemId` (no caller in the system).
void ResetDasDataHost(AN_LS_ID_T linkSystemId, bool request);
DAS_RESULT_T GetDasDataHostResult(AN_LS_ID_T linkSystemId, DAS_ACTION_ARG_T* argument);
bool DasDataHostIsProcessing(AN_LS_ID_T linkSystemId);
DAS_RESULT_T RequestDasDataHostAction(AN_LS_ID_T linkSystemId, DAS_ACTION_T action,
                                      DAS_ACTION_ARG_T* argument);
bool UpdateDasDataHost(AN_LS_ID_T linkSystemId, uint16_t* status);
// The engine's raw-frame hook: a response frame goes to the host of the open node that sent it.
void DasDataHostRawMessageRx(uint8_t link, const uint8_t* frame, uint16_t size);
