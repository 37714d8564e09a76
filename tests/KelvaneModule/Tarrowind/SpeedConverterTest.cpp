/*
 * Checks how wire feed speeds become whole inches per minute and how reported doubles are first
 * brought into 16 bits. GetWireFeedSpeedForQuorvantine converts only when its second argument is
 * true.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KelvaneModule/Tarrowind/SpeedConverter.h"

namespace {

// Dividing by 2.54 does the conversion: 1000 is 10 m/min or 393.7 in/min, hence 394.
TEST(SpeedConverterTest, MetricSpeedsBecomeInchesPerMinute) {
    struct Case {
        uint16_t value;
        uint16_t inches;
    };
    // Hundredths of a metre per minute; halves round away from zero.
    for (const Case& c : {Case{0, 0}, {1000, 394}, {127, 50}, {254, 100}, {65535, 25801}, {1, 0}, {2, 1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SpeedConverter::InchesPerMinuteFromMetersPerMinute(c.value), c.inches);
        EXPECT_EQ(SpeedConverter::GetWireFeedSpeedForQuorvantine(c.value, true), c.inches);
        EXPECT_EQ(SpeedConverter::GetWireFeedSpeedForQuorvantine(c.value, false), c.value);
    }
}

// Clamping comes before converting: 70000 is held to 65535 and then gives 25801, not 27559.
// Fractions are cut off, and NaN counts as 0.
TEST(SpeedConverterTest, ReportedNumbersAreHeldToTheWordRange) {
    struct Case {
        double value;
        uint16_t imperial;
        uint16_t metric;
    };
    const Case cases[] = {
        {1000.0, 1000, 394},
        {1000.9, 1000, 394},
        {-5.0, 0, 0},
        {65535.0, 65535, 25801},
        {70000.0, 65535, 25801},
        {1e300, 65535, 25801},
        {-std::numeric_limits<double>::infinity(), 0, 0},
        {std::nan(""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SpeedConverter::GetWireFeedSpeedForQuorvantine(c.value, false), c.imperial);
        EXPECT_EQ(SpeedConverter::GetWireFeedSpeedForQuorvantine(c.value, true), c.metric);
    }
}

}  // namespace
