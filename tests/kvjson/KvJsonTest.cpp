// kvjson is run as a process, as scripts run it: input on standard input, the document read
// back from standard output and compared as parsed JSON.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

// RejectedOptionPrintsUsage compares this with standard output character for character, so a
// change to the tool's help text has to be repeated here. Adjacent literals join without a
// separator, which means the only line breaks are the written \n.
const char kUsage[] =
    "JSON data output tool\n"
    "Usage:\n"
    "kvjson [--append <filename> --field <name> --array]\n"
    "Where:\n"
    "--append <filename>:  Appends all of the new data to old data contained in the source file, "
    "<filename>.\n"
    "--field <name>: Stores all of the new data in the JSON field <name>.\n"
    "--array: Specifies that the output is part of an array. New data is appended to the end of the "
    "array.\n"
    "Data is acquired from std::in. New JSON fields are specified, one per line:\n"
    "<name>:<value>\n"
    "A blank line will complete the data entry and output the JSON string.\n";

// The status of -1 survives only when the tool could not be run to its end, and since the tests
// expect 0 or 255, such a run fails their status checks as well.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A parse failure is reported with the offending text, but the function still returns a value,
// because a fatal gtest assertion cannot be used in a function that returns one. Callers compare
// the resulting values, so white space and the order of object members do not matter.
Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::istringstream in(text);
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << text << "\n" << errors;
    return value;
}

class KvJsonTest : public ::testing::Test {
  protected:
    // Runs kvjson; "FILE" in an argument stands for the path of the file holding `appended`
    // (written only when `appended` is not empty).
    ToolRun run(std::vector<std::string> args, const std::string& input, const std::string& appended = "") {
        // The path is the same for each run within one test, so a later case writes over the file
        // of an earlier one. A case with empty `appended` leaves that earlier file where it is and
        // therefore must not name FILE in its arguments.
        std::string file = mDir.file("appended.json");
        if (!appended.empty()) {
            EXPECT_TRUE(writeFile(file, appended));
        }
        // `args` is a copy, so the caller's table keeps its "FILE" marker and can be run again.
        // Only an argument equal to "FILE" as a whole is replaced.
        for (auto& arg : args) {
            if (arg == "FILE") {
                arg = file;
            }
        }
        ChildProcess tool(builtProgram("kvjson/kvjson"), args, mDir.path());
        ToolRun result;
        // A failed start skips the wait, and the 20 second limit keeps a hung tool from holding up
        // the whole test program. Either way the result goes back with its status of -1.
        if (!tool.start(input) || !tool.waitForExit(std::chrono::seconds(20))) {
            ADD_FAILURE() << "kvjson did not run to its end";
            return result;
        }
        result.status = tool.exitStatus();
        result.out = tool.stdoutText();
        result.err = tool.stderrText();
        return result;
    }

    // gtest builds a new fixture for each TEST_F, so tests do not see each other's files, while
    // all runs inside one test share this directory.
    TempDir mDir;
};

struct DocumentCase {
    const char* name;
    std::vector<std::string> args;
    const char* appended;  // content of FILE, "" for none
    const char* input;
    const char* expected;  // the document, as JSON text
};

TEST_F(KvJsonTest, PrintsTheDocumentForEachPlacement) {
    // Without --field or --array the new object takes the place of the appended document. --field
    // sets one member of it and keeps the others, --array adds one element at the end. With both,
    // the object is wrapped in the field first and then added, so [{"f":0}] gains a second element
    // {"f":{"a":"1"}} and its existing "f" stays 0.
    const DocumentCase cases[] = {
        {"name before first colon", {}, "", "a:1\nb:x:y\n\nc:3\n", R"({"a":"1","b":"x:y"})"},
        {"line without colon ends input", {}, "", "a:1\nno colon\nb:2\n", R"({"a":"1"})"},
        {"leading colon ends input", {}, "", ":x\na:1\n", "null"},
        {"trailing colon ends input", {}, "", "x:\na:1\n", "null"},
        {"no input", {}, "", "", "null"},
        {"nothing trimmed", {}, "", " a : b \r\n", R"({" a ":" b \r"})"},
        {"last value of a name kept", {}, "", "a:1\na:2\n", R"({"a":"2"})"},
        {"last line without line end", {}, "", "a:1\nb:2", R"({"a":"1","b":"2"})"},
        {"appended document replaced", {"--append", "FILE"}, R"({"k":"v"})", "a:1\n", R"({"a":"1"})"},
        {"array alone", {"--array"}, "", "a:1\n", R"([{"a":"1"}])"},
        {"array of nothing", {"--array"}, "", "\n", "[null]"},
        {"array appended", {"--append", "FILE", "--array"}, "[1]", "a:1\n", R"([1,{"a":"1"}])"},
        {"array option before append", {"--array", "-a", "FILE"}, "[1]", "a:1\n", R"([1,{"a":"1"}])"},
        {"field alone", {"--field", "f"}, "", "a:1\n", R"({"f":{"a":"1"}})"},
        {"field of nothing", {"-f", "f"}, "", "", R"({"f":null})"},
        {"field over appended object",
         {"--append", "FILE", "--field", "new"},
         R"({"old":"x"})",
         "a:1\n",
         R"({"old":"x","new":{"a":"1"}})"},
        {"field replaces member",
         {"-a", "FILE", "-f", "old"},
         R"({"old":"x","keep":[1]})",
         "a:1\n",
         R"({"old":{"a":"1"},"keep":[1]})"},
        {"later field wins", {"-f", "first", "-f", "second"}, "", "a:1\n", R"({"second":{"a":"1"}})"},
        {"field in array", {"--field", "f", "--array"}, "", "a:1\n", R"([{"f":{"a":"1"}}])"},
        {"field in appended array",
         {"--append", "FILE", "--field", "f", "--array"},
         R"([{"f":0}])",
         "a:1\n",
         R"([{"f":0},{"f":{"a":"1"}}])"},
        {"comments in appended file",
         {"-a", "FILE", "--array"},
         "// old runs\n[1 /* one */]\n",
         "a:1\n",
         R"([1,{"a":"1"}])"},
        {"appended null", {"-a", "FILE", "--field", "f"}, "null", "a:1\n", R"({"f":{"a":"1"}})"},
        {"missing file goes on",
         {"--append", "/nonexistent/kvjson.json", "--array"},
         "",
         "a:1\n",
         R"([{"a":"1"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = run(c.args, c.input, c.appended);
        EXPECT_EQ(r.status, 0);
        // This also covers the missing file case: without --verbose the tool has to carry on
        // without a word.
        EXPECT_EQ(r.err, "");
        // Types count in this comparison: values are expected as strings, so a tool printing
        // {"a":1} for the line a:1 would fail against {"a":"1"}.
        EXPECT_EQ(parse(r.out), parse(c.expected)) << r.out;
        // The styled text ends in a line end of its own, then the tool adds one.
        EXPECT_EQ(r.out.substr(r.out.size() < 2 ? 0 : r.out.size() - 2), "\n\n");
    }
}

// `message` is a fragment searched for in standard error, not the whole text. `appended` is a
// std::string because the deeply nested case builds its content at run time.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    std::string appended;
    const char* message;  // expected on standard error with --verbose
};

