#include "HalGlobals.h"

std::atomic<uint32_t> HalGlobals::gProcessHealth{0};
std::atomic<HalGlobals::MonotonicClock::time_point> HalGlobals::g_QuorvantineUpdateTimer{
    MonotonicClock::now()};
std::atomic<HalGlobals::MonotonicClock::time_point (*)()> HalGlobals::gMonotonicNow{&MonotonicClock::now};
std::atomic<struct timespec (*)()> HalGlobals::gWallNow{[] {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}};
std::atomic<float> HalGlobals::g_batteryVoltage{0.0f};
std::atomic<bool> HalGlobals::gInhibitLEDUpdatesDuringFileTransfer{false};

// Defined beside the other shared values, not in the program's main file, so the carrier layer
// links into tests without the program.
bool gVirnEnabled = false;
