#pragma once
// The node stack's one source of time, replaceable by tests. Production reads CLOCK_MONOTONIC
// and CLOCK_REALTIME and sleeps with nanosleep; a test installs its own record (a fake clock
// that it advances, and that advances itself on every sleep).
//
// Not thread safe: install before the node runs, on the thread that drives it.

#include <cstdint>

typedef struct {
    // Microseconds of a monotonic clock as a wrapping 32-bit value; 0 when it cannot be read.
    uint32_t (*Ticks1us)(void* context);
    // Pauses the caller for about one millisecond.
    void (*Sleep1ms)(void* context);
    // Wall-clock time in microseconds since 1970-01-01 UTC.
    int64_t (*SystemTime1us)(void* context);
    // The local zone's offset from UTC in seconds at the given UTC time (east positive).
    int32_t (*ZoneOffsetSeconds)(void* context, int64_t utcSeconds);
    void* Context;
} NODE_CLOCK_T;

// Installs a clock; null restores the system clock. The record must outlive its use.
void SetNodeClock(const NODE_CLOCK_T* clock);
const NODE_CLOCK_T* GetNodeClock(void);
