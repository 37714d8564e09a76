/*
 * Tests a weld library entry as a JSON object and a list of entries as a file. An entry has eleven
 * words and three texts, and the words travel as JSON strings such as "7", not as JSON numbers.
 * Several tests start from distinct(), which gives the members different values so that a mix-up
 * between two of them shows. The file tests write a library into a temporary directory and capture
 * stdout while the file functions run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../JsonText.h"
#include "Common/Json/JsonTree.h"
#include "Common/MemorySlots/WeldLibraryEntry.h"
#include "Common/MemorySlots/WeldLibraryFile.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

using Tree = JsonTree;
using Kelvane::test::compactJson;

// Numbers the eleven words upward from base in constructor order, which is also the order of the
// JSON keys. With base 100, mWireType is 102, mGasType is 107 and mHideFlag is 110.
WeldLibraryEntry distinct(WORD base) {
    return WeldLibraryEntry(base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7,
                            base + 8, base + 9, base + 10, "wire " + std::to_string(base),
                            "gas " + std::to_string(base), "part " + std::to_string(base));
}

// The whole text is compared, which fixes the order of the keys, the quotes around the numbers and
// the default texts together.
TEST(WeldLibraryEntry, DefaultEntryWritesEveryKeyInMemberOrder) {
    Tree object(cJSON_CreateObject());
    EXPECT_TRUE(WeldLibraryEntry().WriteToJSON(object.get()));
    EXPECT_EQ(compactJson(object.get()),
              R"({"GroupSymbolID":"0","GroupSubtypeID":"0","WireType":"0","WireSizeEnglish":"0",)"
              R"("WireSizeFactorEnglish":"0","WireSizeMetric":"0","WireSizeCalculated":"0","GasType":"0",)"
              R"("MinAmpRating":"0","PackageFlags":"0","HideFlag":"0","WireText":"no wire text",)"
              R"("GasText":"no gas text","PartText":"no-part"})");
    EXPECT_FALSE(WeldLibraryEntry().WriteToJSON(nullptr));
}

// Each case reads into a fresh copy of distinct(100), so a member whose key is absent or unusable
// must still hold its old value. Skipping a key is no failure: the read still returns true.
TEST(WeldLibraryEntry, ReadChangesOnlyWellFormedKeys) {
    const WeldLibraryEntry original = distinct(100);
    struct Case {
        const char* name;
        const char* json;
        WORD wireType;
        WORD gasType;
        const char* partText;
    };
    // In the third case WireType "x" is skipped and stays 102, yet GasType becomes 9 and PartText
    // becomes P, so one bad key does not stop the read.
    const Case cases[] = {
        {"one word", R"({"WireType":"7"})", 7, 107, "part 100"},
        {"number item ignored", R"({"GasType":5})", 102, 107, "part 100"},
        {"text without a number ignored, the rest read", R"({"WireType":"x","GasType":"9","PartText":"P"})",
         102, 9, "P"},
        {"empty object", "{}", 102, 107, "part 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldLibraryEntry entry = original;
        Tree object(cJSON_Parse(c.json));
        EXPECT_TRUE(entry.ReadFromJSON(object.get()));
        EXPECT_EQ(entry.mWireType, c.wireType);
        EXPECT_EQ(entry.mGasType, c.gasType);
        EXPECT_EQ(entry.mPartText, c.partText);
        // No case names these two keys, so the first and the last word keep 100 and 100 + 10.
        EXPECT_EQ(entry.mGroupSymbolID, 100);
        EXPECT_EQ(entry.mHideFlag, 110);
    }
    WeldLibraryEntry entry;
    EXPECT_FALSE(entry.ReadFromJSON(nullptr));
}

TEST(WeldLibraryEntry, ToStringNamesEveryMember) {
    const std::string text = distinct(1).ToString();
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(text.rfind("mGroupSymbolID=1\nmGroupSubtypeID=2\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nmHideFlag=11\nmWireText=wire 1\nmGasText=gas 1\nmPartText=part 1"),
              std::string::npos);
}

// Every member the JSON form carries takes part: an entry read back with any one key changed
// differs from the original.
TEST(WeldLibraryEntry, EqualOnlyWhenEveryMemberIs) {
    const WeldLibraryEntry original = distinct(100);
    EXPECT_EQ(distinct(100), original);
    Tree written(cJSON_CreateObject());
    ASSERT_TRUE(original.WriteToJSON(written.get()));
    int keys = 0;
    // Walking the written object means that a key added to WriteToJSON is tried here by itself;
    // only the count after the loop needs a change.
    for (const cJSON* item = written.get()->child; item != nullptr; item = item->next, ++keys) {
        SCOPED_TRACE(item->string);
        Tree changed(cJSON_CreateObject());
        // "7" can be read as a word and as a text, and it equals no value of the original, whose
        // words run from 100 to 110 and whose texts look like "wire 100".
        cJSON_AddStringToObject(changed.get(), item->string, "7");
        WeldLibraryEntry entry = original;
        ASSERT_TRUE(entry.ReadFromJSON(changed.get()));
        EXPECT_NE(entry, original);
    }
    // Eleven words and three texts.
    EXPECT_EQ(keys, 14);
}

TEST(WeldLibraryFile, WrittenThenReadGivesTheSameEntries) {
    TempDir dir;
    const std::string path = dir.file("TarrowindWeldLib.json");
    const std::vector<WeldLibraryEntry> library = {distinct(10), distinct(20), WeldLibraryEntry()};
    // Capturing lasts until GetCapturedStdout below, so output of the calls in between stays out
    // of the test log.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteWeldLibraryFile(path, "weldLibrary", library));
    // cJSON's formatted output puts a tab between the colon and the value, so the searched text
    // needs one too.
    EXPECT_NE(readFile(path).find("\"GroupSymbolID\":\t\"10\""), std::string::npos) << readFile(path);

    std::vector<WeldLibraryEntry> read;
    ASSERT_TRUE(ReadWeldLibraryFile(path, "weldLibrary", read));
    ASSERT_EQ(read.size(), library.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].ToString(), library[i].ToString());
    }

    // Another key, or a file that is no library, leaves the list as it was.
    EXPECT_FALSE(ReadWeldLibraryFile(path, "other", read));
    // Here the key is present but holds an object where the library needs an array.
    ASSERT_TRUE(writeFile(path, R"({"weldLibrary": {}})"));
    EXPECT_FALSE(ReadWeldLibraryFile(path, "weldLibrary", read));
    EXPECT_FALSE(ReadWeldLibraryFile(dir.file("missing.json"), "weldLibrary", read));
    testing::internal::GetCapturedStdout();
    // Three reads have failed since the good one, and its three entries are still in the list.
    EXPECT_EQ(read.size(), 3u);
}

TEST(WeldLibraryFile, EmptyLibraryIsAnEmptyArray) {
    TempDir dir;
    const std::string path = dir.file("lib.json");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteWeldLibraryFile(path, "weldLibrary", {}));
    testing::internal::GetCapturedStdout();
    // An empty list still writes its key, with an empty array as the value.
    EXPECT_EQ(readFile(path), "{\n\t\"weldLibrary\":\t[]\n}");
}

}  // namespace
