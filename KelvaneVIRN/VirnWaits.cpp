/*
 * Ties each name of the override text to one field of a VirnWaits, for the parser the services
 * share; a wait that is not named keeps its default.
 */
#include "VirnWaits.h"

#include <vector>

#include "WaitOverrides.h"

namespace KelvaneVIRN {

namespace {

// The setters refer into `waits`, which must outlive the table.
std::vector<Kelvane::service::WaitOverride> overridesOf(VirnWaits& waits) {
    const auto ms = [](std::chrono::milliseconds& wait) {
        // Captures the field itself, not a copy: "keepalive_ms=2000" sets keepAlive to 2000 ms.
        return [&wait](long value) { wait = std::chrono::milliseconds(value); };
    };
    return {
        {"keepalive_ms", ms(waits.keepAlive)},
        {"watchdog_ms", ms(waits.watchdog)},
        {"heartbeat_delay_ms", ms(waits.heartbeatDelay)},
        {"request_ms", ms(waits.requestTotal)},
    };
}

}  // namespace

bool applyWaitOverrides(const std::string& text, VirnWaits& waits) {
    return Kelvane::service::applyWaitOverrides(text, overridesOf(waits));
}

VirnWaits virnWaitsForProgram() {
    VirnWaits waits;
    Kelvane::service::applyWaitOverridesFromEnvironment("KELVANE_VIRN_WAITS", overridesOf(waits));
    return waits;
}

}  // namespace KelvaneVIRN
