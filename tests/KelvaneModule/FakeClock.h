#pragma once
// A module clock that moves only when the test moves it: steady and wall time advance together.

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
    void Advance(std::chrono::steady_clock::duration step) {
        steady += step;
        wall += step;
    }

    // Far from zero, so intervals measured from a zero start are long past.
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1000)};
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1767225600)};
};

}  // namespace KelvaneTest
