/*
 * Covers the helpers that run shell commands, handle files and directories, read the Yocto version
 * and look for factory-default markers. Shell commands go through the calls installed with
 * setSystemCalls, which the fixture swaps for canned answers. Helpers with fixed absolute paths
 * are pointed at a temporary tree by ScopedSystemRoot, which must exist before they are called.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Common/Helper/CommonFileFunctions.h"
#include "SystemCalls.h"
#include "TempDir.h"

namespace {

using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

// Commands answer with a fixed output and status instead of running.
class ShellOutput : public testing::Test {
  protected:
    // The lambda runs after this method has returned, so it copies output and status; references
    // to them would dangle.
    void answer(std::string output, int status = 0) {
        Kelvane::SystemCalls calls;
        calls.runCommandOutput = [output, status](const std::string& command, std::string& out) {
            lastCommand() = command;
            out = status == -1 ? "" : output;
            return status;
        };
        Kelvane::setSystemCalls(calls);
    }
    // Static, so the installed lambda needs no pointer to the fixture, which is destroyed after
    // each test.
    static std::string& lastCommand() {
        static std::string command;
        return command;
    }
    // Runs even when an assertion has ended the test early, so neither canned answers nor the real
    // calls from RunsARealCommand stay installed for later tests.
    void TearDown() override { Kelvane::setSystemCalls(Kelvane::recordingSystemCalls("")); }
};

TEST_F(ShellOutput, DropsOneTrailingNewlineOnly) {
    struct Case {
        const char* name;
        const char* output;
        int status;
        const char* expected;
    };
    // 256 is how a wait status shows exit code 1; its output is still returned. With -1 there was
    // no command to give any, so the result is empty.
    const Case cases[] = {
        {"ordinary line", "abc\n", 0, "abc"},
        {"one character", "x", 0, "x"},
        {"no newline keeps its last character", "ab", 0, "ab"},
        {"only a newline", "\n", 0, ""},
        {"two newlines", "a\n\n", 0, "a\n"},
        {"nothing", "", 0, ""},
        {"failing command still gives its output", "err\n", 256, "err"},
        {"command not started", "ignored", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.output, c.status);
        EXPECT_EQ(runShellCommand("some command"), c.expected);
        EXPECT_EQ(lastCommand(), "some command");
    }
}

TEST_F(ShellOutput, RunsARealCommand) {
    Kelvane::setSystemCalls(Kelvane::realSystemCalls());
    EXPECT_EQ(runShellCommand("printf 'abc\\n'"), "abc");
    EXPECT_EQ(runShellCommand("printf 'multi\\nline\\n'"), "multi\nline");
}

TEST(CommonFileFunctions, ExistDeleteAndMakeDirectory) {
    TempDir dir;
    const std::string file = dir.file("file");
    ASSERT_TRUE(writeFile(file, "x"));
    EXPECT_TRUE(DoesThisFileExist(file));
    EXPECT_TRUE(DoesThisFileExist(dir.path()));
    EXPECT_FALSE(DoesThisFileExist(dir.file("missing")));

    // An existing regular file counts as there; nothing is created.
    EXPECT_TRUE(MakeSureDirectoryExists(file));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));

    // The mask decides the final mode, so it is fixed at 022 to make 0755 certain whatever the
    // test was started with. It belongs to the whole process and is put back right after the call.
    const mode_t previousMask = umask(022);
    const std::string made = dir.file("made");
    EXPECT_TRUE(MakeSureDirectoryExists(made));
    umask(previousMask);
    struct stat status;
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    // A directory can be entered only with its search bit: a file can be made inside it.
    EXPECT_TRUE(writeFile(made + "/inner", "y"));
    // Only the last level is created; a missing parent makes the call fail.
    EXPECT_FALSE(MakeSureDirectoryExists(dir.file("no/parents")));

    EXPECT_TRUE(DeleteThisFile(file));
    EXPECT_FALSE(DoesThisFileExist(file));
    EXPECT_FALSE(DeleteThisFile(file));
}

TEST(CommonFileFunctions, YoctoVersionFromTheBuildVersionFile) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* expected;
    };
    // The result takes up to three characters before "-r" and one after it: "4.0-r7" from the
    // middle of a line, "4-r9" when only one precedes. Both ends stop at the edge of the line, and
    // the word Yocto without "-r" gives "n/a".
    const Case cases[] = {
        {"no file", nullptr, "n/a"},
        {"no matching line", "Kelvane 1.2\nYocto without release\n", "n/a"},
        {"six characters around -r", "Build\nYocto 4.0-r7 build\n", "4.0-r7"},
        {"line ends inside the window", "Yocto 4.0-r", "4.0-r"},
        {"last matching line wins", "Yocto 3.1-r2\nYocto 4.0-r7\n", "4.0-r7"},
        {"-r at the start of the line", "-r9 Yocto\n", "-r9"},
        {"-r one character in", "4-r9 Yocto\n", "4-r9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case, so the file of one can't be found by the next.
        ScopedSystemRoot root;
        if (c.content != nullptr) {
            std::filesystem::create_directories(root.file("/BuildVersion"));
            ASSERT_TRUE(writeFile(root.file("/BuildVersion/BuildVersion"), c.content));
        }
        EXPECT_EQ(GetYoctoVersion(), c.expected);
    }
}

TEST(CommonFileFunctions, FactoryDefaultMarkers) {
    ScopedSystemRoot root;
    std::filesystem::create_directories(root.file("/Kelvane"));
    EXPECT_FALSE(CheckForWiFiFactoryDefaults());
    EXPECT_FALSE(CheckForEthernetFactoryDefaults());
    // The markers are empty because their presence alone is the signal.
    ASSERT_TRUE(writeFile(root.file("/Kelvane/WiFi_FactoryDefaults"), ""));
    ASSERT_TRUE(writeFile(root.file("/Kelvane/Ethernet_FactoryDefaults"), ""));
    EXPECT_TRUE(CheckForWiFiFactoryDefaults());
    EXPECT_TRUE(CheckForEthernetFactoryDefaults());
    ClearWiFiFactoryDefaultsStatusFile();
    EXPECT_FALSE(CheckForWiFiFactoryDefaults());
    // Clearing one marker must leave the other, since each interface is reset on its own.
    EXPECT_TRUE(CheckForEthernetFactoryDefaults());
    ClearEthernetFactoryDefaultsStatusFile();
    EXPECT_FALSE(CheckForEthernetFactoryDefaults());
}

}  // namespace
