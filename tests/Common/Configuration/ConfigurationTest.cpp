/*
 * Runs Configuration against real files in a temporary directory and reads the captured log
 * wherever a return value alone can't tell the cause of a failure. The constructor loads the file,
 * creating it if missing; lookups and setters then work on the tree in memory, and Save or a merge
 * writes it back. Results on disk are checked by loading the same path into a second
 * Configuration. A setter's false means that the value was not there before, so it does not by
 * itself signal an error.
 */
#include "Configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PowerCut.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

// Each test gets a fresh directory and log. The path is built from dir, so dir must stay declared
// before it. Tests that loop over several cases clear the log each time, or a message from an
// earlier case could satisfy a later check.
struct ConfigFixture : ::testing::Test {
    TempDir dir;
    LogCapture log;
    std::string path = dir.file("settings.json");
};

TEST_F(ConfigFixture, MissingFileIsCreatedAndLoadsAsAnEmptyObject) {
    Configuration config(path, false);
    // Nothing has called Save yet, so these bytes come from the constructor.
    EXPECT_EQ(readFile(path), "{\n}");
    EXPECT_TRUE(log.contains("[error] file does not exist.  Creating file " + path));
    EXPECT_FALSE(config.KeyExists("Virn"));
    EXPECT_TRUE(config.Save());
}

// KelvaneHAL creates its settings file at start-up, and a power cut may follow within moments: the
// medium must hold the file whole, created or saved, never empty (an empty file is never written
// again).
TEST_F(ConfigFixture, APowerCutAfterCreatingOrSavingKeepsTheFileWhole) {
    Kelvane::test::PowerCut power(dir.path());
    {
        Configuration config(path, false);
        // The cut comes while config is still alive, so the file must already be on the medium
        // when the constructor returns, not only after the destructor has run.
        power.cut();
        EXPECT_EQ(readFile(path), "{\n}") << "created";
    }
    Configuration config(path, false);
    EXPECT_FALSE(config.bSet("Virn", true));
    ASSERT_TRUE(config.Save());
    power.cut();
    // Starts false so that the true checked below can only have come from the saved file.
    bool virn = false;
    EXPECT_TRUE(Configuration(path, false).bGet("Virn", virn));
    EXPECT_TRUE(virn) << "saved";
}

TEST_F(ConfigFixture, EmptyOrBadFileLeavesANullTree) {
    // One text holds no JSON value at all, the other stops after the colon. Both leave the object
    // usable but without a tree, so lookups, setters and Save all have to fail without touching a
    // null pointer.
    for (const std::string content : {"", "{ \"Virn\": "}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(writeFile(path, content));
        log.clear();
        Configuration config(path, false);
        EXPECT_TRUE(log.contains("Load() resulted in null cJson pointer."));
        bool value = true;
        EXPECT_FALSE(config.bGet("Virn", value));
        EXPECT_TRUE(log.contains("cJson is nullptr in Get(string, string)"));
        EXPECT_FALSE(config.Set("a", 1.0));
        EXPECT_FALSE(config.Save());
        EXPECT_TRUE(log.contains("Unable to save config.  Invalid cJson."));
        // The refused Save must leave the bytes as they were, not replace a damaged file with an
        // empty one.
        EXPECT_EQ(readFile(path), content);
    }
}

