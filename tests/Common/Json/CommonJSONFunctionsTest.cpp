/*
 * Tests storing settings as text in cJSON objects, reading them back as typed values, and saving
 * and loading whole trees. Writers turn values into string items and readers convert those
 * strings, so the type is chosen by the reading call and not by the file. Tree tests compare
 * compact text, where member order counts; file tests share a fixture with a temporary directory
 * and also check the messages on stdout and in the log. A failed read must leave the caller's
 * variable as it was, and a failed save must leave the previous file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "../JsonText.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace {

using Kelvane::test::FileSizeLimit;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

using Tree = JsonTree;
using Kelvane::test::compactJson;

// cJSON_Parse returns null for malformed text and nothing here reports it, so pass valid literals.
Tree parse(const char* text) { return Tree(cJSON_Parse(text)); }

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(CommonJSONWrite, KeepsPlaceForSameTextAndMovesChangedOnesToTheEnd) {
    struct Case {
        const char* name;
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    };
    // An equal string is left where it is; a different text or a non-string item is removed and
    // the new string appended, so {"a","b"} becomes {"b","a"}. Keys are compared with case, unlike
    // cJSON's plain lookup, so writing abc leaves ABC alone.
    const Case cases[] = {
        {"same text stays in place", R"({"a":"5","b":"x"})", "a", "5", R"({"a":"5","b":"x"})"},
        {"new text goes last", R"({"a":"5","b":"x"})", "a", "6", R"({"b":"x","a":"6"})"},
        {"missing key is appended", R"({"a":"5"})", "c", "1", R"({"a":"5","c":"1"})"},
        {"number item becomes a string", R"({"a":5,"b":"x"})", "a", "5", R"({"b":"x","a":"5"})"},
        {"number item replaced even by an empty text", R"({"a":5})", "a", "", R"({"a":""})"},
        {"key differing in case is a key of its own", R"({"ABC":"1"})", "abc", "", R"({"ABC":"1","abc":""})"},
        {"key differing in case stays", R"({"ABC":"1"})", "abc", "1", R"({"ABC":"1","abc":"1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree = parse(c.before);
        EXPECT_TRUE(WriteStringToJSON(tree.get(), c.key, c.value));
        // Comparing text catches a moved member; cJSON_Compare would not, since it ignores the
        // order of object members.
        EXPECT_EQ(compactJson(tree.get()), c.after);
    }
    EXPECT_FALSE(WriteStringToJSON(nullptr, "a", "b"));
    EXPECT_FALSE(WriteWORDToJSON(nullptr, "a", 1));
}

TEST(CommonJSONWrite, TypedValuesAreStoredAsText) {
    Tree tree(cJSON_CreateObject());
    EXPECT_TRUE(WriteWORDToJSON(tree.get(), "w0", 0));
    EXPECT_TRUE(WriteWORDToJSON(tree.get(), "wmax", 65535));
    EXPECT_TRUE(WriteBYTEToJSON(tree.get(), "b", 255));
    // Floats are stored with six decimals whatever their value, so 2.0 becomes 2.000000.
    EXPECT_TRUE(WriteFloatToJSON(tree.get(), "f", 2.0f));
    EXPECT_TRUE(WriteFloatToJSON(tree.get(), "g", -0.25f));
    EXPECT_TRUE(WriteBoolToJSON(tree.get(), "t", true));
    EXPECT_TRUE(WriteBoolToJSON(tree.get(), "u", false));
    EXPECT_EQ(compactJson(tree.get()),
              R"({"w0":"0","wmax":"65535","b":"255","f":"2.000000","g":"-0.250000","t":"true","u":"false"})");
}

TEST(CommonJSONRead, NumbersFromTextOrFailureWithTheOutputUnchanged) {
    struct Case {
        const char* text;
        bool ok;
        WORD word;
        BYTE byte;
    };
    // The number is read with up to 32 bits of magnitude and then cut to the target. 70000 - 65536
    // = 4464 as a WORD, and 4464 - 17 * 256 = 112 as a BYTE. -4294967295 wraps to 1, while
    // 4294967296 in either sign is one too far and fails.
    const Case cases[] = {
        {"300", true, 300, 44},
        {"70000", true, 4464, 112},
        {"-1", true, 65535, 255},
        {"12abc", true, 12, 12},
        {"  +7", true, 7, 7},
        {"4294967295", true, 65535, 255},
        {"-4294967295", true, 1, 1},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"4294967296", false, 0, 0},
        {"-4294967296", false, 0, 0},
        {"99999999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Tree tree(cJSON_CreateObject());
        cJSON_AddStringToObject(tree.get(), "k", c.text);
        // These starting values match no expected result in the table, so a failed read that still
        // wrote its output would show.
        WORD word = 1234;
        BYTE byte = 77;
        EXPECT_EQ(ReadWORDFromJSON(tree.get(), "k", word), c.ok);
        EXPECT_EQ(ReadBYTEFromJSON(tree.get(), "k", byte), c.ok);
        EXPECT_EQ(word, c.ok ? c.word : 1234);
        EXPECT_EQ(byte, c.ok ? c.byte : 77);
    }
}

TEST(CommonJSONRead, FloatsAndBools) {
    struct FloatCase {
        const char* text;
        bool ok;
        float value;
    };
    // Conversion stops at the first character that does not fit, so 7x reads as 7. 1e50 is above
    // the float maximum of about 3.4e38 and fails instead of becoming infinity.
    const FloatCase floats[] = {
        {"1.500000", true, 1.5f}, {"-2.5e2", true, -250.0f}, {"7x", true, 7.0f},
        {"abc", false, 0},        {"1e50", false, 0},        {"", false, 0},
    };
    for (const FloatCase& c : floats) {
        SCOPED_TRACE(c.text);
        Tree tree(cJSON_CreateObject());
        cJSON_AddStringToObject(tree.get(), "k", c.text);
        float value = 9.0f;
        EXPECT_EQ(ReadFloatFromJSON(tree.get(), "k", value), c.ok);
        // Exact comparison works because 1.5, -250 and 7 have exact float forms.
        EXPECT_EQ(value, c.ok ? c.value : 9.0f);
    }

    struct BoolCase {
        const char* text;
        bool value;
    };
    // The value is true when the text contains lowercase "true" anywhere, which is why untrue
    // counts. Other strings, 1 and yes among them, are false, yet the read itself succeeds.
    const BoolCase bools[] = {{"true", true},  {"untrue", true}, {"is true", true}, {"True", false},
                              {"TRUE", false}, {"1", false},     {"yes", false},    {"false", false}};
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.text);
        Tree tree(cJSON_CreateObject());
        cJSON_AddStringToObject(tree.get(), "k", c.text);
        // Starts as the opposite of the expected value, so a reader that returned true without
        // writing would fail.
        bool value = !c.value;
        EXPECT_TRUE(ReadBoolFromJSON(tree.get(), "k", value));
        EXPECT_EQ(value, c.value);
    }
}

TEST(CommonJSONRead, OnlyStringItemsUnderTheExactKeyAreFound) {
    Tree tree = parse(R"({"n":5,"b":true,"o":{},"Key":"x"})");
    // The first three keys hold a number, a boolean and an object, which are not converted. The
    // fourth differs from the stored Key only in case.
    for (const char* key : {"n", "b", "o", "key", "missing"}) {
        SCOPED_TRACE(key);
        std::string text = "unchanged";
        WORD word = 1;
        BYTE byte = 2;
        float real = 3;
        bool flag = true;
        EXPECT_FALSE(ReadStringFromJSON(tree.get(), key, text));
        EXPECT_FALSE(ReadWORDFromJSON(tree.get(), key, word));
        EXPECT_FALSE(ReadBYTEFromJSON(tree.get(), key, byte));
        EXPECT_FALSE(ReadFloatFromJSON(tree.get(), key, real));
        EXPECT_FALSE(ReadBoolFromJSON(tree.get(), key, flag));
        EXPECT_EQ(text, "unchanged");
        EXPECT_EQ(word, 1);
        EXPECT_EQ(byte, 2);
        EXPECT_EQ(real, 3);
        EXPECT_TRUE(flag);
    }
    std::string text;
    EXPECT_TRUE(ReadStringFromJSON(tree.get(), "Key", text));
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(ReadStringFromJSON(nullptr, "Key", text));
}

// GoogleTest constructs a new fixture for each test, so files do not carry over. dir must stay
// declared before path, because members are initialized in that order and path is built from dir.
class CommonJSONFile : public testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("settings.json");
};

TEST_F(CommonJSONFile, SaveThenLoadRoundTripsTheFormattedText) {
    Tree tree = parse(R"({"name":"Ä part","slots":["1","2"],"nested":{"x":"1.500000"}})");
    // A started capture has to be ended with GetCapturedStdout before the next one begins, even
    // where the text is not needed.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SaveAJSONFile(tree.get(), path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SaveAJSONFile() - Saving or overwriting contents of: " + path + "\n");

    // cJSON_Print allocates the text, so it is released with cJSON_free. The file must equal it
    // exactly, with no newline added at the end.
    char* expected = cJSON_Print(tree.get());
    EXPECT_EQ(readFile(path), expected);
    cJSON_free(expected);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"settings.json"});

    // Must start as null, because loading into a pointer that is already set logs a warning.
    cJSON* loaded = nullptr;
    ASSERT_TRUE(LoadFromAJSONFile(loaded, path));
    Tree owned(loaded);
    // The last argument makes key comparison case-sensitive.
    EXPECT_TRUE(cJSON_Compare(tree.get(), loaded, true));
}

TEST_F(CommonJSONFile, OverwriteKeepsThePermissionsOfThePreviousFile) {
    ASSERT_TRUE(writeFile(path, "{}"));
    // 0640 is set explicitly so that the check rests on the old file's mode and not on the process
    // umask.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    Tree tree = parse(R"({"a":"1"})");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SaveAJSONFile(tree.get(), path));
    testing::internal::GetCapturedStdout();
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(CommonJSONFile, AFailedWriteLeavesThePreviousFileWhole) {
    const std::string previous = "{\n\t\"kept\":\t\"yes\"\n}";
    ASSERT_TRUE(writeFile(path, previous));
    Tree tree(cJSON_CreateObject());
    // A formatted member takes at least 13 bytes, so fifty of them are far over the 64 byte limit
    // below and the write breaks off partway.
    for (int i = 0; i < 50; ++i) {
        WriteWORDToJSON(tree.get(), "key" + std::to_string(i), static_cast<WORD>(i));
    }
    LogCapture log;
    testing::internal::CaptureStdout();
    // Declared outside the braces so that the limit has ended before the files are read and the
    // result is checked.
    bool saved;
    {
        FileSizeLimit limit(64);
        saved = SaveAJSONFile(tree.get(), path);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"settings.json"});
    // State 1 is badbit in the common standard libraries, which marks a failed write; the open
    // failure in the next test reports 4, failbit.
    EXPECT_TRUE(log.contains("[error] SaveAJSONFile() - Error writing to opened file: " + path +
                             ". std::ofstream::rdstate() = 1"))
        << log.text();
}

TEST_F(CommonJSONFile, SaveFailuresAreReportedAndLogged) {
    LogCapture log;
    testing::internal::CaptureStdout();
    // The announcement on stdout comes before the tree is checked, so even this refused save
    // prints its line, as the expected output below shows.
    EXPECT_FALSE(SaveAJSONFile(nullptr, path));
    const std::string missingDir = dir.file("no/such/dir.json");
    Tree tree = parse("{}");
    // Missing parent directories are not created; the save fails at opening.
    EXPECT_FALSE(SaveAJSONFile(tree.get(), missingDir));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SaveAJSONFile() - Saving or overwriting contents of: " + path +
                  "\nSaveAJSONFile() - Saving or overwriting contents of: " + missingDir + "\n");
    EXPECT_TRUE(log.contains("[error] SaveAJSONFile() - Unable to save file " + path + ". Invalid cJson.\n"));
    EXPECT_TRUE(log.contains("[error] SaveAJSONFile() - Unable to open file: " + missingDir +
                             ". std::ofstream::rdstate() = 4\n"))
        << log.text();
    // The refused null tree must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CommonJSONFile, LoadFailures) {
    LogCapture log;
    cJSON* tree = nullptr;

    ASSERT_TRUE(writeFile(path, ""));
    EXPECT_FALSE(LoadFromAJSONFile(tree, path));
    EXPECT_TRUE(log.contains("[error] LoadFromAJSONFile() - File size is 0: " + path + "\n")) << log.text();

    ASSERT_TRUE(writeFile(path, "{\"a\": "));
    // The pointer has to stay null after a failure. That also lets the following calls reuse it
    // without setting off the warning for a pointer already in use.
    EXPECT_FALSE(LoadFromAJSONFile(tree, path));
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(log.contains("[error] LoadFromAJSONFile() - Unable to Parse JSON buffer: {\"a\": \n"));

    // Nesting past the parser's depth limit fails the load; it neither exhausts the stack nor
    // passes for a tree.
    ASSERT_TRUE(writeFile(path, std::string(10000, '[') + std::string(10000, ']')));
    // The 10000 levels are ten times cJSON's default nesting limit of 1000.
    EXPECT_FALSE(LoadFromAJSONFile(tree, path));
    EXPECT_EQ(tree, nullptr);

    // A directory exists as a path but has no contents to load, so this passes an existence check
    // and must still fail.
    EXPECT_FALSE(LoadFromAJSONFile(tree, dir.path()));
    EXPECT_EQ(tree, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadFromAJSONFile(tree, dir.file("missing.json")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "LoadFromAJSONFile() - File doesn't exist " + dir.file("missing.json") + "\n");

    // A tree already in the pointer is warned about, neither freed nor used.
    Tree existing = parse("{}");
    // pointer is a copy, so the load can overwrite it while existing still refers to the first
    // tree. The two trees are then held by separate Tree objects.
    cJSON* pointer = existing.get();
    ASSERT_TRUE(writeFile(path, R"({"b":"2"})"));
    EXPECT_TRUE(LoadFromAJSONFile(pointer, path));
    Tree loaded(pointer);
    EXPECT_TRUE(log.contains("[warning] LoadFromAJSONFile() - Given pjson object not a nullptr."));
    std::string value;
    EXPECT_TRUE(ReadStringFromJSON(pointer, "b", value));
}

TEST_F(CommonJSONFile, ReadStringFromJSONEasy) {
    LogCapture log;
    // The text has to survive a missing file, unparsable contents and a number item; it is
    // compared after those three failures and before the call that succeeds.
    std::string value = "unchanged";

    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadStringFromJSONEasy(dir.file("missing.json"), "k", value));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_TRUE(writeFile(path, "not json"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadStringFromJSONEasy(path, "k", value));
    // The message has no blank between "from" and the path, and the comparison depends on that
    // exact text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ReadStringFromJSONEasy - Unable to get k from" + path + "\n");

    ASSERT_TRUE(writeFile(path, R"({"k":"v","n":3})"));
    EXPECT_FALSE(ReadStringFromJSONEasy(path, "n", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(ReadStringFromJSONEasy(path, "k", value));
    EXPECT_EQ(value, "v");
}

}  // namespace
