/*
 * Checks the fixed-width text fields and the binary numbers that message bodies are made of, in
 * both directions. Text is padded with blanks when packed and loses them when read, while words,
 * longs and floats go lowest byte first and floats may start at an odd offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KelvaneQuorvantine/BytePacking.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BytePacking, PackAStringFillsWithBlanksAndCutsToTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        Bytes expected;
    } cases[] = {
        {"shorter", "AB", 5, {0x41, 0x42, 0x20, 0x20, 0x20}},
        {"longer", "ABCDEFG", 3, {0x41, 0x42, 0x43}},
        {"empty text", "", 2, {0x20, 0x20}},
        {"exact", "XYZ", 3, {0x58, 0x59, 0x5A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the width, preset to 0xEE, acts as a guard: "AB" at width 5 gets six
        // bytes and the sixth must keep its 0xEE.
        Bytes out(c.expected.size() + 1, 0xEE);
        EXPECT_TRUE(PackAString(c.text, c.width, out.data()));
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.expected);
        EXPECT_EQ(out.back(), 0xEE) << "wrote beyond the width";
    }
    uint8_t untouched = 0xEE;
    EXPECT_TRUE(PackAString("AB", 0, &untouched));
    EXPECT_TRUE(PackAString("AB", -3, &untouched));
    EXPECT_EQ(untouched, 0xEE);
}

TEST(BytePacking, GetPackedStringDropsTrailingBlanksAndStopsAtZero) {
    struct Case {
        const char* field;
        int width;
        const char* expected;
    } cases[] = {
        {"AB   ", 5, "AB"},  {"     ", 5, ""},      {"A B  ", 5, "A B"},
        {"AB\0CD", 5, "AB"}, {"ABCDE", 5, "ABCDE"}, {" A   ", 5, " A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Copies a fixed five bytes because "AB\0CD" has a zero inside, where a string copy would
        // stop. A full field such as "ABCDE" has no terminator here, so the width must end the
        // read.
        uint8_t field[5];
        std::memcpy(field, c.field, 5);
        EXPECT_EQ(GetPackedString(c.width, field), c.expected);
    }
}

TEST(BytePacking, NumbersAreLittleEndian) {
    EXPECT_EQ(GetUInt(0x12, 0x34), 0x1234);
    uint8_t out[4] = {};
    PackAWord(0x1234, out);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x34, 0x12}));
    PackAnUnsignedLong(0x12345678UL, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
    PackAFloat(1.0f, out);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x00, 0x00, 0x80, 0x3F}));
}

TEST(BytePacking, FloatsReadBackFromUnalignedBytes) {
    uint8_t buffer[9] = {};
    for (float value : {0.0f, -2.5f, 24.56f, 1e30f}) {
        PackAFloat(value, buffer + 1);  // odd offset: the bodies carry floats unaligned
        EXPECT_EQ(ConvertBytesToFloat(buffer + 1), value);
    }
    // NaN is unequal even to itself, so this case needs isnan instead of the comparison above.
    PackAFloat(NAN, buffer + 3);
    EXPECT_TRUE(std::isnan(ConvertBytesToFloat(buffer + 3)));
}

}  // namespace
