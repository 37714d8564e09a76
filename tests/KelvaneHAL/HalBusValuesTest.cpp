/*
 * Pins down how amps and milliseconds from the bus are narrowed to the one-byte and two-byte
 * values the carrier side uses. The three conversions treat out-of-range input differently, so one
 * can't stand in for another.
 */
#include "HalBusValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(HalBusValues, ClampsEveryValueIntoItsField) {
    struct AmpsCase {
        double amps;
        uint8_t sent;
    };
    // Up to 254 the amps are rounded to the nearest whole number, a half going up: 253.6 gives
    // 254. Above 254 the result is 255, even for 254.4. Negative values and NaN give 0.
    for (const AmpsCase& c : std::vector<AmpsCase>{{253.4, 253}, {253.6, 254}, {254.0, 254}, {254.4, 255},
                                                   {300.0, 255}, {-3.0, 0}, {0.4, 0}, {0.5, 1},
                                                   {std::nan(""), 0}, {-1e300, 0}}) {
        SCOPED_TRACE(c.amps);
        EXPECT_EQ(weldStartThresholdByte(c.amps), c.sent);
    }
    struct MsCase {
        int32_t ms;
        uint8_t sent;
    };
    // A negative time gives 255, the same as one that is too long, and not 0.
    for (const MsCase& c : std::vector<MsCase>{{0, 0}, {255, 255}, {256, 255}, {300, 255}, {-1, 255},
                                               {std::numeric_limits<int32_t>::min(), 255}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(weldEndRequirementByte(c.ms), c.sent);
    }
    struct ThresholdCase {
        double amps;
        uint16_t stored;
    };
    // The fraction is dropped and the low 16 bits are kept, so 65537.9 becomes 65537 and then 1.
    // From 4294967296 on the value is held at the 32-bit maximum first, whose low half is 65535.
    for (const ThresholdCase& c : std::vector<ThresholdCase>{{12.7, 12},
                                                             {0.0, 0},
                                                             {-5.0, 0},
                                                             {65536.0, 0},
                                                             {65537.9, 1},
                                                             {4294967296.0, 65535},
                                                             {1e300, 65535},
                                                             {std::nan(""), 0}}) {
        SCOPED_TRACE(c.amps);
        EXPECT_EQ(arcStartThresholdLow16(c.amps), c.stored);
    }
}

}  // namespace
