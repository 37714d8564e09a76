#pragma once
// The service's clocks in a test's hand: both stand still until the test moves them, and the
// wall clock can be stepped apart from the monotonic one. The service's own clocks come back when
// the object goes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "HalGlobals.h"

namespace Kelvane::test {

class FakeHalClocks {
  public:
    // 2024-05-06T07:08:09Z on the wall; the monotonic clock an hour after boot.
    FakeHalClocks()
        : mPreviousMonotonic(HalGlobals::gMonotonicNow.load()), mPreviousWall(HalGlobals::gWallNow.load()) {
        sMonotonicNs = std::chrono::nanoseconds(std::chrono::hours(1)).count();
        sWallNs = int64_t{1714979289} * 1000000000;
        HalGlobals::gMonotonicNow = &monotonic;
        HalGlobals::gWallNow = &wall;
    }
    ~FakeHalClocks() {
        HalGlobals::gMonotonicNow = mPreviousMonotonic;
        HalGlobals::gWallNow = mPreviousWall;
    }
    FakeHalClocks(const FakeHalClocks&) = delete;
    FakeHalClocks& operator=(const FakeHalClocks&) = delete;

    // Time passes: both clocks move.
    void advance(std::chrono::nanoseconds by) {
        sMonotonicNs += by.count();
        sWallNs += by.count();
    }
    // The wall clock is set: only it moves.
    void stepWall(std::chrono::nanoseconds by) { sWallNs += by.count(); }

  private:
    static HalGlobals::MonotonicClock::time_point monotonic() {
        return HalGlobals::MonotonicClock::time_point(std::chrono::nanoseconds(sMonotonicNs.load()));
    }
    static struct timespec wall() {
        const int64_t ns = sWallNs.load();
        struct timespec now {};
        now.tv_sec = static_cast<time_t>(ns / 1000000000);
        now.tv_nsec = static_cast<long>(ns % 1000000000);
        return now;
    }

    static inline std::atomic<int64_t> sMonotonicNs{0};
    static inline std::atomic<int64_t> sWallNs{0};
    HalGlobals::MonotonicClock::time_point (*const mPreviousMonotonic)();
    struct timespec (*const mPreviousWall)();
};

}  // namespace Kelvane::test
