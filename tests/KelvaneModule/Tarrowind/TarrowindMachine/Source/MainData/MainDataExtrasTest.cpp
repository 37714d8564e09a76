/*
 * Checks the helpers that convert between raw 16-bit values, scaled numbers, text and tokens,
 * calling them directly without a running node. Raw values pass through a unit, which sets their
 * scale, their signedness and, when the caller asks, a bias; the two case tables here exercise
 * that path from text to raw and back. Failed conversions must leave the caller's output
 * untouched, so outputs are seeded with 0xBEEF before the call. One test writes a global debug
 * value and has to put it back to zero for the tests that follow.
 */
#include <gtest/gtest.h>

#include <string>

#include "MainClass/MainClassInterface.h"
#include "MainData/MainData.h"
#include "MainData/MainDataExtras.h"

namespace {

TEST(MainDataExtras, UnitConversionsRoundTrip) {
    // Unit 7: tenths of a kelvin, bias 2730: raw 2980 is 25.0 C in tenths when the bias applies.
    EXPECT_EQ(GetMainDataUnitScaledValue(7, 2980, true), 25);
    // The inverse of the line above: 25 x 10 + 2730 = 2980.
    EXPECT_EQ(GetMainDataUnitRawValueU16(7, 25, true), 2980);
    EXPECT_EQ(GetMainDataUnitScaledValue(7, 0xFFF6, false), -1) << "signed raw type: -10 tenths";
    // -4000 becomes -40000 tenths, below what a signed 16-bit raw value holds, so it is held at
    // -32768 instead of wrapping to a positive number.
    EXPECT_EQ(GetMainDataUnitRawValueU16(7, -4000, false), static_cast<uint16_t>(-32768))
        << "limited by INT16";
    EXPECT_EQ(GetMainDataUnitRawValueU16(0, 70000, false), 65535) << "limited by UINT16";
}

TEST(MainDataExtras, LookupsTextsAndSaturation) {
    EXPECT_EQ(GetMainDataConstantIndexByToken(261), 7);
    // 255 means not found, so it must not be used as an index.
    EXPECT_EQ(GetMainDataConstantIndexByToken(999), 255);
    ASSERT_NE(GetMainDataTableFieldByToken(0, 1044), nullptr);
    EXPECT_STREQ(GetMainDataTableFieldByToken(0, 1044)->Text, "Operating Mode");
    EXPECT_EQ(GetMainDataTableFieldUnitID(1, 0), 521);
    // The field's maximum is 40, so 100 comes back as 40.
    EXPECT_EQ(LimitMainDataTableFieldU16(2, 0, 100), 40);
    // 65530 + 10 would wrap to 4 in 16 bits. The unsigned variant stops at 65535 and at 0, the
    // signed one at -32768.
    EXPECT_EQ(AdjustMainDataValueU16(65530, 10), 65535);
    EXPECT_EQ(AdjustMainDataValueU16(5, -10), 0);
    EXPECT_EQ(AdjustMainDataValueS16(-32760, -10), -32768);
    EXPECT_EQ(GetExtendedCodeFaultID(1900), 2580);
    EXPECT_EQ(GetExtendedCodeFaultID(0), 2560);
    char part[16];
    // The returned length leaves out the terminator: seven characters, eight bytes used.
    EXPECT_EQ(GetMainDataPartText(part), 7u);
    EXPECT_STREQ(part, "268507P") << "revision 448 is read as any node's revision is";
    char text[32];
    // The return value is the end offset of the text, and the string is built from it so that the
    // check does not depend on a terminator.
    uint32_t end = AppendMainDataListEntryText(text, 0, sizeof(text), 1, 512);
    EXPECT_EQ(std::string(text, end), "None") << "the unit without text";
    end = AppendMainDataListEntryText(text, 0, sizeof(text), 13, 4103);
    EXPECT_EQ(std::string(text, end), "Standby");
}

TEST(MainDataExtras, TokenValuesAreTheServedValuesWithinTheFieldsLimits) {
    struct Case {
        const char* name;
        uint16_t token;
        uint32_t debug0;
        bool found;
        uint16_t value;
    };
    const Case cases[] = {
        {"a trace value", 3584, 123, true, 123},
        {"held to the field's maximum of 10000", 3584, 20000, true, 10000},
        {"the operation table's one value", 1288, 0, true, 0},
        {"a token no own table has", 999, 0, false, 0xBEEF},
        {"a constant's token is not a table field", 256, 0, false, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Token 3584 is served from this global, so the case's input goes in here. 20000 comes
        // back as 10000, because the field's limit is applied on reading.
        MainDataDebug0Value = c.debug0;
        uint16_t value = 0xBEEF;
        EXPECT_EQ(GetMainDataTokenValueU16(c.token, &value), c.found);
        EXPECT_EQ(value, c.value);
        // This variant has no way to report a failure: an unknown token reads as 0, the same as a
        // real value of 0. Callers that must tell them apart need the variant with the bool
        // result.
        EXPECT_EQ(GetMainDataValue16(c.token), c.found ? c.value : 0);
    }
    EXPECT_FALSE(GetMainDataTokenValueU16(3584, nullptr));
    MainDataDebug0Value = 0;
}

TEST(MainDataExtras, TheOwnTablesCannotBeDefaulted) {
    // Tables 0 to 2 exist and are read-only; an index from 3 on is reported as past the end.
    for (uint8_t table = 0; table < 3; table++) {
        EXPECT_EQ(DefaultMainDataTable(table), AD_SYS_ERROR_READ_ONLY) << int(table);
    }
    EXPECT_EQ(DefaultMainDataTable(3), AD_SYS_ERROR_END);
    EXPECT_EQ(DefaultMainDataTable(255), AD_SYS_ERROR_END);
}

TEST(MainDataExtras, TextsToRawValues) {
    struct Case {
        const char* name;
        uint16_t unit;
        const char* text;
        bool bias;
        bool ok;
        uint16_t raw;
    };
    // Numbers are scaled first, then biased, then limited: "25.5" in unit 7 gives 255 + 2730 =
    // 2985, and "0.05" in unit 10 gives 0.5, rounded to 1. Unit 5 takes two characters with the
    // first in the low byte, so "AB" is 0x42 << 8 | 0x41. An out-of-range number is still a
    // success with a limited value, while text that is not wholly a plain decimal number fails.
    const Case cases[] = {
        {"a plain number", 0, "1234", false, true, 1234},
        {"spaces around it", 0, "  42 ", false, true, 42},
        {"tenths of a second", 10, "2.5", false, true, 25},
        {"rounded half away from zero", 10, "0.05", false, true, 1},
        {"a temperature with its bias", 7, "25.5", true, true, 2985},
        {"a negative temperature without bias", 7, "-1.5", false, true, static_cast<uint16_t>(-15)},
        {"held by the raw type", 0, "70000", false, true, 65535},
        {"no negatives in an unsigned unit", 0, "-3", false, true, 0},
        {"a leading point", 10, ".5", false, true, 5},
        {"a character pair", 5, "AB", false, true, 0x4241},
        {"letters", 0, "abc", false, false, 0xBEEF},
        {"a number followed by letters", 0, "12abc", false, false, 0xBEEF},
        {"an empty text", 0, "", false, false, 0xBEEF},
        {"not a number", 0, "nan", false, false, 0xBEEF},
        {"infinity", 0, "inf", false, false, 0xBEEF},
        {"hexadecimal", 0, "0x10", false, false, 0xBEEF},
        {"a sign alone", 0, "-", false, false, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t raw = 0xBEEF;
        EXPECT_EQ(GetMainDataUnitValueU16(c.unit, c.text, &raw, c.bias), c.ok);
        EXPECT_EQ(raw, c.raw);
    }
    uint16_t raw = 0xBEEF;
    EXPECT_FALSE(GetMainDataUnitValueU16(0, nullptr, &raw, false));
    EXPECT_EQ(raw, 0xBEEF);
    EXPECT_FALSE(GetMainDataUnitValueU16(0, "1", nullptr, false));
}

TEST(MainDataExtras, RawValuesAsTextWithTheirUnit) {
    struct Case {
        const char* name;
        uint16_t unit;
        uint16_t raw;
        bool bias;
        const char* text;
    };
    // The reverse direction: 2985 - 2730 = 255 tenths, printed as 25.5. The raw type of unit 7 is
    // signed, so the bits of -15 print as -1.5, while 65535 in unit 11 stays positive.
    const Case cases[] = {
        {"a unit without a name", 0, 1234, false, "1234"},
        {"percent", 6, 50, false, "50 %"},
        {"tenths of a second", 10, 25, false, "2.5 s"},
        {"a temperature with its bias", 7, 2985, true, "25.5 C"},
        {"a negative temperature", 7, static_cast<uint16_t>(-15), false, "-1.5 C"},
        {"milliseconds", 11, 65535, false, "65535 ms"},
        {"a character pair", 5, 0x4241, false, "AB"},
        {"a unit the table lacks reads as unit 0", 99, 7, false, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[32];
        const uint32_t end = AppendMainDataUnitValueText(text, 0, sizeof(text), c.unit, c.raw, c.bias);
        EXPECT_EQ(std::string(text, end), c.text);
    }
    // Appended after what is there; no room: nothing written.
    char text[8] = {'v', '='};
    // Writing starts at offset 2, so "v=" is kept, and the result is the end offset in the whole
    // buffer, here 5.
    uint32_t end = AppendMainDataUnitValueText(text, 2, sizeof(text), 6, 5, false);
    EXPECT_EQ(std::string(text, end), "v=5 %");
    // "2.5 s" needs five characters and the capacity is two. The start offset comes back
    // unchanged, which lets a caller go on appending.
    EXPECT_EQ(AppendMainDataUnitValueText(text, 0, 2, 10, 25, false), 0u);
}

TEST(MainDataExtras, TheNodeClassNeverSynchronizes) {
    EXPECT_FALSE(MainDataClassIsSynchronizing());
    EXPECT_FALSE(MainDataIsSynchronizing());
}

}  // namespace
