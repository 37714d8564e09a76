#pragma once
// Process-wide values that KelvaneHAL's carrier layer and its service side share across threads.
// Each is atomic: the carrier thread, the main thread and the check-in thread touch them without
// a lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

struct HalGlobals {
    using MonotonicClock = std::chrono::steady_clock;

    // Health bits: 0x20 a receive step ran with a packet, 0x10 a frame was built for sending.
    // Set with setHealthBits (atomic OR); the check-in thread clears the value after a check-in.
    static std::atomic<uint32_t> gProcessHealth;
    // KelvaneQuorvantine's last check-in, on the monotonic clock (a step of the wall clock must
    // not switch the carrier's raw data); program start until the first.
    static std::atomic<MonotonicClock::time_point> g_QuorvantineUpdateTimer;
    // The clocks the service reads, called from any thread. Tests put their own in place, also
    // while the service's threads run.
    static std::atomic<MonotonicClock::time_point (*)()> gMonotonicNow;
    static std::atomic<struct timespec (*)()> gWallNow;
    // Volts, from the carrier's last battery reply.
    static std::atomic<float> g_batteryVoltage;
    // True while a carrier firmware transfer runs: LED settings are not sent meanwhile.
    static std::atomic<bool> gInhibitLEDUpdatesDuringFileTransfer;

    static constexpr uint32_t kHealthRxBit = 0x20;
    static constexpr uint32_t kHealthTxBit = 0x10;

    static void setHealthBits(uint32_t bits) { gProcessHealth.fetch_or(bits); }
    static MonotonicClock::time_point monotonicNow() { return gMonotonicNow.load()(); }
    static struct timespec wallNow() { return gWallNow.load()(); }
};

// Cloud mode, read once from the settings file before the carrier thread starts.
extern bool gVirnEnabled;
