#pragma once
// The node's status record: elapsed-time accounting that turns the microsecond tally into
// whole-millisecond periodic batches, status and state flags, and the serial number taken from
// the network interface's MAC. On the UpdateMain thread only.

#include <cstdint>

enum : uint16_t {
    MAIN_STATUS_FLAG_ACTIVE = 1u << 0,
    MAIN_STATUS_FLAG_PROCESS = 1u << 1,
    MAIN_STATUS_FLAG_PROCESS_START = 1u << 2,
    MAIN_STATUS_FLAG_PROCESS_STOP = 1u << 3,
    MAIN_STATUS_FLAG_DISABLED = 1u << 4,
    MAIN_STATUS_FLAG_STANDBY = 1u << 5,
    MAIN_STATUS_FLAG_SERVICE = 1u << 6,
    MAIN_STATUS_FLAG_SETUP = 1u << 7,
    MAIN_STATUS_FLAG_UPDATE = 1u << 8,
    MAIN_STATUS_FLAG_SYSTEM_UPDATING = 1u << 9,
    MAIN_STATUS_FLAG_NETWORK_HOLD = 1u << 10,
};

enum : uint16_t {
    MAIN_STATE_FLAG_PERIODIC = 1u << 0,
    MAIN_STATE_FLAG_INITIALIZED = 1u << 1,
    MAIN_STATE_FLAG_DEBOUNCED = 1u << 2,
    MAIN_STATE_FLAG_SELF_TEST = 1u << 3,
    MAIN_STATE_FLAG_SERIAL_NUMBER = 1u << 4,
    MAIN_STATE_FLAG_CPU_ERROR = 1u << 5,
};

constexpr uint32_t MAIN_MAGIC_YIELD_READY = 0xBA5ECA11u;
constexpr uint32_t MAIN_MAGIC_YIELD_NESTED = 0xCA11CEA5u;

typedef struct {
    uint32_t MagicYieldValue;
    uint16_t StatusFlags;
    uint16_t StateFlags;
    uint32_t UpdateCounter;
    uint32_t UpCounter1ms;
    uint32_t UpCounter1us;
    uint32_t LastTimerTicks1us;
    uint32_t InitializeTime1us;
    uint16_t ElapsedTime1us;
    uint16_t LastAsyncTask1us;
    uint16_t MaxAsyncTask1us;
    uint16_t LastPeriodicTask1us;
    uint16_t MaxPeriodicTask1us;
    uint16_t SelfTest1ms;
    uint32_t SerialLow;
    uint16_t SerialHigh;
} MAIN_STATUS_DATA_T;

extern MAIN_STATUS_DATA_T MainStatusData;

// false: zero and reset the record; true: mark the initialisation complete.
void InitializeMainStatus(bool done);
void ResetMainStatus(void);
// First thing of every pass: accounts the elapsed time and runs at most one periodic batch.
void UpdateMainStatus(void);
void PeriodicMainStatusTask(uint16_t elapsed1ms);
// The node time in minutes since 2000 (milliseconds within the minute through `milliseconds`).
uint32_t GetMainTime(uint16_t* milliseconds);
// Forgets the node's serial number (the link calls it when the interface's MAC changes).
void ResetMainSerialNumber(void);
void CheckMainSerialNumber(void);

void SetMainStatusFlag(uint16_t flag);
void ClearMainStatusFlag(uint16_t flag);
bool MainStatusFlagIsSet(uint16_t flag);
bool MainStateFlagIsSet(uint16_t flag);
