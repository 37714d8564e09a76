/*
 * Pins how a fault count becomes a percentage, which fault bits count as process or duration
 * faults, and that clearing leaves zeroed bytes throughout.
 */
#include "KelvaneQuorvantine/WeldFeatures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The percentage is truncated, not rounded (2 of 3 gives 66), is 0 for a total of 0, and stops at
// 99 even for 9 of 7. The four-billion rows need arithmetic wider than 32 bits: 4000000000 x 100
// would wrap and give 0 instead of 99.
TEST(WeldFeatures, FaultPercentIsNeverAHundred) {
    struct Case {
        unsigned count, total;
        uint8_t expected;
    } cases[] = {
        {5, 0, 0},   {0, 0, 0},   {7, 7, 99},  {9, 7, 99},  {1, 3, 33},          {2, 3, 66},
        {0, 9, 0},   {1, 100, 1}, {99, 100, 99}, {255, 256, 99}, {4000000000u, 4000000001u, 99},
        {1, 4000000000u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeFaultPercent(c.count, c.total), c.expected) << c.count << " of " << c.total;
    }
}

// In the second value 0x04 and 0x08 are the duration bits; 0xF3 sets the other six, which neither
// function reports.
TEST(WeldFeatures, ProcessFaultsIgnoreTheDeviationMsbAndDurationFaultsReadOnlyIt) {
    struct Case {
        const char* name;
        FeatureFaults faults;
        bool process, duration;
    } cases[] = {
        {"none", {0, 0, 0, 0, 0}, false, false},
        {"PD-LSB", {0x01, 0, 0, 0, 0}, true, false},
        {"SP", {0, 0, 0x80, 0, 0}, true, false},
        {"SA-LSB", {0, 0, 0, 0x10, 0}, true, false},
        {"SA-MSB", {0, 0, 0, 0, 0x01}, true, false},
        {"other, pulses and width only", {0, 0xF3, 0, 0, 0}, false, false},
        {"duration above", {0, 0x04, 0, 0, 0}, false, true},
        {"duration below", {0, 0x08, 0, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasWeldProcessFaults(c.faults), c.process);
        EXPECT_EQ(HasWeldDurationFaults(c.faults), c.duration);
    }
}

TEST(WeldFeatures, ClearZeroesEveryField) {
    FeatureSet set;
    FeatureMargins margins;
    FeatureMarginAccumulators counts;
    FeatureFaults faults;
    std::memset(&set, 0x7F, sizeof set);
    std::memset(&margins, 0x7F, sizeof margins);
    std::memset(&counts, 0x7F, sizeof counts);
    std::memset(&faults, 0x7F, sizeof faults);
    ClearFeatureSet(set);
    ClearFeatureMargins(margins);
    ClearFeatureMarginAccumulator(counts);
    ClearFeatureFaults(faults);
    // Sized for FeatureSet and shared by all four comparisons, so the other structs must not
    // outgrow it. Padding bytes are compared too.
    const uint8_t zeros[sizeof set] = {};
    EXPECT_EQ(std::memcmp(&set, zeros, sizeof set), 0);
    EXPECT_EQ(std::memcmp(&margins, zeros, sizeof margins), 0);
    EXPECT_EQ(std::memcmp(&counts, zeros, sizeof counts), 0);
    EXPECT_EQ(std::memcmp(&faults, zeros, sizeof faults), 0);
}

}  // namespace
