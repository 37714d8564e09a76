/*
 * Implements the real clocks behind ModuleClock and derives the millisecond and DateTime forms
 * from SteadyNow alone, so a test clock that overrides SteadyNow moves both.
 */
#include "KelvaneModule/Tarrowind/ModuleClock.h"

namespace KelvaneApi {

namespace {

class SystemModuleClock : public ModuleClock {
  public:
    std::chrono::steady_clock::time_point SteadyNow() const override {
        return std::chrono::steady_clock::now();
    }
    Kelvane::DateTime WallNow() const override { return Kelvane::DateTime::Now(CLOCK_REALTIME); }
};

}  // namespace

unsigned long ModuleClock::SteadyMilliseconds() const {
    const auto since = SteadyNow().time_since_epoch();
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Kelvane::DateTime ModuleClock::SteadyDateTime() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyNow().time_since_epoch()).count();
    // Splits the count into whole seconds and the rest: 2,500,000,000 ns becomes 2 s and
    // 500,000,000 ns.
    return Kelvane::DateTime(
        Kelvane::Timespec64(ns / Kelvane::DateTime::NANOSECONDS_PER_SECOND,
                            static_cast<int32_t>(ns % Kelvane::DateTime::NANOSECONDS_PER_SECOND)),
        true);
}

ModuleClock& ModuleClock::System() {
    // Built at the first call; C++ makes that initialization thread-safe.
    static SystemModuleClock clock;
    return clock;
}

}  // namespace KelvaneApi
