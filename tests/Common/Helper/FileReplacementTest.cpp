/*
 * Exercises replacing a file's contents as one step that either takes full effect or leaves the
 * earlier file as it was. The tests work in temporary directories and force failures at opening,
 * writing, syncing and renaming. After a call they compare the returned negative errno, the
 * reported step, the file's text and the directory listing, which would reveal a leftover
 * temporary file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Helper/FileReplacement.h"
#include "DurableSync.h"
#include "FileSizeLimit.h"
#include "PowerCut.h"
#include "TempDir.h"

namespace {

using Kelvane::test::FileSizeLimit;
using Kelvane::test::PowerCut;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator gives names in no fixed order, which is harmless while callers expect a single
    // entry. Sort the names before comparing longer lists.
    return names;
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    return info.st_mode & 07777;
}

TEST(FileReplacement, CreatesThenReplacesKeepingThePermissions) {
    TempDir dir;
    const std::string path = dir.file("state.nv");
    // The umask belongs to the whole process. Fixing it at 022 keeps the expected 0644 independent
    // of the environment the tests run in.
    const mode_t previousMask = ::umask(022);
    // Starts at a failure value, so reading None afterwards proves that success writes the step.
    FileReplaceStep step = FileReplaceStep::Open;
    EXPECT_EQ(replaceFileContents(path, std::string("first"), &step), 0);
    EXPECT_EQ(step, FileReplaceStep::None);
    EXPECT_EQ(permissionsOf(path), 0644u);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

    // The step argument may be left out. A mode of 0600 afterwards shows that the old file's
    // permissions were carried over rather than those of a new file.
    EXPECT_EQ(replaceFileContents(path, std::string("second, longer")), 0);
    ::umask(previousMask);
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"state.nv"});
}

TEST(FileReplacement, AWriteThatFailsHalfwayLeavesThePreviousFileWhole) {
    TempDir dir;
    const std::string path = dir.file("state.nv");
    ASSERT_TRUE(writeFile(path, "previous"));
    const std::string big(4096, 'x');
    FileReplaceStep step = FileReplaceStep::None;
    int result = 0;
    {
        // The braces end the limit before the checks below, while result and step outlive it.
        FileSizeLimit limit(100);
        result = replaceFileContents(path, big, &step);
    }
    EXPECT_EQ(result, -EFBIG);
    EXPECT_EQ(step, FileReplaceStep::Write);
    EXPECT_EQ(readFile(path), "previous");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"state.nv"});
}

TEST(FileReplacement, FailuresNameTheirStepAndErrno) {
    TempDir dir;
    FileReplaceStep step = FileReplaceStep::None;
    EXPECT_EQ(replaceFileContents(dir.file("no/such/dir/state.nv"), std::string("x"), &step), -ENOENT);
    EXPECT_EQ(step, FileReplaceStep::Open);

    // A directory in the target's place cannot be replaced by a file.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("taken")));
    // The file inside makes the directory non-empty and gives the test something to find intact.
    ASSERT_TRUE(writeFile(dir.file("taken/inside"), "keep"));
    EXPECT_LT(replaceFileContents(dir.file("taken"), std::string("x"), &step), 0);
    EXPECT_EQ(step, FileReplaceStep::Rename);
    EXPECT_EQ(readFile(dir.file("taken/inside")), "keep");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"taken"});
}

// Once a replacement has returned, a power cut finds the new text; a replacement whose sync fails
// reports it and the cut finds the old text, without a stray temporary file.
TEST(FileReplacement, APowerCutAfterTheReplacementKeepsItAndAFailedSyncKeepsThePreviousText) {
    TempDir dir;
    const std::string path = dir.file("state.nv");
    ASSERT_TRUE(writeFile(path, "previous"));
    PowerCut power(dir.path());
    ASSERT_EQ(replaceFileContents(path, std::string("replaced")), 0);
    power.cut();
    EXPECT_EQ(readFile(path), "replaced");

    // The failure is registered for this directory outside the test's own objects, so it has to be
    // cleared again below.
    Kelvane::setSyncFailure(dir.path(), EIO);
    FileReplaceStep step = FileReplaceStep::None;
    EXPECT_EQ(replaceFileContents(path, std::string("lost"), &step), -EIO);
    Kelvane::setSyncFailure("", 0);
    // A failed sync counts as part of the Write step.
    EXPECT_EQ(step, FileReplaceStep::Write);
    power.cut();
    EXPECT_EQ(readFile(path), "replaced");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"state.nv"});
}

}  // namespace
