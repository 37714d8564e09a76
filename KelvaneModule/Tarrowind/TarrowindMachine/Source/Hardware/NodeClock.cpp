/*
 * Supplies the time functions of the node stack through one replaceable record. Callers fetch the
 * record with GetNodeClock and pass its Context back into each function; the system functions
 * ignore it.
 */
#include "Hardware/NodeClock.h"

#include <time.h>

namespace {

uint32_t systemTicks1us(void*) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    // Wraps modulo 2^32 by design: every user takes differences.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000u);
}

void systemSleep1ms(void*) {
    struct timespec pause {
        0, 1000 * 1000
    };
    // A signal can end the pause early; the rest is not slept, so callers must not count on a full
    // millisecond.
    nanosleep(&pause, nullptr);
}

int64_t systemTime1us(void*) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int32_t systemZoneOffset(void*, int64_t utcSeconds) {
    const time_t t = static_cast<time_t>(utcSeconds);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(local.tm_gmtoff);
}

// The initializers are positional and must keep the field order of NODE_CLOCK_T.
const NODE_CLOCK_T kSystemClock = {systemTicks1us, systemSleep1ms, systemTime1us, systemZoneOffset, nullptr};
const NODE_CLOCK_T* gNodeClock = &kSystemClock;

}  // namespace

void SetNodeClock(const NODE_CLOCK_T* clock) { gNodeClock = clock != nullptr ? clock : &kSystemClock; }

const NODE_CLOCK_T* GetNodeClock(void) { return gNodeClock; }
