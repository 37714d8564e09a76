#pragma once
// The program's long waits in one place, with the system's values as defaults. Tests of the
// program (builds with KELVANE_TEST_HOOKS only) shorten them through the environment variable
// KELVANE_VIRN_WAITS, e.g. "keepalive_ms=2000,watchdog_ms=1500,heartbeat_delay_ms=200,request_ms=1000".

#include <chrono>
#include <string>

namespace KelvaneVIRN {

struct VirnWaits {
    // Between two keep-alive cycles while the cloud answers.
    std::chrono::milliseconds keepAlive{30000};
    // Between two check-ins of the watchdog.
    std::chrono::milliseconds watchdog{30000};
    // From the start of a quiet keep-alive cycle to its heartbeat.
    std::chrono::milliseconds heartbeatDelay{3000};
    // The most one request to the cloud may take, connect included.
    std::chrono::milliseconds requestTotal{30000};
};

// Applies "name=ms,..." to `waits`; false when a part was not understood (the others apply).
bool applyWaitOverrides(const std::string& text, VirnWaits& waits);

// The system's values, or in test builds those KELVANE_VIRN_WAITS sets.
VirnWaits virnWaitsForProgram();

}  // namespace KelvaneVIRN
