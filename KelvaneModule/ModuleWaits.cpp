/*
 * Ties the keys of the override text to the fields of a ModuleWaits and leaves the parsing to the
 * shared service. Both entry points use the same table, so a new wait needs one entry here.
 */
#include "KelvaneModule/ModuleWaits.h"

#include <vector>

#include "Common/Service/WaitOverrides.h"

namespace KelvaneApi {

namespace {

std::vector<Kelvane::service::WaitOverride> overridesOf(ModuleWaits& waits) {
    const auto ms = [](std::chrono::milliseconds& wait) {
        // The setter writes straight into the caller's field, so it must not outlive that
        // ModuleWaits.
        return [&wait](long value) { wait = std::chrono::milliseconds(value); };
    };
    return {
        {"connect_timeout_ms", ms(waits.connectTimeout)},
        {"watchdog_ms", ms(waits.watchdog)},
    };
}

}  // namespace

bool applyModuleWaitOverrides(const std::string& text, ModuleWaits& waits) {
    return Kelvane::service::applyWaitOverrides(text, overridesOf(waits));
}

ModuleWaits moduleWaitsForProgram() {
    ModuleWaits waits;
    Kelvane::service::applyWaitOverridesFromEnvironment("KELVANE_MODULE_WAITS", overridesOf(waits));
    return waits;
}

}  // namespace KelvaneApi
