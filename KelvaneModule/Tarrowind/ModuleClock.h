#pragma once
// The clocks KelvaneModule's shim reads: the steady clock for intervals and time-outs, the wall
// clock for time stamps. Tests hand in a clock they move by hand.

#include <chrono>

#include "KelvaneLib/KelvaneData/DateTime.h"

namespace KelvaneApi {

class ModuleClock {
  public:
    virtual ~ModuleClock() = default;
    virtual std::chrono::steady_clock::time_point SteadyNow() const = 0;
    virtual Kelvane::DateTime WallNow() const = 0;

    // Milliseconds of the steady clock.
    unsigned long SteadyMilliseconds() const;
    // The steady time as a monotonic DateTime.
    Kelvane::DateTime SteadyDateTime() const;

    // The process's real clocks; lives for the whole program.
    static ModuleClock& System();
};

}  // namespace KelvaneApi
