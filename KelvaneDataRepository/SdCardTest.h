#pragma once
// The repository's periodic check that the card holding its store still takes writes: a test
// file beside the store is written with a block of real bytes, synced and removed. Creating an
// empty file works on a full card; storing bytes there does not.

#include <cstdint>
#include <string>

namespace Kelvane::repository {

// Health bit of a card that cannot store: a failed card test, a failed sync of the store, or
// received records that wait because the store cannot take them.
inline constexpr uint32_t kHealthSdCardFailed = 0x08;

// "<directory of the store>/testFile"; a path without '/' gets "/testFile" appended whole.
std::string sdCardTestPath(const std::string& storePath);

// Creates (truncating) the test file, writes a block of bytes, syncs it and removes it: 0, or
// kHealthSdCardFailed when any step failed, with the step and the system's text in *why when
// given. With `verbose`, a failure is printed on standard output.
uint32_t runSdCardTest(const std::string& storePath, bool verbose, std::string* why = nullptr);

}  // namespace Kelvane::repository
