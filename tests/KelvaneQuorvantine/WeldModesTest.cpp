/*
 * Checks the weld-mode and weld-id helpers over plain integer codes. The mode tests walk the whole
 * 8-bit range, so codes without a name are tested too, and the id test probes both sides of the
 * edge where the reserved ids at the top of the 16-bit range begin.
 */
#include <gtest/gtest.h>

#include <set>

#include "KelvaneQuorvantine/WeldIds.h"
#include "KelvaneQuorvantine/WeldModes.h"

namespace {

TEST(WeldModes, PulseModesAreAllButTheSteadyList) {
    const std::set<int> steady = {0,  10, 11, 12, 13,  20,  30,  60,  70, 72,
                                  73, 74, 75, 76, 100, 102, 103, 104, 105};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Unnamed codes such as 6 and 101 must count as pulse modes here.
    for (int mode = 0; mode <= 255; ++mode) {
        EXPECT_EQ(IsPulseMode(static_cast<uint8_t>(mode)), steady.count(mode) == 0) << mode;
    }
}

TEST(WeldModes, NamesCarryTheirBlanksAndUnknownCodesAreInvalid) {
    struct Case {
        int mode;
        const char* name;
    } cases[] = {
        {0, " GMAW "},
        {1, " Pulsed GMAW "},
        {70, " GMAW CV w CAT Porosity Algorithms "},
        {80, " PGTAW Slow Pulse DC (TIG) "},
        {115, " Continuous Pulsed-TIG/MIG end "},
        {6, "invalid mode"},
        {101, "invalid mode"},
        {116, "invalid mode"},
        {255, "invalid mode"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModeType(static_cast<uint8_t>(c.mode)), c.name) << c.mode;
    }
    int named = 0;
    for (int mode = 0; mode <= 255; ++mode) {
        named += ModeType(static_cast<uint8_t>(mode)) != "invalid mode";
    }
    EXPECT_EQ(named, 38);
}

TEST(WeldIds, OnlyTheFourTopIdsAreSpecial) {
    EXPECT_FALSE(IsThisASpecialWeldId(0));
    EXPECT_FALSE(IsThisASpecialWeldId(65531));
    EXPECT_TRUE(IsThisASpecialWeldId(65532));
    EXPECT_TRUE(IsThisWeldAfterClamp(65532));
    EXPECT_TRUE(IsThisWeldIgnored(65533));
    EXPECT_TRUE(IsThisWeldExtra(65534));
    EXPECT_TRUE(IsThisWeldFalseArc(65535));
    EXPECT_FALSE(IsThisWeldAfterClamp(65533));
    EXPECT_FALSE(IsThisWeldFalseArc(65534));
}

}  // namespace
