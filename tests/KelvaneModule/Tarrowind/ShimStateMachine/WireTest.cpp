/*
 * Checks how Wire turns an alloy, a diameter and a size into pounds per foot.
 * GetWireWeight_lbsPerFoot has two sources: a table of inches per pound and, where that has no
 * entry, the volume of a foot of wire times a density. The first test takes both ways; the second
 * checks the mapping of alloys to table columns, the sizes in inches and the filler in the unused
 * columns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KelvaneModule/Tarrowind/ShimStateMachine/Wire.h"

namespace {

using Kelvane::Wire;

// Twelve inches times the round cross-section times pounds per cubic inch: 0.045 in at 0.276 gives
// about 0.00527 lb/ft.
double byDensity(double diameter, double density) {
    return 12.0 * M_PI * (diameter / 2.0) * (diameter / 2.0) * density;
}

// A row from the table expects 12 over its inches per pound, so steel at 0.035 gives 12 / 3650,
// about 0.003288. The density would give about 0.003289, which EXPECT_DOUBLE_EQ tells apart, so
// the result also shows which way was taken.
TEST(WireTest, WeightFromTheTableOrFromTheDensity) {
    const Wire wire;
    struct Case {
        const char* name;
        int alloy;
        double diameter;
        // A plain int, cast at the call, so that a row can hold a number such as -1.
        int size;
        double weight;
    };
    // The table needs no diameter: 0.0 with WireSize_NA still gives 12 / 99. The density does need
    // one, and 0.0099 or NaN gives a weight of 0. A size of -1 must not index the table and falls
    // to the density.
    const Case cases[] = {
        {"steel 0.035", Kelvane::AlloyID_SteelE70, 0.035, Kelvane::WireSize_035, 12.0 / 3650},
        {"aluminium 1.2 mm", Kelvane::AlloyID_Al5xxx, 0.047, Kelvane::WireSize_12mm, 12.0 / 6005},
        {"silicon bronze 3.0 mm", Kelvane::AlloyID_SiBronze, 0.118, Kelvane::WireSize_30mm, 12.0 / 297},
        {"flux core 0.045", Kelvane::AlloyID_FluxCore, 0.045, Kelvane::WireSize_045, 12.0 / 2750},
        {"inconel 0.063", Kelvane::AlloyID_Inconel, 0.063, Kelvane::WireSize_063, 12.0 / 1105},
        {"size without diameter", Kelvane::AlloyID_SS308, 0.0, Kelvane::WireSize_NA, 12.0 / 99},
        {"aluminium bronze by density", Kelvane::AlloyID_AlBronze, 0.045, Kelvane::WireSize_045,
         byDensity(0.045, 0.276)},
        {"undefined size by steel density", Kelvane::AlloyID_SteelE70, 0.05, Kelvane::UndefinedSize,
         byDensity(0.05, 0.28489)},
        {"copper by density", Kelvane::AlloyID_Copper, 0.04, Kelvane::WireSize_040, byDensity(0.04, 0.322)},
        {"titanium by density", Kelvane::AlloyID_Titanium, 0.04, Kelvane::WireSize_040,
         byDensity(0.04, 0.163)},
        {"nickel by density", Kelvane::AlloyID_Nickel, 0.04, Kelvane::WireSize_040, byDensity(0.04, 0.312)},
        {"unknown alloy by steel density", Kelvane::AlloyID_NA, 0.04, Kelvane::WireSize_040,
         byDensity(0.04, 0.28489)},
        {"stainless off the table", Kelvane::AlloyID_SS316, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.29031)},
        {"metal core off the table", Kelvane::AlloyID_MCVantage, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.26659)},
        {"aluminium off the table", Kelvane::AlloyID_Al4xxx, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.09574)},
        {"inconel off the table", Kelvane::AlloyID_Inconel622, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.29031)},
        {"flux core off the table", Kelvane::AlloyID_FluxCore, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.22664)},
        {"silicon bronze off the table", Kelvane::AlloyID_SiBronze, 0.04, Kelvane::UndefinedSize,
         byDensity(0.04, 0.30715)},
        {"thin wire off the table", Kelvane::AlloyID_AlBronze, 0.0099, Kelvane::UndefinedSize, 0.0},
        {"not a number off the table", Kelvane::AlloyID_Titanium, std::nan(""), Kelvane::UndefinedSize, 0.0},
        {"negative size off the table", Kelvane::AlloyID_SteelE70, 0.035, -1, byDensity(0.035, 0.28489)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(wire.GetWireWeight_lbsPerFoot(static_cast<Kelvane::AlloyID_e>(c.alloy), c.diameter,
                                                       static_cast<Kelvane::WireSize_e>(c.size)),
                         c.weight);
    }
}

// Alloy numbers are not grouped by family: 1 and 26 share STL, while 20, 25 and 37 lie between
// numbers that have a column and have none themselves.
TEST(WireTest, AlloyFamiliesAndDiameters) {
    struct Case {
        int alloy;
        Wire::eLUTAlloys column;
    };
    const Case cases[] = {
        {0, Wire::NoLUTRepresentation},
        {1, Wire::STL},
        {26, Wire::STL},
        {5, Wire::ALUM},
        {7, Wire::ALUM},
        {8, Wire::SS},
        {27, Wire::SS},
        {15, Wire::MCOR},
        {30, Wire::MCOR},
        {35, Wire::MCOR},
        {22, Wire::SBR},
        {23, Wire::INCO},
        {40, Wire::INCO},
        {36, Wire::FCAW},
        {20, Wire::NoLUTRepresentation},
        {25, Wire::NoLUTRepresentation},
        {37, Wire::NoLUTRepresentation},
        {41, Wire::NoLUTRepresentation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alloy);
        EXPECT_EQ(Wire::ConvertTWAlloyToLUTAlloyEnum(static_cast<Kelvane::AlloyID_e>(c.alloy)), c.column);
    }
    const Wire wire;
    // The size enumerator is the index and the entries are inches, so 0.8 mm is held as about
    // 0.0315.
    EXPECT_DOUBLE_EQ(wire.mLUTWireSizes[Kelvane::WireSize_023], 0.023);
    EXPECT_DOUBLE_EQ(wire.mLUTWireSizes[Kelvane::WireSize_NA1], 1.0);
    EXPECT_DOUBLE_EQ(wire.mLUTWireSizes[Kelvane::WireSize_08mm], 0.8 / 25.4);
    for (const auto& row : Wire::mWeightTable_InchesPerLb) {
        EXPECT_EQ(row[Wire::UNUSED_ALLOY_1], 99);
        EXPECT_EQ(row[Wire::UNUSED_ALLOY_2], 99);
    }
}

}  // namespace
