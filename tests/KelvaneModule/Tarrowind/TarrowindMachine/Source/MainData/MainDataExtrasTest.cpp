#include <gtest/gtest.h>

#include <string>

#include "MainData/MainDataExtras.h"

namespace {

TEST(MainDataExtras, UnitConversionsRoundTrip) {
    // Unit 7: tenths of a kelvin, bias 2730: raw 2980 is 25.0 C in tenths when the bias applies.
    EXPECT_EQ(GetMainDataUnitScaledValue(7, 2980, true), 25);
    EXPECT_EQ(GetMainDataUnitRawValueU16(7, 25, true), 2980);
    EXPECT_EQ(GetMainDataUnitScaledValue(7, 0xFFF6, false), -1) << "signed raw type: -10 tenths";
    EXPECT_EQ(GetMainDataUnitRawValueU16(7, -4000, false), static_cast<uint16_t>(-32768))
        << "limited by INT16";
    EXPECT_EQ(GetMainDataUnitRawValueU16(0, 70000, false), 65535) << "limited by UINT16";
}

TEST(MainDataExtras, LookupsTextsAndSaturation) {
    EXPECT_EQ(GetMainDataConstantIndexByToken(261), 7);
    EXPECT_EQ(GetMainDataConstantIndexByToken(999), 255);
    ASSERT_NE(GetMainDataTableFieldByToken(0, 1044), nullptr);
    EXPECT_STREQ(GetMainDataTableFieldByToken(0, 1044)->Text, "Operating Mode");
    EXPECT_EQ(GetMainDataTableFieldUnitID(1, 0), 521);
    EXPECT_EQ(LimitMainDataTableFieldU16(2, 0, 100), 40);
    EXPECT_EQ(AdjustMainDataValueU16(65530, 10), 65535);
    EXPECT_EQ(AdjustMainDataValueU16(5, -10), 0);
    EXPECT_EQ(AdjustMainDataValueS16(-32760, -10), -32768);
    EXPECT_EQ(GetExtendedCodeFaultID(1900), 2580);
    EXPECT_EQ(GetExtendedCodeFaultID(0), 2560);
    char part[16];
    EXPECT_EQ(GetMainDataPartText(part), 7u);
    EXPECT_STREQ(part, "268507-");
    char text[32];
    uint32_t end = AppendMainDataListEntryText(text, 0, sizeof(text), 1, 512);
    EXPECT_EQ(std::string(text, end), "None") << "the unit without text";
    end = AppendMainDataListEntryText(text, 0, sizeof(text), 13, 4103);
    EXPECT_EQ(std::string(text, end), "Standby");
}

}  // namespace
