#pragma once
// KelvaneModule's long waits in one place, with the system's values as defaults. Tests of the
// program (builds with KELVANE_TEST_HOOKS only) shorten them through the environment variable
// KELVANE_MODULE_WAITS, e.g. "connect_timeout_ms=2000,watchdog_ms=500".

#include <chrono>
#include <string>

namespace KelvaneApi {

struct ModuleWaits {
    // Unconnected time after which the machine counts as missing (strictly more than this).
    std::chrono::milliseconds connectTimeout{20000};
    // Period of the check-in to the system monitor.
    std::chrono::milliseconds watchdog{5000};
};

// The defaults with the test build's overrides from the environment; an unknown key or a bad
// number is reported on standard error and ignored.
ModuleWaits moduleWaitsForProgram();

// Applies "key=value,..." overrides; false when any part was not understood.
bool applyModuleWaitOverrides(const std::string& text, ModuleWaits& waits);

}  // namespace KelvaneApi
