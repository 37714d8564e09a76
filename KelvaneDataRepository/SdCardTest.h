#pragma once
// The repository's periodic check that the card holding its store still takes writes: a test
// file beside the store is created and removed.

#include <cstdint>
#include <string>

namespace Kelvane::repository {

// Health bit of a failed card test.
inline constexpr uint32_t kHealthSdCardFailed = 0x08;

// "<directory of the store>/testFile"; a path without '/' gets "/testFile" appended whole.
std::string sdCardTestPath(const std::string& storePath);

// Creates (truncating) and removes the test file: 0, or kHealthSdCardFailed when either step
// failed. With `verbose`, a failure is printed on standard output.
uint32_t runSdCardTest(const std::string& storePath, bool verbose);

}  // namespace Kelvane::repository
