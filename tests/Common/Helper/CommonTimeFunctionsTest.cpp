/*
 * Checks elapsed time, clock readings and timespec arithmetic. Fixed time points and tables give
 * exact results, while values read from a running clock are checked by bounds or by their text
 * form.
 */
#include <gtest/gtest.h>

#include <regex>

#include "Common/Helper/CommonTimeFunctions.h"

namespace {

using namespace std::chrono;

TEST(CommonTimeFunctions, AccurateDiffTimeInSeconds) {
    const steady_clock::time_point t0{};
    EXPECT_DOUBLE_EQ(AccurateDiffTime(t0 + milliseconds(1500), t0), 1.5);
    EXPECT_DOUBLE_EQ(AccurateDiffTime(t0, t0 + nanoseconds(250)), -250e-9);
}

TEST(CommonTimeFunctions, MillisecondsFollowTheSteadyClock) {
    // The value is bracketed by two readings of the same clock, cut to milliseconds in the same
    // way. The steady clock never runs backwards, so the bounds hold however long the call takes.
    const auto before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const uint64_t value = GetCurrentTimeSinceEpochInMilliseconds();
    const auto after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    EXPECT_GE(value, static_cast<uint64_t>(before));
    EXPECT_LE(value, static_cast<uint64_t>(after));
    EXPECT_EQ(GetATimeString(18446744073709551615ULL), "18446744073709551615");
}

TEST(CommonTimeFunctions, WallClockStampHasTheCtimeForm) {
    const std::string stamp = GetNowUTCDateTimeWithMicroseconds();
    // The day may be padded with a space, but the microseconds carry no leading zeros: 5 is
    // written as 5, not 000005.
    const std::regex form(
        R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4} \+ (0|[1-9]\d{0,5}) \(microseconds\)$)");
    EXPECT_TRUE(std::regex_match(stamp, form)) << stamp;
}

TEST(CommonTimeFunctions, TimespecDifferenceAndOrder) {
    struct Case {
        timespec a;
        timespec b;
        timespec difference;
        int order;
    };
    // {5, 100} - {3, 200} borrows a second: 100 + 1000000000 - 200 = 999999900, leaving 5 - 3 - 1
    // = 1 second. When a is earlier than b the difference is zero, so the sign comes from
    // TimespecCompareTo alone.
    const Case cases[] = {
        {{5, 100}, {3, 50}, {2, 50}, 1},  {{5, 100}, {3, 200}, {1, 999999900}, 1},
        {{3, 200}, {5, 100}, {0, 0}, -1}, {{4, 7}, {4, 7}, {0, 0}, 0},
        {{4, 6}, {4, 7}, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.tv_sec) + "." + std::to_string(c.a.tv_nsec) + " vs " +
                     std::to_string(c.b.tv_sec) + "." + std::to_string(c.b.tv_nsec));
        const timespec d = GetTimespecDifference(c.a, c.b);
        EXPECT_EQ(d.tv_sec, c.difference.tv_sec);
        EXPECT_EQ(d.tv_nsec, c.difference.tv_nsec);
        EXPECT_EQ(TimespecCompareTo(c.a, c.b), c.order);
    }
}

}  // namespace
