#pragma once
// The node's thin hardware layer: microsecond tick sources, millisecond accounting, the link's
// life cycle, and stubs for the CPU services the node stack was written against.

#include <cstdint>

typedef struct {
    uint32_t TimerTicks1us;  // the microsecond tally at the last hardware update
} HARDWARE_DATA_T;

extern HARDWARE_DATA_T HardwareData;

// Microseconds of the node clock, wrapping at 32 bits; 0 when the clock cannot be read.
uint32_t GetInstantTimerTicks(void);
// A wrapping 32-bit microsecond tally advanced by the difference between successive readings.
uint32_t GetInstantTimerTicks1us(void);
// Adds `microseconds` to the carried remainder and returns the whole milliseconds to account
// (at most 65535), keeping the rest in `remainder`. Below 2000 µs at most one is returned.
uint16_t GetElapsedMilliseconds(uint32_t* remainder, uint32_t microseconds);

void InitializeHardware(void);
void ConfigureHardware(void);
void StartHardware(void);
void UpdateHardware(void);
void PeriodicHardwareTask(uint16_t elapsed1ms);
void ShutdownHardware(void);
void HardwareInterrupt(void);
void SetBootloaderActive(bool active);
// Nothing to service on this platform; long loops call it where a watchdog would need it.
void ServiceWatchdog(void);

// CPU error codes (CPU_ERROR_CODE_ENUM) and their summary number.
enum : uint32_t {
    CPU_ERROR_CODE_OTHER_PROCESSOR = 0x8000,
    CPU_ERROR_CODE_ISR_BASE = 16384,
    CPU_ERROR_CODE_REG_HARD = 20480,
    CPU_ERROR_CODE_SUMMARY_OFFSET = 40,
    CPU_ERROR_CODE_SUMMARY_MAX = 99,
};
uint32_t GetCpuErrorCode(void);
// Accepts only 0; returns whether the code was taken.
bool SetCpuErrorCode(uint32_t code);
uint8_t GetCpuErrorCodeSummary(uint32_t code);
// Writes an empty text (when given a buffer) and returns null: the platform has no CPU serial.
const char* GetCpuSerialNumber(char* text);
uint32_t GetCpuSerialLow(void);
// No reset is performed; returns 0.
int RequestCpuReset(uint8_t mode);
// 1: power good.
uint8_t GetHardwarePowerStatus(void);