TEST_F(KvJsonTest, RefusesWithStatus255AndNoDocument) {
    // The empty file case holds a space and a line end because run() writes no file for an empty
    // string, and a missing file is no refusal. The 10000 brackets are balanced, so that document
    // is well formed and is refused for its depth alone.
    const RefusalCase cases[] = {
        {"invalid JSON",
         {"--append", "FILE"},
         "{\"a\":",
         "An error occurred while parsing the input json file '"},
        {"empty file",
         {"--append", "FILE", "--array"},
         " \n",
         "An error occurred while parsing the input json file '"},
        {"object with array", {"--append", "FILE", "--array"}, R"({"a":1})", "--array needs"},
        {"object with field and array", {"-a", "FILE", "-f", "x", "--array"}, R"({"a":1})", "--array needs"},
        {"array with field", {"--append", "FILE", "--field", "x"}, "[1]", "--field needs"},
        {"number with field", {"--append", "FILE", "--field", "x"}, "5", "--field needs"},
        {"string with array", {"--append", "FILE", "--array"}, "\"s\"", "--array needs"},
        {"nested 10000 deep",
         {"--append", "FILE", "--array"},
         std::string(10000, '[') + std::string(10000, ']'),
         "An error occurred while parsing the input json file '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun quiet = run(c.args, "a:1\n", c.appended);
        EXPECT_EQ(quiet.status, 255);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, "");

        // The option goes in front of a copy, so options and their values stay next to each other
        // and c.args is left unchanged.
        std::vector<std::string> verboseArgs = c.args;
        verboseArgs.insert(verboseArgs.begin(), "--verbose");
        ToolRun verbose = run(verboseArgs, "a:1\n", c.appended);
        EXPECT_EQ(verbose.status, 255);
        EXPECT_EQ(verbose.out, "");
        EXPECT_NE(verbose.err.find(c.message), std::string::npos) << verbose.err;
        // The message must name the file too. This rebuilds the path that run() put in place of
        // FILE and expects the closing quote right after it.
        EXPECT_NE(verbose.err.find(mDir.file("appended.json") + "'"), std::string::npos) << verbose.err;
    }
}

TEST_F(KvJsonTest, MissingAppendFileIsReportedOnlyWhenVerbose) {
    ToolRun r = run({"--verbose", "--append", "/nonexistent/kvjson.json"}, "a:1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(parse(r.out), parse(R"({"a":"1"})"));
    // The whole of standard error is compared, so --verbose may add nothing else to a run that
    // succeeds.
    EXPECT_EQ(r.err, "An error occurred while opening the requested file '/nonexistent/kvjson.json'.\n");
}

TEST_F(KvJsonTest, RejectedOptionPrintsUsage) {
    // These are an unknown long option, an unknown short one, two options lacking their value, and
    // a value given to a flag that takes none.
    const std::vector<std::vector<std::string>> rejected = {
        {"--bogus"}, {"-x"}, {"--append"}, {"-f"}, {"--verbose", "--array=1"}};
    for (const auto& args : rejected) {
        SCOPED_TRACE(args.front());
        ToolRun r = run(args, "a:1\n");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kUsage);
        // Usage belongs on standard output alone, even for the case that starts with --verbose.
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
