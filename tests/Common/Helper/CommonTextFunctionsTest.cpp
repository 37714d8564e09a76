/*
 * Compares conversions between numbers, booleans and text with literal results. The calls take
 * plain arguments and share no state, so the tests do not depend on their order. The expectations
 * settle the edges: float rounding and range, hex digits without padding, and numbers too large
 * for 16 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/Helper/CommonTextFunctions.h"

namespace {

TEST(CommonTextFunctions, FloatToString) {
    struct Case {
        float value;
        int decimals;
        const char* expected;
    };
    // With zero or fewer decimals the results fit adding 0.5 and cutting toward zero: 2.5 gives 3,
    // while -2.7 becomes -2.2 and then -2. Values beyond the int range stop at its limits, and NaN
    // gives 0.
    const Case cases[] = {
        {3.14159f, 2, "3.14"},
        {2.0f, 3, "2.000"},
        {3.5f, 0, "4"},
        {0.4f, -1, "0"},
        {2.5f, 0, "3"},
        {-2.5f, 0, "-2"},
        {-2.7f, 0, "-2"},
        {1e20f, 0, "2147483647"},
        {-1e20f, 0, "-2147483648"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.decimals));
        EXPECT_EQ(ConvertFloatToString(c.value, c.decimals), c.expected);
    }
}

TEST(CommonTextFunctions, NumbersAndBooleansAsText) {
    EXPECT_EQ(ConvertValueToHexString(255), "ff");
    EXPECT_EQ(ConvertValueToHexString(0), "0");
    EXPECT_EQ(ConvertValueToHexString(0xDEADBEEF), "deadbeef");
    EXPECT_EQ(ConvertBYTEToHexString(0x0A), "a");
    EXPECT_EQ(ConvertWORDToString(65535), "65535");
    EXPECT_EQ(ConvertBYTEToASCII('A'), "A");
    EXPECT_EQ(ConvertBoolToTrueFalse(true) + ConvertBoolToTrueFalse(false), "TrueFalse");
    EXPECT_EQ(ConvertBoolToTF(true) + ConvertBoolToTF(false), "TF");
    EXPECT_EQ(ConvertBoolToYesNo(true) + ConvertBoolToYesNo(false), "YesNo");
    EXPECT_EQ(ConvertBoolToYN(true) + ConvertBoolToYN(false), "YN");
    EXPECT_DOUBLE_EQ(ConvertInchesTomm(2.0), 50.8);
    EXPECT_DOUBLE_EQ(ConvertmmToInches(50.8), 2.0);
}

TEST(CommonTextFunctions, StringToUint16KeepsTheLow16BitsAndThrowsOnNoNumber) {
    // 70000 - 65536 = 4464, and -1 wraps to 65535. A number past 32 bits throws instead of being
    // cut.
    EXPECT_EQ(ConvertStringToUint16("70000"), 4464);
    EXPECT_EQ(ConvertStringToUint16(" -1"), 65535);
    EXPECT_EQ(ConvertStringToUint16("12abc"), 12);
    EXPECT_THROW(ConvertStringToUint16("abc"), std::invalid_argument);
    EXPECT_THROW(ConvertStringToUint16("99999999999"), std::out_of_range);
}

}  // namespace
