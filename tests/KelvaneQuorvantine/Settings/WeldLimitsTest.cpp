/*
 * Checks the limits of a weld: their defaults, the keys and order in which they are written, and
 * how they are read back and copied. A table of windows pairs each name with its accessors, so one
 * loop covers all their defaults. Round trips change each value before reading, which exposes a
 * key that is skipped. The last test feeds in missing, malformed and oversized values and expects
 * the default, or the value cut to its width.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "SettingsTestSupport.h"

namespace {

using Quorvantine::test::compactJson;
using Quorvantine::test::makeEveryValueDistinct;
using Quorvantine::test::newObject;
using Quorvantine::test::parse;

// One limit window as the tests see it: pointers to the three accessors, and the values they must
// return on a new object. The stem only labels failures.
struct Window {
    const char* stem;
    bool (WeldLimits::*enabled)() const;
    float (WeldLimits::*lower)() const;
    float (WeldLimits::*upper)() const;
    bool defaultEnabled;
    float defaultLower;
    float defaultUpper;
};

// One row per window, its accessors named from the stem as the record names them.
// clang-format off
#define WINDOW(stem, on, lower, upper)                                                    \
    {#stem, &WeldLimits::Is##stem##Enabled, &WeldLimits::Get##stem##LowerLimit,           \
     &WeldLimits::Get##stem##UpperLimit, on, lower, upper}
// clang-format on
const Window kWindows[] = {
    WINDOW(SPCurrent, true, 0, 1000),  WINDOW(SPVoltage, true, 0, 100),
    WINDOW(SPWire, false, 0, 1000),    WINDOW(SPGas, false, 0, 100),
    WINDOW(SACurrent, false, 0, 1000), WINDOW(SABgdCurrent, false, 0, 1000),
    WINDOW(SAVoltage, false, 0, 100),  WINDOW(SABgdVoltage, false, 0, 100),
    WINDOW(SAWire, false, 0, 1000),    WINDOW(SAGas, false, 0, 100),
    WINDOW(SAOther, false, 0, 100),    WINDOW(SAPPS, false, 0, 500),
    WINDOW(SAPW, false, 0, 100),       WINDOW(SAPower, false, 0, 10000),
    WINDOW(SAShort, false, 0, 500),    WINDOW(NGA_AS, false, 0, 100),
    WINDOW(NGA_AD, false, 0, 100),     WINDOW(NGA_AV, false, 0, 100),
    WINDOW(NGA_AC, false, 0, 100),
};
#undef WINDOW

// Covers the windows through the table, then the settings that belong to no window, such as
// margins, percentages, delays and the weld class.
TEST(WeldLimits, DefaultsEnableOnlyTheSetPointCurrentAndVoltageWindows) {
    const WeldLimits limits;
    for (const Window& window : kWindows) {
        SCOPED_TRACE(window.stem);
        EXPECT_EQ((limits.*window.enabled)(), window.defaultEnabled);
        EXPECT_EQ((limits.*window.lower)(), window.defaultLower);
        EXPECT_EQ((limits.*window.upper)(), window.defaultUpper);
    }
    // Gathered in one vector, so a single comparison checks all ten, and a failure prints the
    // whole list.
    const std::vector<BYTE> margins = {limits.GetSACurrentLowerMargin(), limits.GetSACurrentUpperMargin(),
                                       limits.GetSAVoltageLowerMargin(), limits.GetSAVoltageUpperMargin(),
                                       limits.GetSAWireLowerMargin(),    limits.GetSAWireUpperMargin(),
                                       limits.GetSAGasLowerMargin(),     limits.GetSAGasUpperMargin(),
                                       limits.GetSAOtherLowerMargin(),   limits.GetSAOtherUpperMargin()};
    // The parentheses matter: this is ten elements of value 20, while braces would make a list of
    // the two values 10 and 20.
    EXPECT_EQ(margins, std::vector<BYTE>(10, 20));
    EXPECT_EQ(limits.GetSPFaultPercentage(), 20);
    EXPECT_EQ(limits.GetSPWarningPercentage(), 20);
    EXPECT_EQ(limits.GetSAFaultPercentage(), 99);
    EXPECT_EQ(limits.GetSAWarningPercentage(), 99);
    EXPECT_EQ(limits.GetNGAFaultPercentage(), 99);
    EXPECT_EQ(limits.GetNGAWarningPercentage(), 99);
    for (BYTE value : {limits.GetSPNPercent(), limits.GetSPMSeconds(), limits.GetSANPercent(),
                       limits.GetSAMSeconds(), limits.GetNGANPercent(), limits.GetNGAMSeconds()}) {
        EXPECT_EQ(value, 100);
    }
    EXPECT_EQ(limits.GetNGAArcDisturbanceContributors(), 255);
    EXPECT_EQ(limits.GetNGAArcInconsistencyContributors(), 255);
    EXPECT_FALSE(limits.IsThisAWeldClass());
    EXPECT_EQ(limits.GetWeldClassID(), 0);
    EXPECT_EQ(limits.GetWeldClassName(), "");
    EXPECT_EQ(limits.GetMode(), 0);
    EXPECT_EQ(limits.GetStartDelayInTenths(), 4);
    EXPECT_EQ(limits.GetEndDelayInTenths(), 4);
}

// Follows cJSON's sibling links, which keep the order in which the keys were added. The object
// must not be null, as its child is read straight away.
std::vector<std::string> keysOf(const cJSON* object) {
    std::vector<std::string> keys;
    for (const cJSON* item = object->child; item != nullptr; item = item->next) {
        keys.push_back(item->string);
    }
    return keys;
}

// Fixes the number of keys and their order at both ends and around the AD window, so a key that is
// added, dropped or moved there shows up.
TEST(WeldLimits, WritesItsKeysInFileOrderWithTheDisturbanceMaskAfterTheADWindow) {
    JsonTree object = newObject();
    ASSERT_TRUE(WeldLimits().WriteToJSON(object.get()));
    const std::vector<std::string> keys = keysOf(object.get());
    ASSERT_EQ(keys.size(), 87u);
    EXPECT_EQ(keys.front(), "isThisAWeldClass");
    EXPECT_EQ(keys.back(), "ArcInconsistencyContributors");
    // The end of the range is exclusive, so these are the eight keys at indexes 76 to 83.
    const std::vector<std::string> aroundAD(keys.begin() + 76, keys.begin() + 84);
    EXPECT_EQ(aroundAD,
              (std::vector<std::string>{"ADEnabled", "ADLLimit", "ADULimit", "ArcDisturbanceContributors",
                                        "AVEnabled", "AVLLimit", "AVULimit", "ACEnabled"}));
    // Values are written as JSON strings, floats with six decimals and booleans as words, hence
    // the quotes inside the expected text.
    EXPECT_EQ(compactJson(cJSON_GetObjectItem(object.get(), "CspULimit")), "\"1000.000000\"");
    EXPECT_EQ(compactJson(cJSON_GetObjectItem(object.get(), "CspEnabled")), "\"true\"");
    EXPECT_FALSE(WeldLimits().WriteToJSON(nullptr));
}

TEST(WeldLimits, EveryKeyReadsBackIntoTheMemberItWasWrittenFrom) {
    JsonTree written = newObject();
    WeldLimits().WriteToJSON(written.get());
    // Without this step a key that is never read would go unnoticed, because the member would
    // still hold the same default that was written.
    makeEveryValueDistinct(written.get());

    WeldLimits limits;
    ASSERT_TRUE(limits.ReadFromJSON(written.get()));
    JsonTree again = newObject();
    limits.WriteToJSON(again.get());
    EXPECT_EQ(compactJson(again.get()), compactJson(written.get()));

    // The copy starts from the defaults, so any member that CopyFrom leaves out makes its text
    // differ from the changed values.
    WeldLimits copy;
    ASSERT_TRUE(copy.CopyFrom(&limits));
    JsonTree copied = newObject();
    copy.WriteToJSON(copied.get());
    EXPECT_EQ(compactJson(copied.get()), compactJson(written.get()));
    EXPECT_FALSE(copy.CopyFrom(nullptr));
    // The default is false and was swapped to true above, so true here can only come from the
    // earlier successful copy.
    EXPECT_TRUE(copy.IsThisAWeldClass()) << "a failed copy changes nothing";
}

// A bad value falls back to the default of its own key and does not stop the others from being
// read: in the row with letters, StartDelay still becomes 9.
TEST(WeldLimits, ReadStartsFromTheDefaultsAndKeepsThemForBadValues) {
    struct Case {
        const char* name;
        const char* json;
        float cspUpper;
        WORD disturbance;
        BYTE startDelay;
        bool gspEnabled;
    };
    // Too large integers lose their high bits: 70000 - 65536 = 4464 for the 16-bit mask, and 300 -
    // 256 = 44 for the 8-bit delay. A float out of range is dropped instead, which leaves 1000. A
    // boolean is true when its text contains "true" in small letters, and an unquoted JSON literal
    // does not count as text.
    const Case cases[] = {
        {"no keys: the defaults", "{}", 1000, 255, 4, false},
        {"well-formed values",
         R"({"CspULimit":"12.5","ArcDisturbanceContributors":"7","StartDelay":"9",)"
         R"("GspEnabled":"true"})",
         12.5f, 7, 9, true},
        {"letters", R"({"CspULimit":"abc","ArcDisturbanceContributors":"x1","StartDelay":"9"})", 1000, 255, 9,
         false},
        {"JSON numbers and literals",
         R"({"CspULimit":12.5,"ArcDisturbanceContributors":7,"GspEnabled":true})", 1000, 255, 4, false},
        {"a float beyond the range", R"({"CspULimit":"1e40","StartDelay":"3"})", 1000, 255, 3, false},
        {"integers cut to their width", R"({"ArcDisturbanceContributors":"70000","StartDelay":"300"})", 1000,
         4464, 44, false},
        {"booleans: capitals and digits are false", R"({"GspEnabled":"TRUE"})", 1000, 255, 4, false},
        {"booleans: any text holding true", R"({"GspEnabled":"xtruex"})", 1000, 255, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTree object = parse(c.json);
        ASSERT_NE(object, nullptr);
        WeldLimits limits;
        // Non-default values first: reading must start over from the defaults.
        JsonTree other = parse(R"({"CspULimit":"1.0","ArcDisturbanceContributors":"1","StartDelay":"1",)"
                               R"("GspEnabled":"true"})");
        // Sets all four checked members away from their defaults. In the row without keys they
        // must all return to them, so a value left over from this read would fail the test.
        limits.ReadFromJSON(other.get());
        ASSERT_TRUE(limits.ReadFromJSON(object.get()));
        // Exact comparison works here because 12.5 and 1000 have exact float representations.
        EXPECT_EQ(limits.GetSPCurrentUpperLimit(), c.cspUpper);
        EXPECT_EQ(limits.GetNGAArcDisturbanceContributors(), c.disturbance);
        EXPECT_EQ(limits.GetStartDelayInTenths(), c.startDelay);
        EXPECT_EQ(limits.IsSPGasEnabled(), c.gspEnabled);
    }
    // A null object is refused with false, just as WriteToJSON and CopyFrom refuse null.
    WeldLimits limits;
    EXPECT_FALSE(limits.ReadFromJSON(nullptr));
}

}  // namespace
