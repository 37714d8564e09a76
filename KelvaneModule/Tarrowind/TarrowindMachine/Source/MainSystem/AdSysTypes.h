#pragma once
// Node records in the byte order of node responses, shared by the node runtime and the
// data-access host: the node time and an event-log entry. Kept in memory as plain fields; every
// reader and writer of the wire form goes field by field through ByteOrder.h. Also the node error
// codes that error responses carry.

#include <cstdint>

// Minutes since 2000-01-01 00:00 UTC, milliseconds within the minute, zone offset in minutes.
typedef struct {
    uint32_t CountMinutes;
    uint16_t Milliseconds;
    int16_t ZoneOffset;
} AD_TIME_T;

typedef struct {
    uint32_t CountMinutes;
    uint16_t Milliseconds;
    uint16_t EventID;       // symbol
    uint16_t ExtendedCode;  // read as signed
    uint16_t UnitID;        // symbol
    uint32_t Value;
} AD_SYS_EVENT_LOG_ENTRY_T;

// A node's error codes, carried by error responses {command, code, value}.
enum : uint8_t {
    AD_SYS_ERROR_NONE = 0,
    AD_SYS_ERROR_COMMAND = 1,
    AD_SYS_ERROR_PAYLOAD = 2,
    AD_SYS_ERROR_VALUE = 3,
    AD_SYS_ERROR_END = 4,
    AD_SYS_ERROR_INTERNAL = 5,
    AD_SYS_ERROR_BUSY = 6,
    AD_SYS_ERROR_READ_ONLY = 7,
    AD_SYS_ERROR_ACCESS = 8,
    AD_SYS_ERROR_STORAGE = 9,
    AD_SYS_ERROR_ACTIVE = 10,
    AD_SYS_ERROR_INACTIVE = 11,
    AD_SYS_ERROR_PROCESS = 12,
    AD_SYS_ERROR_PROGRAM = 13,
    AD_SYS_ERROR_MEMORY = 14,
    AD_SYS_ERROR_TOKEN = 15,
    AD_SYS_ERROR_SYMBOL = 16,
    AD_SYS_ERROR_UNIT = 17,
    AD_SYS_ERROR_ENTRY = 18,
    AD_SYS_ERROR_FIELD = 19,
    AD_SYS_ERROR_TABLE = 20,
    AD_SYS_ERROR_CONFIGURATION = 21,
    AD_SYS_ERROR_WRITE_ONLY = 22,
    AD_SYS_ERROR_INITIALIZED = 23,
    AD_SYS_ERROR_MODE = 24,
    AD_SYS_ERROR_ACTION = 25,
    AD_SYS_ERROR_REQUEST = 26,
    AD_SYS_ERROR_OTHER = 27,
    AD_SYS_ERROR_MODIFIED = 28,
    AD_SYS_ERROR_TIMEOUT = 29,
    AD_SYS_ERROR_MEDIA = 30,
    AD_SYS_ERROR_FILE = 31,
    AD_SYS_ERROR_DATA = 32,
    AD_SYS_ERROR_SIZE = 33,
    AD_SYS_ERROR_OFFSET = 34,
    AD_SYS_ERROR_SEQUENCE = 35,
    AUX_DATA_SYSTEM_ERRORS = 36,
};
