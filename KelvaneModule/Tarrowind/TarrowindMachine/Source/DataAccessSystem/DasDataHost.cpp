#include "DataAccessSystem/DasDataHost.h"

#include <cstring>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasText.h"

namespace DasApi {

DasMutex DasDataHost::sMutex;

DasDataHost::DasDataHost() { Clear(kDasLinkSystemIdNone); }

DasDataHost::~DasDataHost() { Clear(kDasLinkSystemIdNone); }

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
    mLastTraceSource3 = 255;
    mLastTraceSource4 = 255;
    mLastTraceTriggerSource = 255;
    mLastTraceTriggerMode = 0;
    mLastTraceTriggerDelay = 128;
    mLastTraceTriggerReserved = 0;
    mLastTraceTriggerLevel = 0;
    mLastTraceTriggerTime = 0;
}

void DasDataHost::SignalEvent(uint8_t /*event*/, uint16_t /*value*/) {
    {
        DasMutexGuard lock(sMutex);
        if (!lock.Locked() || mEventLevel != 0) return;
        mEventLevel = 1;
    }
    if ((mStatusFlags & (DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM)) ==
        (DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM)) {
        Clear(mLinkSystemID);
    }
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mEventLevel = 0;
}

void DasDataHost::Broadcast(uint8_t event, uint16_t value) {
    CxString line;
    switch (event) {
        case DAS_EVENT_ID_TICK:
        case DAS_EVENT_ID_TABLE_DATA_BG:
        case DAS_EVENT_ID_LIFE_COUNTER:
        case DAS_EVENT_ID_ACTION:  // its line names the queued action: the action queue's to write
            break;
        case DAS_EVENT_ID_STATUS:
            if ((value & 0x1) != 0) DasData::APrint(line, "Status: 0x%X", unsigned{value});
            break;
        default:
            DasData::APrint(line, "Event: \"%s\" %u, %u", GetDasEventText(event), unsigned{event},
                            unsigned{value});
            break;
    }
    if (!line.empty()) DasData::sInstance.LogText(kDasLinkSystemIdNone, DAS_LOG_TRACE, line);
    SignalDasEvent(mLinkSystemID, event, value);
}

void DasDataHost::changeFlags(uint32_t& word, uint32_t set, uint32_t clear) {
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    word = (word | set) & ~clear;
}

void DasDataHost::SetRequest(DAS_HOST_FLAGS_T flags) {
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    mRequestFlags |= flags;
    // A foreground entry refresh absorbs a background one.
    if ((mRequestFlags & DAS_HOST_TABLE_ENTRIES) && (mRequestFlags & DAS_HOST_TABLE_ENTRIES_BG)) {
        mRequestFlags &= ~DAS_HOST_TABLE_ENTRIES_BG;
    }
}
void DasDataHost::ClearRequest(DAS_HOST_FLAGS_T flags) { changeFlags(mRequestFlags, 0, flags); }
void DasDataHost::SetActive(DAS_HOST_FLAGS_T flags) { changeFlags(mActiveFlags, flags, 0); }
void DasDataHost::ClearActive(DAS_HOST_FLAGS_T flags) { changeFlags(mActiveFlags, 0, flags); }
void DasDataHost::SetDelayed(DAS_HOST_FLAGS_T flags) { changeFlags(mDelayedFlags, flags, 0); }
void DasDataHost::ClearDelayed(DAS_HOST_FLAGS_T flags) { changeFlags(mDelayedFlags, 0, flags); }
void DasDataHost::SetStatus(DAS_HOST_STATUS_FLAGS_T flags) { changeFlags(mStatusFlags, flags, 0); }
void DasDataHost::ClearStatus(DAS_HOST_STATUS_FLAGS_T flags) { changeFlags(mStatusFlags, 0, flags); }

}  // namespace DasApi
