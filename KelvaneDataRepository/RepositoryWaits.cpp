#include "RepositoryWaits.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Kelvane::repository {

bool applyWaitOverrides(const std::string& text, RepositoryWaits& waits) {
    struct Key {
        const char* name;
        std::chrono::milliseconds* wait;
    } keys[] = {
        {"sink_ms", &waits.sinkPoll},
        {"confirm_ms", &waits.confirmation},
        {"empty_ms", &waits.emptyStore},
        {"backoff_ms", &waits.publishBackoff},
        {"backoff_max_ms", &waits.publishBackoffMax},
        {"power_down_ms", &waits.powerDown},
        {"checkin_ms", &waits.checkInPeriod},
        {"loop_ms", &waits.mainLoopPeriod},
    };
    bool understood = true;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const size_t equals = part.find('=');
        char* end = nullptr;
        const long value =
            equals == std::string::npos ? -1 : std::strtol(part.c_str() + equals + 1, &end, 10);
        if (value < 0 || end == nullptr || *end != '\0') {
            understood = false;
            continue;
        }
        const std::string name = part.substr(0, equals);
        bool known = false;
        for (const Key& key : keys) {
            if (name == key.name) {
                *key.wait = std::chrono::milliseconds(value);
                known = true;
            }
        }
        if (name == "sd_rounds") {
            waits.sdCardTestRounds = static_cast<int>(value);
            known = true;
        }
        understood = understood && known;
    }
    return understood;
}

RepositoryWaits repositoryWaitsForProgram() {
    RepositoryWaits waits;
#ifdef KELVANE_TEST_HOOKS
    const char* overrides = std::getenv("KELVANE_REPOSITORY_WAITS");
    if (overrides != nullptr && !applyWaitOverrides(overrides, waits)) {
        std::fprintf(stderr, "KELVANE_REPOSITORY_WAITS: not all of \"%s\" was understood\n", overrides);
    }
#endif
    return waits;
}

}  // namespace Kelvane::repository
