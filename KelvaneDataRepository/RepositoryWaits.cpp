/*
 * Maps the text keys of the overrides to the fields of a RepositoryWaits, through one table of
 * setters that both entry points hand to the shared parser. A field whose key is not given keeps
 * its value.
 */
#include "RepositoryWaits.h"

#include <vector>

#include "WaitOverrides.h"

namespace Kelvane::repository {

namespace {

// The setters hold references into waits, so the table must not outlive it. With confirm_ms=300
// the setter gets 300 and confirmation becomes 300 ms.
std::vector<service::WaitOverride> overridesOf(RepositoryWaits& waits) {
    const auto ms = [](std::chrono::milliseconds& wait) {
        return [&wait](long value) { wait = std::chrono::milliseconds(value); };
    };
    return {
        {"sink_ms", ms(waits.sinkPoll)},
        {"confirm_ms", ms(waits.confirmation)},
        {"empty_ms", ms(waits.emptyStore)},
        {"store_retry_ms", ms(waits.storeRetry)},
        {"backoff_ms", ms(waits.publishBackoff)},
        {"backoff_max_ms", ms(waits.publishBackoffMax)},
        {"power_down_ms", ms(waits.powerDown)},
        {"checkin_ms", ms(waits.checkInPeriod)},
        {"loop_ms", ms(waits.mainLoopPeriod)},
        {"sd_rounds", [&waits](long value) { waits.sdCardTestRounds = static_cast<int>(value); }},
        {"queue_bytes", [&waits](long value) { waits.storedQueueBytes = static_cast<size_t>(value); }},
    };
}

}  // namespace

bool applyWaitOverrides(const std::string& text, RepositoryWaits& waits) {
    return service::applyWaitOverrides(text, overridesOf(waits));
}

RepositoryWaits repositoryWaitsForProgram() {
    RepositoryWaits waits;
    service::applyWaitOverridesFromEnvironment("KELVANE_REPOSITORY_WAITS", overridesOf(waits));
    return waits;
}

}  // namespace Kelvane::repository
