#pragma once
// The node's mode state machine, its health blink pattern and its fault identity. On the
// UpdateMain thread only.

#include <cstdint>

typedef enum : uint8_t {
    MAIN_MODE_RESET = 0,
    MAIN_MODE_STARTUP = 1,
    MAIN_MODE_SYSTEM = 2,
    MAIN_MODE_DISABLED = 3,
    MAIN_MODE_SETUP = 4,
    MAIN_MODE_READY = 5,
    MAIN_MODE_RUN = 6,
    MAIN_MODE_STANDBY = 7,
    MAIN_MODE_FAULT = 8,
    MAIN_MODE_SERVICE = 9,
    MAIN_MODE_UPDATE = 10,
    MAIN_MODE_POWERDOWN = 11,
    MAIN_MODE_SHUTDOWN = 12,
    MAIN_MODE_RECOVERY = 13,
} MAIN_MODE_ENUM;

enum : uint16_t {
    ADS_LIST_MODE = 1041,
    ADS_MODE_RESET = 4098,
    ADS_FAULT_NONE = 2560,
    ADS_FAULT_FIRST = 2561,
};

enum : uint8_t { MAIN_MODE_FLAG_HEALTH = 0x01 };

void InitializeMainMode(void);
void UpdateMainMode(void);
void PeriodicMainModeTask(uint16_t elapsed1ms);
MAIN_MODE_ENUM GetMainModeIndex(void);
uint16_t GetMainModeID(void);
bool MainModeFaultIsActive(void);
uint16_t GetMainModeFaultCode(void);
uint32_t GetMainModeActiveFaults(void);
bool IsMainModeFaultServiceRequested(void);
void SetMainModeFault(uint16_t code, uint32_t activeFaults, bool service);
// The fault symbol of a code (0: of the current fault; 2560 when there is none).
uint16_t GetMainModeFaultID(uint16_t code);
// Accepts only MAIN_MODE_SHUTDOWN.
bool RequestMainMode(MAIN_MODE_ENUM index);
// The health indication: whether it is in its on phase, and the current pattern.
bool MainModeHealthIsOn(void);
void GetMainModeHealth(uint16_t* on1ms, uint16_t* off1ms, uint16_t* blinks);
