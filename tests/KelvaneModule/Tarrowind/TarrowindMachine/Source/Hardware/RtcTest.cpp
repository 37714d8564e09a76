/*
 * Checks the conversions between Unix seconds, the node's minute count with milliseconds,
 * broken-down time and the packed DOS time, and then how the running node follows changes of the
 * system clock. The conversions need only a fake clock. The clock changes need a rig that is run,
 * because the node takes up a new time while it runs.
 */
#include <gtest/gtest.h>

#include "Hardware/Rtc.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

TEST(Rtc, ConversionsOfAKnownTime) {
    FakeNodeClock clock;
    RTC_TIME_T rtc;
    ConvertSystemToRealTime(&rtc, 1614834390);  // 2021-03-04 05:06:30 UTC
    // Minutes count from 2000-01-01 UTC: (1614834390 - 946684800) / 60 = 11135826, and the 30
    // seconds left become 30000 ms.
    EXPECT_EQ(rtc.CountMinutes, 11135826u);
    EXPECT_EQ(rtc.Milliseconds, 30000);
    EXPECT_EQ(ConvertRealToSystemTime(&rtc), 1614834390);
    EXPECT_EQ(GetDosFatTime(rtc.CountMinutes, rtc.Milliseconds), 0x526428CFu);
    RTC_CLOCK_T broken;
    CalculateRtcTime(&broken, rtc.CountMinutes);
    EXPECT_EQ(broken.Year, 2021);
    // Months count from 0, so 2 is March; the weekday counts from Sunday as 0, so 4 is Thursday.
    EXPECT_EQ(broken.Month, 2);
    EXPECT_EQ(broken.Day, 4);
    EXPECT_EQ(broken.Weekday, 4);
    EXPECT_EQ(broken.Hour, 5);
    EXPECT_EQ(broken.Minute, 6);
    EXPECT_EQ(CalculateRealTime(&broken), 11135826u);
    ConvertSystemToRealTime(&rtc, 946684800);
    EXPECT_EQ(rtc.CountMinutes, 0u);
    clock.setZoneOffsetSeconds(3600);
    ConvertSystemToRealTime(&rtc, 1614834390);
    EXPECT_EQ(rtc.ZoneOffset, -60) << "minutes west of UTC";
    // DOS years count from 1980, so minute 0 gives 20, and DOS months start at 1.
    EXPECT_EQ(GetDosFatTime(0, 0) >> 25, 20u);
    EXPECT_EQ(GetDosFatTime(0, 0) >> 21 & 0xF, 1u);
}

TEST(Rtc, AStepOfTheSystemClockReachesTheNodeWithinASecond) {
    NodeRig rig(false);
    rig.run(2000);
    const RTC_TIME_T before = GetRealTime(false);
    EXPECT_EQ(RtcData.RealTimeClock, RTC_STATUS_VALID);
    rig.clock.setSystemTime1us(rig.clock.systemTime1us() + 3600LL * 1000000);
    rig.run(1000);
    const RTC_TIME_T after = GetRealTime(false);
    // The hour is 60 minutes; the tolerance of 1 covers a minute boundary crossed during the run.
    EXPECT_NEAR(static_cast<double>(after.CountMinutes), static_cast<double>(before.CountMinutes + 60), 1);

    // A clock first set after start: invalid until then.
    NodeRig late(false);
    late.clock.setSystemTime1us(100LL * 1000000);
    GetRealTime(true);
    EXPECT_EQ(RtcData.RealTimeClock, RTC_STATUS_INVALID);
    late.clock.setSystemTime1us(1614834390LL * 1000000);
    late.run(1100);
    EXPECT_EQ(RtcData.RealTimeClock, RTC_STATUS_VALID);
    EXPECT_NEAR(GetRealTime(false).CountMinutes, 11135826, 1);
}

}  // namespace
