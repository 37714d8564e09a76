#include "HalGlobals.h"

std::atomic<uint32_t> HalGlobals::gProcessHealth{0};
std::atomic<int64_t> HalGlobals::g_QuorvantineUpdateTimer{static_cast<int64_t>(std::time(nullptr))};
std::atomic<float> HalGlobals::g_batteryVoltage{0.0f};
std::atomic<bool> HalGlobals::gInhibitLEDUpdatesDuringFileTransfer{false};

// Defined beside the other shared values, not in the program's main file, so the carrier layer
// links into tests without the program.
bool gVirnEnabled = false;
