#pragma once
// The test builds' way of shortening a program's long waits: a text "name=value,..." (from an
// environment variable) whose values are whole numbers of 0 or more, each handed to the setter
// of its name. Production builds never read the variable.

#include <functional>
#include <string>
#include <vector>

namespace Kelvane::service {

struct WaitOverride {
    const char* name;
    std::function<void(long value)> apply;
};

// Applies every understood part; false when any part was not (unknown name, bad number).
bool applyWaitOverrides(const std::string& text, const std::vector<WaitOverride>& keys);

// In builds with KELVANE_TEST_HOOKS: applies the variable's text when it is set, and reports on
// standard error a text that was not wholly understood. Elsewhere: nothing.
void applyWaitOverridesFromEnvironment(const char* variable, const std::vector<WaitOverride>& keys);

}  // namespace Kelvane::service
