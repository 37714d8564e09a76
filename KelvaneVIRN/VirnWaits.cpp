#include "VirnWaits.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace KelvaneVIRN {

bool applyWaitOverrides(const std::string& text, VirnWaits& waits) {
    struct Key {
        const char* name;
        std::chrono::milliseconds* wait;
    } keys[] = {
        {"keepalive_ms", &waits.keepAlive},
        {"watchdog_ms", &waits.watchdog},
        {"heartbeat_delay_ms", &waits.heartbeatDelay},
    };
    bool understood = true;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const size_t equals = part.find('=');
        char* end = nullptr;
        const long value = equals == std::string::npos ? -1 : std::strtol(part.c_str() + equals + 1, &end, 10);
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
        understood = understood && known;
    }
    return understood;
}

VirnWaits virnWaitsForProgram() {
    VirnWaits waits;
#ifdef KELVANE_TEST_HOOKS
    const char* overrides = std::getenv("KELVANE_VIRN_WAITS");
    if (overrides != nullptr && !applyWaitOverrides(overrides, waits)) {
        std::fprintf(stderr, "KELVANE_VIRN_WAITS: not all of \"%s\" was understood\n", overrides);
    }
#endif
    return waits;
}

}  // namespace KelvaneVIRN