TEST_F(ConfigFixture, BooleanLookupsReadNumbersOnly) {
    struct Case {
        const char* name;
        const char* file;
        bool found;
        bool value;  // out-parameter afterwards (starts true for failures: must stay)
        const char* logged;
    };
    // The types in the messages are cJSON's own: 2 is cJSON_True and 0 is cJSON_Invalid, which
    // stands here for a key that isn't there. A literal true is therefore refused by bGet, while
    // the number 1 is read as true.
    const std::vector<Case> cases = {
        {"number 1", "{\"Virn\": 1}", true, true, nullptr},
        {"number 0", "{\"Virn\": 0}", true, false, nullptr},
        {"literal true", "{\"Virn\": true}", false, true, "Invalid type 2 when getting numeric value with key = Virn"},
        {"missing", "{\"Other\": 1}", false, true, "Invalid type 0 when getting numeric value with key = Virn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path, c.file));
        log.clear();
        Configuration config(path, false);
        bool value = true;
        EXPECT_EQ(config.bGet("Virn", value), c.found);
        EXPECT_EQ(value, c.value);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
    }
}

TEST_F(ConfigFixture, IsEnabledReadsNumbersAndSwitchWords) {
    ASSERT_TRUE(writeFile(path, R"({"one": 1, "zero": 0, "upper": "TRUE", "mixed": "True", "enable": "enable",
        "Enable": "Enable", "yes": "yes", "textOne": "1"})"));
    Configuration config(path, false);
    struct Case {
        const char* key;
        bool expected;
    };
    // The text "1" is not enabled although the number 1 is. A missing key gives the same false as
    // a disabled one, so a caller can't tell them apart here.
    for (const Case& c : std::vector<Case>{{"one", true},
                                           {"zero", false},
                                           {"upper", true},
                                           {"mixed", true},
                                           {"enable", true},
                                           {"Enable", true},
                                           {"yes", false},
                                           {"textOne", false},
                                           {"missing", false}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(config.IsEnabled(c.key), c.expected);
    }
}

TEST_F(ConfigFixture, SettersReportWhetherTheValueWasAlreadyThere) {
    ASSERT_TRUE(writeFile(path, R"({"n": 2, "s": "x", "dup": 1, "dup": 2, "flag": 1, "num": 5})"));
    Configuration config(path, false);
    // The order matters: the equal value goes first, since after Set("n", 3.0) the old 2 is gone
    // and the same call would report a change.
    EXPECT_TRUE(config.Set("n", 2.0));
    EXPECT_FALSE(config.Set("n", 3.0));
    EXPECT_TRUE(config.Set("s", std::string("x")));
    EXPECT_FALSE(config.Set("s", std::string("y")));
    EXPECT_TRUE(config.bSet("flag", true));
    EXPECT_FALSE(config.bSet("flag", false));
    EXPECT_FALSE(config.Set("new", std::string("v")));
    // A text over a number replaces it, so the text is what later lookups find.
    EXPECT_FALSE(config.Set("num", std::string("five")));
    // cJSON keeps both members when a name is repeated, so deleting just one would leave the other
    // to be found. The call returns false even though the key is gone afterwards, which is why
    // KeyExists is asked.
    EXPECT_FALSE(config.Remove("dup"));
    EXPECT_FALSE(config.KeyExists("dup"));

    std::string text;
    double number = 0;
    bool flag = true;
    EXPECT_TRUE(config.Get("s", text));
    EXPECT_EQ(text, "y");
    EXPECT_TRUE(config.Get("n", number));
    EXPECT_EQ(number, 3.0);
    EXPECT_TRUE(config.bGet("flag", flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(config.Get("num", text));
    EXPECT_EQ(text, "five");
    // The number 5 must not survive beside the text that replaced it, or this lookup would still
    // succeed.
    EXPECT_FALSE(config.Get("num", number));

    // Changes stay in memory until saved.
    EXPECT_EQ(readFile(path), R"({"n": 2, "s": "x", "dup": 1, "dup": 2, "flag": 1, "num": 5})");
    ASSERT_TRUE(config.Save());
    Configuration reloaded(path, false);
    EXPECT_TRUE(reloaded.Get("s", text));
    EXPECT_EQ(text, "y");
    EXPECT_FALSE(reloaded.KeyExists("dup"));
}

TEST_F(ConfigFixture, GenericLookupGivesTypeAndContent) {
    ASSERT_TRUE(writeFile(path, R"({"f": false, "z": null, "o": {"in": 1}, "a": [], "s": "t"})"));
    Configuration config(path, false);
    // What the pointer refers to depends on the type returned with it: a bool, a char text or a
    // cJSON node. Check the type before casting.
    void* pointer = nullptr;
    int type = 0;
    ASSERT_TRUE(config.Get("f", pointer, type));
    EXPECT_EQ(type, cJSON_False);
    EXPECT_FALSE(*static_cast<bool*>(pointer));
    ASSERT_TRUE(config.Get("z", pointer, type));
    EXPECT_EQ(type, cJSON_NULL);
    EXPECT_EQ(pointer, nullptr);
    ASSERT_TRUE(config.Get("o", pointer, type));
    EXPECT_EQ(type, cJSON_Object);
    // The pointer is the object's first member, not the object: its name is "in", where the
    // object's own would be "o".
    EXPECT_STREQ(static_cast<cJSON*>(pointer)->string, "in");
    ASSERT_TRUE(config.Get("a", pointer, type));
    // An empty array has no first element, so it gives null just as a JSON null does; only the
    // type tells them apart.
    EXPECT_EQ(pointer, nullptr);
    ASSERT_TRUE(config.Get("s", pointer, type));
    EXPECT_STREQ(static_cast<char*>(pointer), "t");
    // A value no lookup here returns, so a failed Get that wrote to type would show.
    type = 99;
    EXPECT_FALSE(config.Get("missing", pointer, type));
    EXPECT_EQ(type, 99);
}

TEST_F(ConfigFixture, MergeTakesNumbersAndTextsAndRemovesEmptyTexts) {
    ASSERT_TRUE(writeFile(path, R"({"a": 1, "c": "keep?", "e": 5})"));
    const std::string source = dir.file("merge.json");
    // One member for each rule: a overwrites, b is added, the empty c deletes, and the boolean d
    // is skipped.
    ASSERT_TRUE(writeFile(source, R"({"a": 2, "b": "x", "c": "", "d": true})"));
    Configuration config(path, false);
    EXPECT_FALSE(config.MergeFromFile(source));

    Configuration saved(path, false);
    double number = 0;
    std::string text;
    EXPECT_TRUE(saved.Get("a", number));
    EXPECT_EQ(number, 2.0);
    EXPECT_TRUE(saved.Get("b", text));
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(saved.KeyExists("c"));
    EXPECT_FALSE(saved.KeyExists("d"));
    EXPECT_TRUE(saved.Get("e", number));

    // One save for each change (a, b, c); a directory in the file's place makes each one show.
    const std::string blocked = dir.file("blocked.json");
    ASSERT_TRUE(writeFile(blocked, "{}"));
    // Has to load while the path is still a regular file; the directory takes its place
    // afterwards, so that only the saves fail.
    Configuration unsaved(blocked, false);
    ASSERT_TRUE(std::filesystem::remove(blocked));
    ASSERT_TRUE(std::filesystem::create_directory(blocked));
    log.clear();
    EXPECT_FALSE(unsaved.MergeFromFile(source));
    // c isn't in the "{}" file at all, yet its removal still attempts a save; the skipped d
    // attempts none.
    EXPECT_EQ(log.count("Unable to open " + blocked + " for saving"), 3) << log.text();

    log.clear();
    EXPECT_FALSE(config.MergeFromFile(dir.file("absent.json")));
    // A missing merge source is created as an empty object, just like a missing settings file.
    EXPECT_EQ(readFile(dir.file("absent.json")), "{\n}");
    EXPECT_TRUE(log.contains("cJson is null in Load() " + dir.file("absent.json")));
}

}  // namespace
