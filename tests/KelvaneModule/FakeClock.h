#pragma once
// A module clock that moves only when the test moves it: steady and wall time advance together.
// A sleep returns at once, having moved both by its duration.

#include <chrono>

#include "KelvaneModule/Tarrowind/ModuleClock.h"

namespace KelvaneTest {

class FakeClock : public KelvaneApi::ModuleClock {
  public:
    std::chrono::steady_clock::time_point SteadyNow() const override { return steady; }
    Kelvane::DateTime WallNow() const override {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
        return Kelvane::DateTime(Kelvane::Timespec64(ns / 1000000000, static_cast<int32_t>(ns % 1000000000)),
                                 false);
    }
    void SleepFor(std::chrono::nanoseconds duration) override {
        ++sleeps;
        Advance(std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration));
    }
    void Advance(std::chrono::steady_clock::duration step) {
        steady += step;
        wall += step;
    }

    // Far from zero, so intervals measured from a zero start are long past.
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1000)};
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1767225600)};
    int sleeps = 0;
};

}  // namespace KelvaneTest
