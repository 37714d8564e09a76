#pragma once
// Process-wide values that KelvaneHAL's carrier layer and its service side share across threads.
// Each is atomic: the carrier thread, the main thread and the check-in thread touch them without
// a lock.

#include <atomic>
#include <cstdint>
#include <ctime>

struct HalGlobals {
    // Health bits: 0x20 a receive step ran with a packet, 0x10 a frame was built for sending.
    // Set with setHealthBits (atomic OR); the check-in thread clears the value after a check-in.
    static std::atomic<uint32_t> gProcessHealth;
    // Wall-clock seconds of KelvaneQuorvantine's last check-in; program start until the first.
    static std::atomic<int64_t> g_QuorvantineUpdateTimer;
    // Volts, from the carrier's last battery reply.
    static std::atomic<float> g_batteryVoltage;
    // True while a carrier firmware transfer runs: LED settings are not sent meanwhile.
    static std::atomic<bool> gInhibitLEDUpdatesDuringFileTransfer;

    static constexpr uint32_t kHealthRxBit = 0x20;
    static constexpr uint32_t kHealthTxBit = 0x10;

    static void setHealthBits(uint32_t bits) { gProcessHealth.fetch_or(bits); }
};

// Cloud mode, read once from the settings file before the carrier thread starts.
extern bool gVirnEnabled;
