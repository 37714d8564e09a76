#pragma once
// Node records in the byte order of node responses, shared by the node runtime and the
// data-access host: the node time and an event-log entry. Kept in memory as plain fields; every
// reader and writer of the wire form goes field by field through ByteOrder.h.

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
