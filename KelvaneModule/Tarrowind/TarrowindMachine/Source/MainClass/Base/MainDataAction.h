#pragma once
// The actions other nodes ask the node to carry out (the command server's ACTION command). Each
// runs at once; its result is an AD_SYS_ERROR_ENUM value, 0 for success.

#include <cstdint>

enum : uint16_t {
    ADS_ACT_NONE = 5376,
    ADS_ACT_SYNC = 5377,
    ADS_ACT_SET_ACCESS_MODE = 5378,
    ADS_ACT_RESET_LIFE = 5379,
    ADS_ACT_RESET_FAULT = 5380,
    ADS_ACT_SET_TOKEN = 5381,
    ADS_ACT_SET_SYMBOL = 5382,
    ADS_ACT_RESET_SYSTEM = 5424,
    ADS_ACT_RESET_ALL = 5629,
    ADS_ACT_START_BOOT_LOADER = 5630,
};

enum : uint16_t {
    ADS_ACCESS_SERVICE = 449,
    ADS_ACCESS_INFORMATION = 452,
    ADS_ACCESS_TIME = 456,
    ADS_ACCESS_LIFE = 457,
    ADS_ACCESS_FAULT = 458,
    ADS_ACCESS_BOOT_LOADER = 510,
    ADS_ACCESS_MAX = 511,
};

// Stores 1 (done) into the task result when given and returns the action's result.
uint8_t RunMainDataAction(uint32_t* taskResult, uint16_t action, uint16_t argument1, uint32_t argument2,
                          uint8_t requester);
