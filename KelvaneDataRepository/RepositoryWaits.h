#pragma once
// Every wait of the repository in one place, with the system's values as defaults. Tests of the
// classes pass their own; tests of the program (builds with KELVANE_TEST_HOOKS only) set them
// through the environment variable KELVANE_REPOSITORY_WAITS, e.g.
// "confirm_ms=300,sink_ms=200,checkin_ms=400,sd_rounds=4".

#include <chrono>
#include <cstddef>
#include <string>

namespace Kelvane::repository {

struct RepositoryWaits {
    // Between two "req_sink_status" while no sink is connected.
    std::chrono::milliseconds sinkPoll{2000};
    // For the confirmation of one replayed record.
    std::chrono::milliseconds confirmation{10000};
    // Of the replay thread while the store is empty (a push wakes it earlier).
    std::chrono::milliseconds emptyStore{1000};
    // After a failed publish of a record, doubled up to publishBackoffMax while failures go on.
    std::chrono::milliseconds publishBackoff{100};
    std::chrono::milliseconds publishBackoffMax{5000};
    // Between "power_down_status" and the end of the main loop.
    std::chrono::milliseconds powerDown{2000};
    std::chrono::milliseconds checkInPeriod{5000};
    std::chrono::milliseconds mainLoopPeriod{50};
    // Main-loop passes between two SD card tests (102 x 50 ms, about 5.1 s).
    int sdCardTestRounds = 102;
    // Received messages held for the store before the receive thread waits for the main loop:
    // a long weld's trace several times over, small beside the module's memory.
    size_t storedQueueBytes = 8 * 1024 * 1024;
    // After the store could not take a record (a card that cannot store, no store open): the
    // received messages wait this long before the next try.
    std::chrono::milliseconds storeRetry{2000};
};

// The defaults, with the test build's overrides from the environment applied. An unknown key or
// a bad number is reported on standard error and ignored.
RepositoryWaits repositoryWaitsForProgram();

// Applies "key=value,..." overrides; false when any part was not understood.
bool applyWaitOverrides(const std::string& text, RepositoryWaits& waits);

}  // namespace Kelvane::repository
