/*
 * Checks the unit conversions, the wire diameter lookups in both directions, and the functions
 * that turn enum values into text. The diameter tests go from size to inches and back, and rely on
 * 0.0 and 255 as the answers for no match. Most of the name tests run over one table from
 * lookupCases(), which wraps each function so that it takes a plain int and can be fed values
 * outside its enum. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EventCommon.h"

namespace {

using namespace Kelvane;

TEST(UnitConversion, InchesAndMillimetres) {
    EXPECT_DOUBLE_EQ(ConvertmmToInches(25.4), 1.0);
    EXPECT_DOUBLE_EQ(ConvertInchesTomm(0.035), 0.889);
    // 1.2 / 25.4 has no exact binary form; EXPECT_DOUBLE_EQ allows 4 units in the last place,
    // which absorbs the rounding of the round trip.
    EXPECT_DOUBLE_EQ(ConvertInchesTomm(ConvertmmToInches(1.2)), 1.2);
}

TEST(WireDiameter, EverySizeWithADiameterMapsBackToItself) {
    int sizesWithDiameter = 0;
    for (int size = 0; size < WireSize_Count; ++size) {
        const double inches = GetWireDiameterInInches(static_cast<WireSize_e>(size));
        // 0.0 marks a size without a diameter. Looking it up would give 255, not the size, so it
        // is skipped.
        if (inches == 0.0) {
            continue;
        }
        // Without this count the test would also pass if every size returned 0.0, since the loop
        // would then check nothing.
        ++sizesWithDiameter;
        SCOPED_TRACE(WireSizeStrings[size]);
        // The diameter is narrowed to float first, so the match has to survive that loss of
        // precision.
        EXPECT_EQ(GetWireDiameterFromInches(static_cast<float>(inches)), size);
    }
    // All but the three NA sizes have a diameter.
    EXPECT_EQ(sizesWithDiameter, WireSize_Count - 3);
}

TEST(WireDiameter, Ladder) {
    struct Case {
        float inches;
        int size;
    };
    // 255 is the answer when no size fits: zero, negative, too thin or too thick. An input need
    // not equal a nominal diameter, as 0.15 gives the 5/32 (0.15625) size. Yet 0.063, 0.0629921
    // (1.6 / 25.4) and 0.0625 lie within 0.0005 of each other and must give three different sizes.
    const Case cases[] = {
        {0.035f, WireSize_035},
        {0.0354f, WireSize_09mm},
        {0.01f, 255},
        {0.2f, 255},
        {0.0f, 255},
        {-0.035f, 255},
        {0.0115f, WireSize_023},
        {0.171875f, 255},
        {0.063f, WireSize_063},
        {0.0629921f, WireSize_16mm},
        {0.0625f, WireSize_1_16},
        {0.15f, WireSize_5_32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inches);
        EXPECT_EQ(GetWireDiameterFromInches(c.inches), c.size);
    }
}

TEST(WireDiameter, DiametersOfSizesAndOfValuesWithoutOne) {
    EXPECT_DOUBLE_EQ(GetWireDiameterInInches(WireSize_035), 0.035);
    EXPECT_DOUBLE_EQ(GetWireDiameterInInches(WireSize_3_64), 0.046875);
    // Metric sizes are expected as the full quotient, about 0.0472441; a rounded table value such
    // as 0.0472 would fail.
    EXPECT_DOUBLE_EQ(GetWireDiameterInInches(WireSize_12mm), 1.2 / 25.4);
    EXPECT_DOUBLE_EQ(GetWireDiameterInInches(WireSize_30mm), 3.0 / 25.4);
    // A braced list in a range-for needs one element type, hence the casts of the enumerators to
    // int.
    for (int size :
         {12, static_cast<int>(WireSize_Count), static_cast<int>(UndefinedSize), 255, -1, 100000}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(GetWireDiameterInInches(static_cast<WireSize_e>(size)), 0.0);
    }
}

// Each lookup with its first and last entry and the size of its table.
struct LookupCase {
    const char* name;
    std::function<const char*(int)> lookup;
    int count;
    const char* first;
    const char* last;
    // Kept per case because the status line lookups answer "?unknown?". The alloy entry "UNKNOWN"
    // is a real one at index 0, and the case-sensitive comparison keeps it apart from "unknown".
    const char* unknown;
};

std::vector<LookupCase> lookupCases() {
    return {
        {"process", [](int v) { return GetProcessIDString(static_cast<VirnProcessId>(v)); },
         VIRN_PROCESS_ID_Count, "MIG", "MIG_JORN", "unknown"},
        {"wire type", [](int v) { return GetWireTypeString(static_cast<WireType_e>(v)); }, WireType_Count,
         "Steel", "Cu", "unknown"},
        {"wire size", [](int v) { return GetWireSizeString(static_cast<WireSize_e>(v)); }, WireSize_Count,
         "0.023", "0.118 (3.0mm)", "unknown"},
        {"gas", [](int v) { return GetGasIDString(static_cast<_GasID_e>(v)); }, GasID_Count, "CO2", "NA",
         "unknown"},
        {"alloy", [](int v) { return GetAlloyIDString(static_cast<AlloyID_e>(v)); }, AlloyID_Count, "UNKNOWN",
         "INC", "unknown"},
        {"wire descriptor", [](int v) { return GetCompleteWireDescriptor(static_cast<AlloyID_e>(v)); },
         AlloyID_Count, "UNKNOWN", "INC", "unknown"},
        {"power supply type",
         [](int v) { return GetPowerSupplyTypeString(static_cast<PowerSupplyType_e>(v)); },
         PowerSupplyType_Count, "Unknown", "Merivalon2", "unknown"},
        {"power supply state",
         [](int v) { return GetPowerSupplyStateString(static_cast<_PowerSupplyState_e>(v)); },
         PowerSupplyState_Count, "Power-on", "Library-read", "unknown"},
        {"feeder type", [](int v) { return GetFeederTypeString(static_cast<FeederType_e>(v)); },
         FeederType_Count, "Unknown", "FerrovyVeskar", "unknown"},
        {"generic error",
         [](int v) { return GetGenericErrorTypeString(static_cast<_GenericErrorType_e>(v)); },
         GenericErrorType_Count, "None", "Internal-system-data", "unknown"},
        {"status line", [](int v) { return GetUIMenuStatusStringType(v); },
         UIMenuStatusString_AdditionalLine05 + 1, "Unknown", "AdditionalLine-05", "?unknown?"},
        {"status line enum",
         [](int v) { return GetUIMenuStatusStringType(static_cast<UIMenuStatusString_e>(v)); },
         UIMenuStatusString_AdditionalLine05 + 1, "Unknown", "AdditionalLine-05", "?unknown?"},
    };
}

TEST(NameLookup, FirstAndLastEntries) {
    for (const LookupCase& c : lookupCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.lookup(0), c.first);
        EXPECT_STREQ(c.lookup(c.count - 1), c.last);
    }
}

// Values from the machine may be anything: none may read outside its table.
TEST(NameLookup, ValuesWithoutAnEntryGiveTheUnknownText) {
    for (const LookupCase& c : lookupCases()) {
        SCOPED_TRACE(c.name);
        // count is the first value past the table, so with the last-entry test it pins the upper
        // bound from both sides. Negative values catch a check of the upper bound alone. 256 and
        // -255 would become 0 and 1 if cut to a byte, and so return real entries.
        for (int value :
             {c.count, c.count + 1, 255, 256, -1, -255, 0x7fffffff, static_cast<int>(0x80000000)}) {
            SCOPED_TRACE(value);
            EXPECT_STREQ(c.lookup(value), c.unknown);
        }
    }
}

TEST(NameLookup, NamesKeptAsThePeersKnowThem) {
    EXPECT_STREQ(GetWireTypeString(WireType_NA1), "NA");
    // The text is compared exactly, so its spelling has to stay even where it differs from the
    // enumerator.
    EXPECT_STREQ(GetWireTypeString(WireType_LoadbankCC), "LoadbancCC");
    EXPECT_STREQ(GetWireSizeString(WireSize_NA2), "NA");
    EXPECT_STREQ(GetWireSizeString(WireSize_16mm), "0.063 (1.6mm)");
    EXPECT_STREQ(GetGasIDString(GasID_H90_C2_5), "AR07_HE90_CO202");
    EXPECT_STREQ(GetGasIDString(GasID_Argon), "AR");
    EXPECT_STREQ(GetAlloyIDString(AlloyID_NA1), "NA1");
    EXPECT_STREQ(GetAlloyIDString(AlloyID_MCVantage), "MC_VANT");
    EXPECT_STREQ(GetProcessIDString(VIRN_PROCESS_ID_Loadbank), "Load-Bank");
    EXPECT_STREQ(GetProcessIDString(VIRN_PROCESS_ID_ACStick), "AC_STICK");
    EXPECT_STREQ(GetGenericErrorTypeString(GenericGenericErrorType_USER_INTERFACE), "User-interface");
    EXPECT_STREQ(GetPowerSupplyStateString(PowerSupplyState_CONTACTOR_ON), "Contactor-engaged");
    EXPECT_STREQ(GetUIMenuStatusStringType(UIMenuStatusString_EthernetMAC), "EtherneMAC");
    EXPECT_STREQ(GetUIMenuStatusStringType(UIMenuStatusString_QuorvantineLine01), "QuorvantineLine-01");
    // A new process ID has to raise both values together.
    EXPECT_EQ(QUORVANTINE_PROCESS_ID_SIZE, static_cast<int>(VIRN_PROCESS_ID_Count));
}

TEST(NameLookup, ProcessNamesAreDistinct) {
    for (int a = 0; a < VIRN_PROCESS_ID_Count; ++a) {
        // Starting at a + 1 compares each pair once and no entry with itself.
        for (int b = a + 1; b < VIRN_PROCESS_ID_Count; ++b) {
            EXPECT_STRNE(ProcessIDStrings[a], ProcessIDStrings[b]) << a << " " << b;
        }
    }
}

}  // namespace
