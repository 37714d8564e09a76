/*
 * Keeps events in a ring that is read from its tail and, for faults, a second copy in an array
 * whose newest entry sits at index 0. LogMainEvent stamps an entry, copies it to the fault array
 * when it counts as a fault, and hands it to PushMainEvent for the ring. PeekMainEvent reads the
 * ring's oldest entry and PopMainEvent also removes it. The two counters are running 16-bit counts
 * that wrap; they do not tell how many entries are held.
 */
#include "MainSystem/MainEvent.h"

#include <cstring>

#include "Hardware/Rtc.h"
#include "MainSystem/MainStatus.h"

AD_SYS_EVENT_LOG_ENTRY_T MainEventFaultBlock[MAIN_EVENT_LOG_SIZE];

namespace {

struct {
    uint16_t EventLogHead;
    uint16_t EventLogTail;
    uint16_t EventCounter;
    uint16_t FaultCounter;
    AD_SYS_EVENT_LOG_ENTRY_T EventLog[MAIN_EVENT_LOG_SIZE];
} MainEventData;

uint16_t next(uint16_t index) { return static_cast<uint16_t>((index + 1) % MAIN_EVENT_LOG_SIZE); }

}  // namespace

void InitializeMainEvent(void) {
    std::memset(&MainEventData, 0, sizeof(MainEventData));
    std::memset(MainEventFaultBlock, 0, sizeof(MainEventFaultBlock));
}

bool LogMainEvent(uint16_t eventId, int16_t extendedCode, uint16_t unitId, uint32_t value) {
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    uint16_t milliseconds = 0;
    uint32_t minutes = GetMainTime(&milliseconds);
    // Before the clock is valid, the up-time is split the same way: 125000 ms gives minute 2 and
    // 5000 ms.
    if (minutes < RTC_VALID_MINUTES) {
        minutes = MainStatusData.UpCounter1ms / 60000;
        milliseconds = static_cast<uint16_t>(MainStatusData.UpCounter1ms % 60000);
    }
    entry.CountMinutes = minutes;
    entry.Milliseconds = milliseconds;
    entry.EventID = eventId;
    entry.ExtendedCode = static_cast<uint16_t>(extendedCode);
    entry.UnitID = unitId;
    entry.Value = value;
    // A positive extended code makes any event a fault, as do the IDs 2314 to 2317. A mode change
    // (2307, code 0) goes to the ring alone.
    if (extendedCode >= 1 || (eventId >= ADS_EVENT_CPU_ERROR && eventId <= ADS_EVENT_POWER_DOWN)) {
        // The ranges overlap, so this must be memmove; the oldest fault falls off the end.
        std::memmove(MainEventFaultBlock + 1, MainEventFaultBlock,
                     sizeof(AD_SYS_EVENT_LOG_ENTRY_T) * (MAIN_EVENT_LOG_SIZE - 1));
        MainEventFaultBlock[0] = entry;
        MainEventData.FaultCounter++;
    }
    PushMainEvent(&entry);
    return true;
}

void PushMainEvent(const AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    if (entry == nullptr) {
        return;
    }
    // One slot stays free so that equal indices can mean empty. With head 63 and tail 0 the ring
    // is full: the tail moves to 1, slot 63 is written and the head becomes 0.
    if (MainEventLogIsFull()) {
        MainEventData.EventLogTail = next(MainEventData.EventLogTail);
    }
    MainEventData.EventLog[MainEventData.EventLogHead] = *entry;
    MainEventData.EventLogHead = next(MainEventData.EventLogHead);
    MainEventData.EventCounter++;
}

bool PeekMainEvent(AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    if (MainEventLogIsEmpty()) {
        return false;
    }
    if (entry != nullptr) {
        *entry = MainEventData.EventLog[MainEventData.EventLogTail];
    }
    return true;
}

bool PopMainEvent(AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    if (!PeekMainEvent(entry)) {
        return false;
    }
    MainEventData.EventLogTail = next(MainEventData.EventLogTail);
    return true;
}

bool GetMainEventFault(uint8_t index, AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    // Event ID 0, as left by the memset, marks an unused slot.
    if (index >= MAIN_EVENT_LOG_SIZE || MainEventFaultBlock[index].EventID == 0) {
        return false;
    }
    if (entry != nullptr) {
        *entry = MainEventFaultBlock[index];
    }
    return true;
}

void ClearAllMainEventFaults(void) {
    std::memset(MainEventFaultBlock, 0, sizeof(MainEventFaultBlock));
    MainEventData.FaultCounter++;
}

uint16_t GetMainEventLogCount(void) { return MainEventData.EventCounter; }
uint16_t GetMainEventFaultCount(void) { return MainEventData.FaultCounter; }
bool MainEventLogIsFull(void) { return next(MainEventData.EventLogHead) == MainEventData.EventLogTail; }
bool MainEventLogIsEmpty(void) { return MainEventData.EventLogHead == MainEventData.EventLogTail; }
void UpdateMainEventFaultTime(void) {}
