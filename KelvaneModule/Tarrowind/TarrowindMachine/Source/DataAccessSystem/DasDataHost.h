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

    // A full host reset first (both reset bits set), under the event-level guard.
    void SignalEvent(uint8_t event, uint16_t value);
    // Hands an event of this host's node to the facade (SignalDasEvent).
    void Broadcast(uint8_t event, uint16_t value);

    // Flag words; every change under sMutex (skipped when the lock fails).
    bool IsRequested(DAS_HOST_FLAGS_T flags) const { return (mRequestFlags & flags) != 0; }
    void SetRequest(DAS_HOST_FLAGS_T flags);
    void ClearRequest(DAS_HOST_FLAGS_T flags);
    bool IsActive(DAS_HOST_FLAGS_T flags) const { return (mActiveFlags & flags) != 0; }
    void SetActive(DAS_HOST_FLAGS_T flags);
    void ClearActive(DAS_HOST_FLAGS_T flags);
    bool IsDelayed(DAS_HOST_FLAGS_T flags) const { return (mDelayedFlags & flags) != 0; }
    void SetDelayed(DAS_HOST_FLAGS_T flags);
    void ClearDelayed(DAS_HOST_FLAGS_T flags);
    bool StatusIsSet(DAS_HOST_STATUS_FLAGS_T flags) const { return (mStatusFlags & flags) != 0; }
    void SetStatus(DAS_HOST_STATUS_FLAGS_T flags);
    void ClearStatus(DAS_HOST_STATUS_FLAGS_T flags);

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
    AN_LS_ID_T GetLinkSystemID() const { return mLinkSystemID; }
    uint16_t GetStatusInterval() const { return mStatusInterval1ms; }
    void SetStatusInterval(uint16_t interval1ms) { mStatusInterval1ms = interval1ms; }
    const DAS_DATA_STATUS_T& GetActiveStatus() const { return mActiveStatus; }
    size_t GetActionQueueSize() const { return mActionQueue.size(); }

    static DasMutex sMutex;

  private:
    void changeFlags(uint32_t& word, uint32_t set, uint32_t clear);

    uint32_t mEventLevel = 0;
    uint32_t mLastStatusTime1ms = 0;
    uint32_t mLastTimerTick1ms = 0;
    uint32_t mDelayedTicksLeft = 0;
    uint32_t mLastTraceSamplePeriod1ns = 0;
    bool mPrioritizeStatusRefresh = false;
    bool mActiveTableRefreshHold = false;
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
    DAS_DATA_STATUS_T mActiveStatus{};
    DAS_DATA_STATUS_T mNextStatus{};
    DAS_ACTION_ARG_T mArgBuffer{};
    DAS_ACTION_ARG_T mBufferedResultData{};
    DAS_ACTION_QUEUE_T mActionQueue;
    DAS_VALUE16_AVERAGE_T mScopeAverage{};
    std::vector<uint16_t> mScopeData;
    CxString mLastMainDisplayText;
    CxString mLastMenuDisplayText;
};

}  // namespace DasApi
