/*
 * Checks the conversion of float settings into 16-bit words: the scaling and rounding, the limits,
 * and the results for NaN, infinite and huge input. The tables call each converter through a
 * function pointer. Arc control and arc length are held at their limits with a logged error, while
 * a wire feed speed beyond the word can wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KelvaneQuorvantine/UnitConversions.h"
#include "LogCapture.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Volts become tenths: 24.56 gives 245.6, rounded to 246. Arc control maps -25 to 25 onto 0 to
// 1000, 20 steps a unit; arc length maps -10 to 10 onto the same words, 50 a unit, so -2.5 gives
// 7.5 * 50 = 375.
TEST(UnitConversions, RoundHalfUpWithinRange) {
    struct Case {
        const char* name;
        uint16_t (*convert)(float);
        float in;
        uint16_t expected;
    } cases[] = {
        {"volts", ConvertVoltage, 24.56f, 246},
        {"volts zero", ConvertVoltage, 0.0f, 0},
        {"wfs", ConvertWFS, 300.4f, 300},
        {"wfs half", ConvertWFS, 300.5f, 301},
        {"arc control low end", ConvertArcControl, -25.0f, 0},
        {"arc control middle", ConvertArcControl, 0.0f, 500},
        {"arc control high end", ConvertArcControl, 25.0f, 1000},
        {"arc length low end", ConvertArcLength, -10.0f, 0},
        {"arc length middle", ConvertArcLength, 0.0f, 500},
        {"arc length", ConvertArcLength, -2.5f, 375},
        {"arc length high end", ConvertArcLength, 10.0f, 1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.convert(c.in), c.expected) << c.name;
    }
}

TEST(UnitConversions, OutOfRangeSettingsAreLoggedAndHeldAtTheLimit) {
    Kelvane::test::LogCapture log;
    EXPECT_EQ(ConvertArcControl(30.0f), 1000);
    EXPECT_TRUE(
        log.contains("[error] Illegal ArcControl value - too large: ConvertArcControl input= 30.000000\n"));
    EXPECT_EQ(ConvertArcControl(-26.5f), 0);
    EXPECT_TRUE(log.contains("Illegal ArcControl value - too small: ConvertArcControl input= -26.500000\n"));
    EXPECT_EQ(ConvertArcLength(11.0f), 1000);
    EXPECT_TRUE(log.contains("Illegal ArcLength value - too large: ConvertArcControl input= 11.000000\n"));
    EXPECT_EQ(ConvertArcLength(-12.0f), 0);
    EXPECT_TRUE(log.contains("Illegal ArcLength value - too small: ConvertArcControl input= -12.000000\n"));
    // Drops the four messages above, so that the empty text below speaks for the next call alone.
    log.clear();
    // Within range but close to the limit: 19.995 * 50 = 999.75 rounds up to 1000 without counting
    // as too large.
    EXPECT_EQ(ConvertArcLength(9.995f), 1000);
    EXPECT_EQ(log.text(), "");
}

// Any float may come from the PC; none may reach an undefined conversion (UBSan checks).
TEST(UnitConversions, NonFiniteAndHugeValuesGiveDefinedWords) {
    struct Case {
        const char* name;
        uint16_t (*convert)(float);
        float in;
        uint16_t expected;
    } cases[] = {
        {"NaN volts", ConvertVoltage, NAN, 0},
        {"NaN wfs", ConvertWFS, NAN, 0},
        {"NaN arc control", ConvertArcControl, NAN, 0},
        {"NaN arc length", ConvertArcLength, NAN, 0},
        {"negative wfs", ConvertWFS, -5.0f, 0},
        {"negative volts", ConvertVoltage, -0.04f, 0},
        {"-inf", ConvertWFS, -kInf, 0},
        {"+inf", ConvertWFS, kInf, 65535},
        {"1e10", ConvertWFS, 1e10f, 65535},
        {"70000 keeps its low 16 bits", ConvertWFS, 70000.0f, 4464},
        {"+inf arc control is held", ConvertArcControl, kInf, 1000},
        {"-inf arc length is held", ConvertArcLength, -kInf, 0},
    };
    Kelvane::test::LogCapture log;
    for (const auto& c : cases) {
        EXPECT_EQ(c.convert(c.in), c.expected) << c.name;
    }
    // Rounding comes before the cut to 16 bits: this value rounds to 4294967295, whose low 16 bits
    // are 65535. In the same way 65535.4 rounds down and stays, while 65535.5 rounds up to 65536
    // and wraps to 0.
    EXPECT_EQ(Quorvantine::RoundToWord(4294967294.6), 65535);
    EXPECT_EQ(Quorvantine::RoundToWord(65535.4), 65535);
    EXPECT_EQ(Quorvantine::RoundToWord(65535.5), 0);
}

}  // namespace
