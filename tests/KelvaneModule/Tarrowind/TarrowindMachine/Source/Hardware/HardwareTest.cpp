/*
 * Checks the small platform helpers below the machine node: splitting microseconds into whole
 * milliseconds and a carried remainder, reducing CPU error codes to one byte, a 32-bit microsecond
 * tick driven by a fake clock, and the fixed answers of the platform stubs.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Hardware/Hardware.h"
#include "NodeTestRig.h"

namespace {

using Kelvane::test::FakeNodeClock;

TEST(Hardware, ElapsedMillisecondsCarryTheRemainder) {
    struct Step {
        uint32_t microseconds;
        uint16_t expected;
        uint32_t remainder;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The remainder of one step feeds the next: 1500 gives 1 and leaves 500, then 500 + 1499 =
    // 1999 gives 1 and leaves 999. At the 16-bit cap nothing is dropped: 70000000 - 65535 * 1000 =
    // 4465000 stays in the remainder.
    const Case cases[] = {
        {"just below one", {{999, 0, 999}, {1, 1, 0}}},
        {"one and a half", {{1500, 1, 500}, {1499, 1, 999}}},
        {"two at once", {{2000, 2, 0}}},
        {"capped", {{70000000, 65535, 4465000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t remainder = 0;
        for (const auto& step : c.steps) {
            EXPECT_EQ(GetElapsedMilliseconds(&remainder, step.microseconds), step.expected);
            EXPECT_EQ(remainder, step.remainder);
        }
    }
}

TEST(Hardware, CpuErrorCodeSummaries) {
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0x8000, 55}, {20480, 54},  {16384, 53}, {0x100, 71},   {0x1234, 88},
        {12, 52},     {0x3FFF, 99}, {0, 40},     {0x18000, 55},
    };
    for (const auto& [code, summary] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(GetCpuErrorCodeSummary(code), summary);
    }
}

TEST(Hardware, TickTallyFollowsTheClockAcrossTheWrap) {
    FakeNodeClock clock;
    InitializeHardware();
    const uint32_t start = GetInstantTimerTicks1us();
    EXPECT_EQ(start, FakeNodeClock::kStart1us);
    clock.advance1us(0x00100000u + 5);  // past 2^32
    // Unsigned subtraction gives the right distance although the tick itself has wrapped to 5.
    EXPECT_EQ(GetInstantTimerTicks1us() - start, 0x00100005u);
    EXPECT_EQ(GetInstantTimerTicks1us(), 5u);
}

TEST(Hardware, PlatformStubs) {
    EXPECT_EQ(GetCpuErrorCode(), 0u);
    EXPECT_TRUE(SetCpuErrorCode(0));
    EXPECT_FALSE(SetCpuErrorCode(3));
    // Filled beforehand, so the empty string below proves that the call clears the buffer even
    // though it returns null.
    char serial[8] = "xyz";
    EXPECT_EQ(GetCpuSerialNumber(serial), nullptr);
    EXPECT_STREQ(serial, "");
    EXPECT_EQ(RequestCpuReset(1), 0);
    EXPECT_EQ(GetHardwarePowerStatus(), 1);
}

}  // namespace
