#pragma once
// The node's event log (64 entries, at most 63 held, oldest dropped) and fault log (64 entries,
// newest first). On the UpdateMain thread only.

#include <cstdint>

#include "MainSystem/AdSysTypes.h"

constexpr uint16_t MAIN_EVENT_LOG_SIZE = 64;

enum : uint16_t {
    ADS_EVENT_RESET = 2305,
    ADS_EVENT_MODE = 2307,
    ADS_EVENT_CPU_ERROR = 2314,
    ADS_EVENT_TIME_SET = 2315,
    ADS_EVENT_TIME_RESET = 2316,
    ADS_EVENT_POWER_DOWN = 2317,
};

extern AD_SYS_EVENT_LOG_ENTRY_T MainEventFaultBlock[MAIN_EVENT_LOG_SIZE];

void InitializeMainEvent(void);
// Stamps the entry with the node time (up-time before the clock is valid), keeps faults in the
// fault log too, and pushes it. Returns true.
bool LogMainEvent(uint16_t eventId, int16_t extendedCode, uint16_t unitId, uint32_t value);
void PushMainEvent(const AD_SYS_EVENT_LOG_ENTRY_T* entry);
bool PeekMainEvent(AD_SYS_EVENT_LOG_ENTRY_T* entry);
bool PopMainEvent(AD_SYS_EVENT_LOG_ENTRY_T* entry);
bool GetMainEventFault(uint8_t index, AD_SYS_EVENT_LOG_ENTRY_T* entry);
void ClearAllMainEventFaults(void);
uint16_t GetMainEventLogCount(void);
uint16_t GetMainEventFaultCount(void);
bool MainEventLogIsFull(void);
bool MainEventLogIsEmpty(void);
void UpdateMainEventFaultTime(void);
