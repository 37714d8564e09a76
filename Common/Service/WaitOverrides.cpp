/*
 * Splits a text at its commas and passes each number to the setter registered under its name, in
 * text order. A bad part is skipped and remembered, so the parts after it still take effect.
 */
#include "WaitOverrides.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Kelvane::service {

bool applyWaitOverrides(const std::string& text, const std::vector<WaitOverride>& keys) {
    bool understood = true;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const size_t equals = part.find('=');
        char* end = nullptr;
        // Without '=' the value is -1 and end stays null, so the part is refused; "a=5x" leaves
        // end at 'x' and is refused too.
        const long value = equals == std::string::npos ? -1 : std::strtol(part.c_str() + equals + 1, &end, 10);
        if (value < 0 || end == nullptr || *end != '\0') {
            understood = false;
            continue;
        }
        const std::string name = part.substr(0, equals);
        bool known = false;
        // The search goes on after a match, so keys sharing a name all get the value.
        for (const WaitOverride& key : keys) {
            if (name == key.name) {
                key.apply(value);
                known = true;
            }
        }
        understood = understood && known;
    }
    return understood;
}

void applyWaitOverridesFromEnvironment(const char* variable, const std::vector<WaitOverride>& keys) {
#ifdef KELVANE_TEST_HOOKS
    const char* overrides = std::getenv(variable);
    if (overrides != nullptr && !applyWaitOverrides(overrides, keys)) {
        std::fprintf(stderr, "%s: not all of \"%s\" was understood\n", variable, overrides);
    }
#else
    (void)variable;
    (void)keys;
#endif
}

}  // namespace Kelvane::service
