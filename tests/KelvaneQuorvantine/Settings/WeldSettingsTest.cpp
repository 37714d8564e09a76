/*
 * Checks how weld settings load from JSON, save to it, copy and print. The tests build a JSON
 * tree, let WeldSettings read or write it, and compare getters or the compact text of a second
 * write. The limits held by the settings travel in the same object, so a round trip covers both.
 * Reading starts over from the defaults except for the weld id, and a value that cannot be read
 * leaves its own default in place without stopping the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "KelvaneQuorvantine/Settings/WeldSettings.h"
#include "SettingsTestSupport.h"

namespace {

using Quorvantine::test::compactJson;
using Quorvantine::test::makeEveryValueDistinct;
using Quorvantine::test::newObject;
using Quorvantine::test::parse;

// Used both for a newly built object and for one that has read an empty tree after other values,
// so it leaves the weld id to the caller: the id is the one value that differs between those
// cases.
void expectDefaults(const WeldSettings& weld) {
    EXPECT_EQ(weld.GetWeldName(), "default");
    EXPECT_EQ(weld.GetWeldLabel(), "");
    EXPECT_FALSE(weld.IsJointSetting());
    EXPECT_FALSE(weld.IsMonitoringDisabled());
    EXPECT_FALSE(weld.IsIndividualFalseArcEnabled());
    EXPECT_EQ(weld.GetIndividualFalseArcLength(), 7);
    EXPECT_FALSE(weld.IsDurationTestingEnabled());
    EXPECT_EQ(weld.GetMinDurationLimit(), 0.0f);
    EXPECT_EQ(weld.GetMaxDurationLimit(), 60.0f);
    EXPECT_FALSE(weld.IsDepositionTestingEnabled());
    EXPECT_EQ(weld.GetMinDepositionLimit(), 0.0f);
    EXPECT_EQ(weld.GetMaxDepositionLimit(), 1.0f);
    EXPECT_FALSE(weld.IsUseAPowerSupplySettingEnabled());
    EXPECT_EQ(weld.GetThePowerSupplySetting(), 1);
    EXPECT_FALSE(weld.AreThereMemoryControlSettings());
    EXPECT_FALSE(weld.IsLeftGunSelected());
    EXPECT_FALSE(weld.IsACommandEnabled());
    EXPECT_EQ(weld.GetVoltageCommand(), 0.0f);
    // The limits are compared through their JSON text rather than one getter at a time, so a limit
    // that gets written is covered here without being named.
    JsonTree limits = newObject();
    JsonTree defaultLimits = newObject();
    weld.GetWeldLimitsPointer()->WriteToJSON(limits.get());
    WeldLimits().WriteToJSON(defaultLimits.get());
    EXPECT_EQ(compactJson(limits.get()), compactJson(defaultLimits.get()));
}

TEST(WeldSettings, AKeylessObjectReadsAsADefaultWeldOne) {
    expectDefaults(WeldSettings());
    EXPECT_EQ(WeldSettings().GetWeldID(), 1);
    EXPECT_EQ(WeldSettings(9).GetWeldID(), 9);

    // Everything different first: reading must start over from the defaults.
    JsonTree written = newObject();
    WeldSettings().WriteToJSON(written.get());
    makeEveryValueDistinct(written.get());
    WeldSettings weld;
    weld.ReadFromJSON(written.get());
    // Without this check the test could pass for nothing: had the first read failed, the weld
    // would still hold its defaults and the empty object would seem to have reset it.
    ASSERT_NE(weld.GetWeldName(), "default");

    JsonTree empty = parse("{}");
    ASSERT_TRUE(weld.ReadFromJSON(empty.get()));
    expectDefaults(weld);
    EXPECT_NE(weld.GetWeldID(), 1) << "the weld id stays unless the object has one";
    EXPECT_FALSE(weld.ReadFromJSON(nullptr));
}

TEST(WeldSettings, WritesTheWeldKeysThenTheLimitKeysInOneObject) {
    JsonTree object = newObject();
    ASSERT_TRUE(WeldSettings(3).WriteToJSON(object.get()));
    // The limits are not nested under a key of their own: 28 weld keys and 87 limit keys make 115
    // direct children. A key added to either side changes this sum.
    EXPECT_EQ(cJSON_GetArraySize(object.get()), 28 + 87);
    EXPECT_EQ(compactJson(object->child), "\"3\"");
    EXPECT_STREQ(object->child->string, "WeldID");
    // cJSON keeps an object's members as a linked list in the order they were added, so next is
    // the key written straight after. The first limit key following the last weld key proves the
    // order of the two groups.
    const cJSON* lastWeldKey = cJSON_GetObjectItem(object.get(), "fArcControlCommand");
    ASSERT_NE(lastWeldKey, nullptr);
    ASSERT_NE(lastWeldKey->next, nullptr);
    EXPECT_STREQ(lastWeldKey->next->string, "isThisAWeldClass");
    EXPECT_EQ(compactJson(cJSON_GetObjectItem(object.get(), "fMaxDuration")), "\"60.000000\"");
    EXPECT_EQ(compactJson(cJSON_GetObjectItem(object.get(), "WeldName")), "\"default\"");
    EXPECT_FALSE(WeldSettings().WriteToJSON(nullptr));
}

// Comparing whole texts means a key that is written but not read back, or not copied, shows up as
// its default against the changed value. The key order and number format must match as well.
TEST(WeldSettings, EveryKeyReadsBackAndCopiesWithTheLimits) {
    JsonTree written = newObject();
    WeldSettings().WriteToJSON(written.get());
    makeEveryValueDistinct(written.get());

    WeldSettings weld;
    ASSERT_TRUE(weld.ReadFromJSON(written.get()));
    JsonTree again = newObject();
    weld.WriteToJSON(again.get());
    EXPECT_EQ(compactJson(again.get()), compactJson(written.get()));

    // Starts with an id unlike the source's. The written text includes WeldID, so the comparison
    // below also proves that copying replaces the id, unlike reading an object that has none.
    WeldSettings copy(77);
    ASSERT_TRUE(copy.CopyFrom(&weld));
    JsonTree copied = newObject();
    copy.WriteToJSON(copied.get());
    EXPECT_EQ(compactJson(copied.get()), compactJson(written.get()));

    WeldSettings untouched(5);
    EXPECT_FALSE(untouched.CopyFrom(nullptr));
    EXPECT_EQ(untouched.GetWeldID(), 5);
}

TEST(WeldSettings, BooleansAreTrueOnlyForTextHoldingTheLowerCaseWord) {
    const struct {
        // The match is a case-sensitive search inside the text, not a comparison of the whole:
        // "xtruex" holds "true" and counts, while "True" and "1" do not.
        const char* text;
        bool joint;
    } cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"xtruex", true}, {"True", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonTree object = parse(std::string(R"({"isJoint":")") + c.text + "\"}");
        WeldSettings weld;
        weld.ReadFromJSON(object.get());
        EXPECT_EQ(weld.IsJointSetting(), c.joint);
    }
}

// Here "abc" and "xyz" are no numbers and 1e40 is beyond a float's range, so those fields keep
// what they had; for the id that is the constructor's 4, not 1. The false arc length is not
// rejected but cut to its low 8 bits: 300 - 256 = 44. The keys between and after the bad ones
// still load.
TEST(WeldSettings, BadNumbersKeepTheirDefaultsAndTheRestLoads) {
    JsonTree object = parse(R"({"WeldID":"abc","fMaxDuration":"1e40","thePowerSupplySetting":70000,)"
                            R"("individualFalseArcinTenthsOfSeconds":"300","WeldName":"root",)"
                            R"("fMinDuration":"2.5","CspULimit":"xyz","VspULimit":"55.5"})");
    WeldSettings weld(4);
    ASSERT_TRUE(weld.ReadFromJSON(object.get()));
    EXPECT_EQ(weld.GetWeldID(), 4);
    EXPECT_EQ(weld.GetMaxDurationLimit(), 60.0f);
    EXPECT_EQ(weld.GetThePowerSupplySetting(), 1);
    EXPECT_EQ(weld.GetIndividualFalseArcLength(), 44);
    EXPECT_EQ(weld.GetWeldName(), "root");
    // Both 2.5 and 55.5 have exact binary forms, so exact comparison of the floats holds.
    EXPECT_EQ(weld.GetMinDurationLimit(), 2.5f);
    EXPECT_EQ(weld.GetWeldLimitsPointer()->GetSPCurrentUpperLimit(), 1000.0f);
    EXPECT_EQ(weld.GetWeldLimitsPointer()->GetSPVoltageUpperLimit(), 55.5f);
}

TEST(WeldSettings, MemoryControlDetailsNameTheCommandsGiven) {
    struct Case {
        const char* name;
        const char* json;
        const char* text;
    };
    // A command's value is printed only when its flag is T, each with its own precision: 24.56
    // gives 24.6V, -2.5 gives -2.50, 350.04 gives 350.0ipm and 3.127 gives 3.13. The power supply
    // number is printed either way, as 1 by default. Spaces are part of the expected text,
    // including the one at the end.
    const Case cases[] = {
        {"no commands", "{}",
         "    Memory Control Settings:  HSData?: F Left?: F Right?: F Synergic?: F Use#?: F #: 1\n"
         "    Vcmd?: F   ALcmd?: F   WScmd?: F   ACcmd?: F"},
        {"every command",
         R"({"isHighSampleRateDataEnabled":"true","isRightGunSelected":"true","isSynergic":"true",)"
         R"("useAPowerSupplySetting":"true","thePowerSupplySetting":"12","isVoltageCommandEnabled":"true",)"
         R"("fVoltageCommand":"24.56","isArcLengthCommandEnabled":"true","fArcLengthCommand":"-2.5",)"
         R"("isWireSpeedCommandEnabled":"true","fWireSpeedCommand":"350.04",)"
         R"("isArcControlCommandEnabled":"true","fArcControlCommand":"3.127"})",
         "    Memory Control Settings:  HSData?: T Left?: F Right?: T Synergic?: T Use#?: T #: 12\n"
         "    Vcmd?: T 24.6V   ALcmd?: T -2.50    WScmd?: T 350.0ipm   ACcmd?: T 3.13 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTree object = parse(c.json);
        WeldSettings weld;
        weld.ReadFromJSON(object.get());
        EXPECT_EQ(weld.GetDetailsOfMemoryControlSettings(), c.text);
    }
}

}  // namespace
