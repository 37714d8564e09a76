/*
 * Checks how a part and its list of welds behave in memory and in JSON form: defaults, bit fields,
 * reading, writing, deep copies and weld lookups. The reading cases hand a JSON object to
 * ReadFromJSON and then look at the weld ids or at the part's whole compact text. Numbers travel
 * as JSON strings, and the weld count decides whether the weld array is looked at. Whole texts are
 * compared, so key order and number format are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "SettingsTestSupport.h"

namespace {

using Quorvantine::test::compactJson;
using Quorvantine::test::makeEveryValueDistinct;
using Quorvantine::test::newObject;
using Quorvantine::test::parse;
using Quorvantine::test::textOf;

// Collects the ids in list order through the part's own count and index, so one comparison checks
// number, order and identity of the welds. An empty result means the part has no welds.
std::vector<WORD> weldIds(const PartSettings& part) {
    std::vector<WORD> ids;
    for (int i = 0; i < part.GetNumberOfWelds(); ++i) {
        ids.push_back(part.GetWeldAtIndex(i)->GetWeldID());
    }
    return ids;
}

// A constructed part already holds weld 1, while both receive counters are 0, and in that state it
// reports itself ready to save. Without an argument the part id is 1.
TEST(PartSettings, ANewPartIsUninitialisedWithOneDefaultWeld) {
    const PartSettings part(42);
    EXPECT_EQ(part.GetPartID(), 42);
    EXPECT_EQ(PartSettings().GetPartID(), 1);
    EXPECT_TRUE(part.IsUnInitialized());
    EXPECT_EQ(part.GetCycleTime(), 60.0f);
    for (float lower : {part.GetClampTimeMin(), part.GetArcTimeMin(), part.GetWireUsedMin()}) {
        EXPECT_EQ(lower, 0.0f);
    }
    for (float upper : {part.GetClampTimeMax(), part.GetArcTimeMax(), part.GetWireUsedMax()}) {
        EXPECT_EQ(upper, 1000.0f);
    }
    EXPECT_EQ(part.GetAccessLevel(), 0);
    EXPECT_EQ(weldIds(part), std::vector<WORD>{1});
    EXPECT_EQ(part.GetWeldAtIndex(0)->GetWeldName(), "default");
    EXPECT_EQ(part.GetNumberOfWeldsToReceive(), 0);
    EXPECT_EQ(part.GetNumberOfWeldsReceivedSoFar(), 0);
    EXPECT_TRUE(part.IsPartDownloadReadyToSave());
}

// Each accessor is tried with its bit alone and then with all the others, which catches both a
// wrong mask and an accessor that merely tests for a non-zero byte.
TEST(PartSettings, BitFieldsAnswerTheirOwnBitOnly) {
    struct Bit {
        const char* key;
        int bit;
        bool (PartSettings::*accessor)() const;
    };
    const Bit bits[] = {
        {"EndOfPartTestsEnabled", 0, &PartSettings::IsClampTimeTestEnabled},
        {"EndOfPartTestsEnabled", 1, &PartSettings::IsArcTimeTestEnabled},
        {"EndOfPartTestsEnabled", 2, &PartSettings::IsWireUsedTestEnabled},
        {"PTSControls", 0, &PartSettings::IsFaultOnExtraWeldsEnabled},
        {"PTSControls", 1, &PartSettings::IsRepairModeEnabled},
        {"PTSControls", 2, &PartSettings::IsAutoIncrementEnabled},
        {"MemoryControls", 0, &PartSettings::IsMemoryMgmtEnabled},
        {"MemoryControls", 1, &PartSettings::IsMemoryButtonsDisabled},
        {"MemoryControls", 2, &PartSettings::IsMemoryParamChangesDisbled},
    };
    for (const Bit& b : bits) {
        SCOPED_TRACE(std::string(b.key) + " bit " + std::to_string(b.bit));
        PartSettings part;
        // The value is a string because the reader takes numbers as text. For bit 2 the object
        // holds "4".
        JsonTree only = parse("{\"" + std::string(b.key) + "\":\"" + std::to_string(1 << b.bit) + "\"}");
        part.ReadFromJSON(only.get());
        EXPECT_TRUE((part.*b.accessor)());
        // Every other bit, the unused high ones included.
        JsonTree others =
            parse("{\"" + std::string(b.key) + "\":\"" + std::to_string(0xFF & ~(1 << b.bit)) + "\"}");
        // The same part is read again, so the second value must replace the first. For bit 1 it is
        // 0xFF without 2, that is "253".
        part.ReadFromJSON(others.get());
        EXPECT_FALSE((part.*b.accessor)());
    }
}

// Only a count that reads as non-zero makes the part look at the array; from then on the array's
// length sets the number of welds. Without such a count the part ends up with weld 1.
TEST(PartSettings, TheWeldCountDecidesWhetherTheWeldArrayIsRead) {
    struct Case {
        const char* name;
        const char* json;
        std::vector<WORD> welds;
    };
    // In the row where the array decides, the count says 1 but three items follow, giving 5, 6 and
    // 1: the empty object has no WeldID and so keeps the default id.
    const Case cases[] = {
        {"no count: the one default weld", R"({"Welds":[{"WeldID":"5"}]})", {1}},
        {"a count of 0: the one default weld", R"({"NumberOfWelds":"0"})", {1}},
        {"a count of 0 beside an array: the array is not read",
         R"({"NumberOfWelds":"0","Welds":[{"WeldID":"5"},{"WeldID":"6"}]})",
         {1}},
        {"a count without an array: no welds", R"({"NumberOfWelds":"2"})", {}},
        {"a count beside an empty array: no welds", R"({"NumberOfWelds":"2","Welds":[]})", {}},
        {"a count beside an object: no welds", R"({"NumberOfWelds":"1","Welds":{"WeldID":"5"}})", {}},
        {"the array decides the number",
         R"({"NumberOfWelds":"1","Welds":[{"WeldID":"5"},{"WeldID":"6"},{}]})",
         {5, 6, 1}},
        {"a count as a JSON number counts as missing",
         R"({"NumberOfWelds":2,"Welds":[{"WeldID":"5"}]})",
         {1}},
        {"a count of letters counts as missing", R"({"NumberOfWelds":"two","Welds":[{"WeldID":"5"}]})", {1}},
        {"items that are not objects read as default welds",
         R"({"NumberOfWelds":"2","Welds":["x",7]})",
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonTree object = parse(c.json);
        ASSERT_NE(object, nullptr);
        PartSettings part(3);
        ASSERT_TRUE(part.ReadFromJSON(object.get()));
        // Reading an object marks the part as initialised even when the object held no usable
        // count.
        EXPECT_FALSE(part.IsUnInitialized());
        EXPECT_EQ(part.GetPartID(), 3) << "a missing PartID keeps the constructor's id";
        EXPECT_EQ(weldIds(part), c.welds);
    }
    // A null object is refused, and the part stays uninitialised.
    PartSettings part;
    EXPECT_FALSE(part.ReadFromJSON(nullptr));
    EXPECT_TRUE(part.IsUnInitialized());
}

TEST(PartSettings, APartWithoutWeldsWritesACountOfZeroAndNoArrayAndReadsBackWithTheDefaultWeld) {
    PartSettings part(8);
    // The constructor has put in weld 1, so it must be removed to get a part without welds.
    part.DeleteWeldSettings();
    ASSERT_EQ(part.GetNumberOfWelds(), 0);
    JsonTree written = newObject();
    ASSERT_TRUE(part.WriteToJSON(written.get()));
    EXPECT_EQ(compactJson(written.get()),
              R"({"PartID":"8","PartLabel":"","PartBarcode":"","PTSControls":"0","CycleTime":"60.000000",)"
              R"("EndOfPartTestsEnabled":"0","ClampTimeMin":"0.000000","ClampTimeMax":"1000.000000",)"
              R"("ArcTimeMin":"0.000000","ArcTimeMax":"1000.000000","WireUsedMin":"0.000000",)"
              R"("WireUsedMax":"1000.000000","AccessLevel":"0","MemoryControls":"0","NumberOfWelds":"0"})");
    EXPECT_FALSE(part.WriteToJSON(nullptr));

    PartSettings readBack(8);
    // Emptied before the read, so that the weld found afterwards can only come from ReadFromJSON
    // and not from the constructor.
    readBack.DeleteWeldSettings();
    ASSERT_TRUE(readBack.ReadFromJSON(written.get()));
    EXPECT_EQ(weldIds(readBack), std::vector<WORD>({1}));
}

// The return value tells whether a weld was added. The second call finds weld 1 and must not add
// another, and welds read from JSON are left as they are.
TEST(PartSettings, OnlyAPartWithoutWeldsTakesTheDefaultWeld) {
    PartSettings part(8);
    part.DeleteWeldSettings();
    EXPECT_TRUE(part.AddDefaultWeldWhenEmpty());
    EXPECT_EQ(weldIds(part), std::vector<WORD>({1}));
    EXPECT_FALSE(part.AddDefaultWeldWhenEmpty()) << "a part with a weld keeps its welds";
    EXPECT_EQ(weldIds(part), std::vector<WORD>({1}));

    JsonTree object = parse(R"({"NumberOfWelds":"2","Welds":[{"WeldID":"5"},{"WeldID":"6"}]})");
    ASSERT_TRUE(part.ReadFromJSON(object.get()));
    EXPECT_FALSE(part.AddDefaultWeldWhenEmpty());
    EXPECT_EQ(weldIds(part), std::vector<WORD>({5, 6}));
}

// A part with two distinct welds and every part value changed.
JsonTree distinctPartObject() {
    JsonTree object = newObject();
    PartSettings().WriteToJSON(object.get());
    // The default weld goes before the values are changed, because makeEveryValueDistinct also
    // descends into arrays. The array added below lands at the end of the object, where the part
    // writes it, which matters for the text comparison.
    cJSON_DeleteItemFromObject(object.get(), "Welds");
    // PartID is at position 0 and already "1", so it becomes "101" instead of staying the same.
    makeEveryValueDistinct(object.get());
    cJSON* welds = cJSON_AddArrayToObject(object.get(), "Welds");
    for (WORD id : {11, 12}) {
        cJSON* weld = cJSON_CreateObject();
        WeldSettings(id).WriteToJSON(weld);
        makeEveryValueDistinct(weld);
        // Set after the values were changed, so that the ids are the known 11 and 12.
        cJSON_ReplaceItemInObject(weld, "WeldID", cJSON_CreateString(std::to_string(id).c_str()));
        // The array takes ownership of the weld, which is then freed together with the object.
        cJSON_AddItemToArray(welds, weld);
    }
    // The count was changed along with the other values and has to match the two welds again,
    // since the part writes its real number of welds. Replacing the item keeps its place among the
    // keys.
    cJSON_ReplaceItemInObject(object.get(), "NumberOfWelds", cJSON_CreateString("2"));
    return object;
}

// The part starts with defaults and every value in the object differs from them, so a key that is
// not read shows up as a difference in the text.
TEST(PartSettings, EveryKeyReadsBackWithItsWelds) {
    JsonTree object = distinctPartObject();
    PartSettings part;
    ASSERT_TRUE(part.ReadFromJSON(object.get()));
    EXPECT_EQ(weldIds(part), (std::vector<WORD>{11, 12}));
    EXPECT_EQ(textOf(part), compactJson(object.get()));
}

TEST(PartSettings, CopyIsDeepAndLeavesTheCountersBehind) {
    JsonTree object = distinctPartObject();
    PartSettings source;
    source.ReadFromJSON(object.get());

    // Starts with another id, so that equal texts also prove the id was copied.
    PartSettings copy(99);
    ASSERT_TRUE(copy.CopyFrom(&source));
    EXPECT_FALSE(copy.IsUnInitialized());
    EXPECT_EQ(textOf(copy), textOf(source));
    ASSERT_EQ(copy.GetNumberOfWelds(), 2);
    // Different addresses show that the copy has weld objects of its own.
    EXPECT_NE(copy.GetWeldAtIndex(0), source.GetWeldAtIndex(0));

    // Changing the source afterwards leaves the copy alone.
    source.GetWeldAtIndex(0)->SetWeldID(500);
    // A copy sharing its welds would now show id 500 or lose them with the source.
    source.DeleteWeldSettings();
    EXPECT_EQ(weldIds(copy), (std::vector<WORD>{11, 12}));

    // A failed copy must leave both the id and the uninitialised state as they were.
    PartSettings untouched(5);
    EXPECT_FALSE(untouched.CopyFrom(nullptr));
    EXPECT_TRUE(untouched.IsUnInitialized());
    EXPECT_EQ(untouched.GetPartID(), 5);
}

// Id 4 appears twice under different names, which makes visible that a search by id returns the
// first match in list order.
TEST(PartSettings, WeldLookupsByPositionAndById) {
    JsonTree object = parse(R"({"NumberOfWelds":"3","Welds":[{"WeldID":"4","WeldName":"first"},)"
                            R"({"WeldID":"9"},{"WeldID":"4","WeldName":"second"}]})");
    PartSettings part;
    part.ReadFromJSON(object.get());
    // Positions outside 0 to 2 give null, on either side of the range.
    EXPECT_EQ(part.GetWeldAtIndex(-1), nullptr);
    EXPECT_EQ(part.GetWeldAtIndex(3), nullptr);
    ASSERT_NE(part.GetWeldAtIndex(2), nullptr);
    ASSERT_NE(part.GetWeldById(4), nullptr);
    EXPECT_EQ(part.GetWeldById(4)->GetWeldName(), "first");
    EXPECT_EQ(part.GetWeldById(5), nullptr);
    EXPECT_TRUE(part.IsThisWeldExpected(9));
    EXPECT_FALSE(part.IsThisWeldExpected(1));
}

}  // namespace
