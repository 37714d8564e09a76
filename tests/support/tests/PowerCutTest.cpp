// The simulated power cut that durability tests stand on: what the product's syncs made durable
// is what a cut keeps, and nothing else. A cut that kept too much would let a missing sync pass
// unseen; one that kept too little would fail sound code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "DurableSync.h"
#include "PowerCut.h"
#include "TempDir.h"

namespace {

using Kelvane::test::PowerCut;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

// Writes `text` to `path` (appending or replacing) and, when asked, syncs the file; -errno or 0.
int writeText(const std::string& path, const std::string& text, bool append, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) {
        return -errno;
    }
    int result = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : -EIO;
    if (result == 0 && sync) {
        result = Kelvane::syncFile(fd, path);
    }
    ::close(fd);
    return result;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

struct CutCase {
    const char* name;
    bool subdirectoryBefore;  // "sub" exists when the cut begins
    // Runs after the cut began, under `root`, where "old" was written before it began.
    std::function<void(const std::string& root)> act;
    const char* file;      // the file looked at after the cut
    const char* expected;  // its content then, or nullptr when it must be gone
};

TEST(PowerCut, KeepsWhatTheLastSyncsMadeDurableAndNothingElse) {
    const auto twoNames = [](const std::string& root) {
        ASSERT_EQ(0, writeText(root + "/new", "data", false, true));
        ASSERT_EQ(0, ::link((root + "/new").c_str(), (root + "/new.link").c_str()));
        ASSERT_EQ(0, Kelvane::syncDirectory(root));
    };
    const CutCase cases[] = {
        {"a write never synced is lost", false,
         [](const std::string& root) { writeText(root + "/old", "changed", false, false); }, "old", "before"},
        {"an append after the last sync is lost", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/old", "+kept", true, true));
             ASSERT_EQ(0, writeText(root + "/old", "+lost", true, false));
         },
         "old", "before+kept"},
        {"a new file synced in a directory never synced is gone", false,
         [](const std::string& root) { ASSERT_EQ(0, writeText(root + "/new", "data", false, true)); }, "new",
         nullptr},
        {"a new file synced, then its directory, is kept", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/new", "data", false, true));
             ASSERT_EQ(0, Kelvane::syncDirectoryOf(root + "/new"));
         },
         "new", "data"},
        {"a new file whose directory was synced before its data was is kept empty", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/new", "", false, false));
             ASSERT_EQ(0, Kelvane::syncDirectory(root));
             writeText(root + "/new", "data", true, false);
         },
         "new", ""},
        {"a rename over a file without a directory sync keeps the old content", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/old.tmp", "replaced", false, true));
             ASSERT_EQ(0, ::rename((root + "/old.tmp").c_str(), (root + "/old").c_str()));
         },
         "old", "before"},
        {"a rename over a file with a directory sync keeps the new content", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/old.tmp", "replaced", false, true));
             ASSERT_EQ(0, ::rename((root + "/old.tmp").c_str(), (root + "/old").c_str()));
             ASSERT_EQ(0, Kelvane::syncDirectory(root));
         },
         "old", "replaced"},
        {"renames over a file without a directory sync keep the old content, inodes reused or not", false,
         [](const std::string& root) {
             for (const char* text : {"second", "third", "fourth"}) {
                 ASSERT_EQ(0, writeText(root + "/old.tmp", text, false, true));
                 ASSERT_EQ(0, ::rename((root + "/old.tmp").c_str(), (root + "/old").c_str()));
             }
         },
         "old", "before"},
        {"a synced file renamed, then its directory synced, keeps its content", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/old", "+synced", true, true));
             ASSERT_EQ(0, ::rename((root + "/old").c_str(), (root + "/moved").c_str()));
             ASSERT_EQ(0, Kelvane::syncDirectory(root));
         },
         "moved", "before+synced"},
        {"appends after the directory sync that made the name durable are kept", false,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/new", "a", false, true));
             ASSERT_EQ(0, Kelvane::syncDirectory(root));
             ASSERT_EQ(0, writeText(root + "/new", "b", true, true));
             writeText(root + "/new", "c", true, false);
         },
         "new", "ab"},
        // A directory read while a file is renamed in it can list the file under both names,
        // as a second link does: each name has the bytes, whichever the listing met first.
        {"a new file synced with a second name, then its directory, is kept under the first", false, twoNames,
         "new", "data"},
        {"a new file synced with a second name, then its directory, is kept under the second", false,
         twoNames, "new.link", "data"},
        {"a file in a directory made after the cut began and never synced is gone", false,
         [](const std::string& root) {
             ASSERT_EQ(0, ::mkdir((root + "/sub").c_str(), 0755));
             ASSERT_EQ(0, writeText(root + "/sub/file", "data", false, true));
         },
         "sub/file", nullptr},
        {"a file in a nested directory synced with it is kept", true,
         [](const std::string& root) {
             ASSERT_EQ(0, writeText(root + "/sub/file", "nested", false, true));
             ASSERT_EQ(0, Kelvane::syncDirectory(root + "/sub"));
         },
         "sub/file", "nested"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        ASSERT_TRUE(writeFile(root.file("old"), "before"));
        if (c.subdirectoryBefore) {
            ASSERT_EQ(0, ::mkdir(root.file("sub").c_str(), 0755));
        }
        PowerCut power(root.path());
        c.act(root.path());
        power.cut();
        if (c.expected == nullptr) {
            EXPECT_FALSE(exists(root.file(c.file)));
        } else {
            ASSERT_TRUE(exists(root.file(c.file)));
            EXPECT_EQ(c.expected, readFile(root.file(c.file)));
        }
    }
}

// After a cut the medium holds what the cut left: later syncs build on it, and a second cut
// keeps what they made durable, not what the first one restored.
TEST(PowerCut, ASecondCutKeepsWhatWasSyncedAfterTheFirst) {
    TempDir root;
    ASSERT_TRUE(writeFile(root.file("log"), "a"));
    PowerCut power(root.path());
    ASSERT_EQ(0, writeText(root.file("log"), "b", true, false));
    power.cut();
    ASSERT_EQ("a", readFile(root.file("log")));

    ASSERT_EQ(0, writeText(root.file("log"), "c", true, true));
    ASSERT_EQ(0, writeText(root.file("log"), "d", true, false));
    ASSERT_EQ(0, writeText(root.file("next"), "e", false, true));
    ASSERT_EQ(0, Kelvane::syncDirectory(root.path()));
    power.cut();
    EXPECT_EQ("ac", readFile(root.file("log")));
    EXPECT_EQ("e", readFile(root.file("next")));
}

// A sync the test makes fail reports the error, keeps no image (the cut goes back to the last
// good one) and leaves other paths alone.
TEST(PowerCut, AFailedSyncReportsItsErrorAndMakesNothingDurable) {
    TempDir root;
    ASSERT_TRUE(writeFile(root.file("held"), "before"));
    ASSERT_TRUE(writeFile(root.file("other"), "before"));
    PowerCut power(root.path());
    Kelvane::setSyncFailure(root.file("held"), EIO);
    EXPECT_EQ(-EIO, writeText(root.file("held"), "after", false, true));
    EXPECT_EQ(0, writeText(root.file("other"), "after", false, true));
    EXPECT_EQ(-EIO, Kelvane::syncDirectory(root.file("held")));
    Kelvane::setSyncFailure("", 0);
    power.cut();
    EXPECT_EQ("before", readFile(root.file("held")));
    EXPECT_EQ("after", readFile(root.file("other")));
}

// A cut during write-back: each page is the last sync's or today's, as asked, and the bytes go
// through the file into a shared mapping of it; the medium then holds them.
TEST(PowerCut, PagesWrittenBackInAnyOrderAreEachOldOrNew) {
    TempDir root;
    const size_t page = PowerCut::pageSize();
    const std::string path = root.file("mapped");
    ASSERT_TRUE(writeFile(path, std::string(2 * page, 'a')));
    PowerCut power(root.path());
    ASSERT_EQ(0, writeText(path, std::string(2 * page, 'b') + std::string(page / 2, 'c'), false, false));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapping = ::mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapping, MAP_FAILED);

    power.cutPages(path, [](size_t index) { return index == 1; });
    const std::string expected =
        std::string(page, 'a') + std::string(page, 'b') + std::string(page / 2, '\0');
    EXPECT_EQ(expected, readFile(path));
    EXPECT_EQ(expected, std::string(static_cast<const char*>(mapping), expected.size()));
    ::munmap(mapping, 3 * page);
    ::close(fd);
    power.cut();
    EXPECT_EQ(expected, readFile(path));
}

// A sync of part of a mapping makes only the pages that hold that part durable: a cut keeps the
// rest as the file's last sync left it.
TEST(PowerCut, ASyncOfPartOfAMappingKeepsOnlyItsPages) {
    TempDir root;
    const size_t page = PowerCut::pageSize();
    const std::string path = root.file("mapped");
    ASSERT_TRUE(writeFile(path, std::string(3 * page, 'a')));
    PowerCut power(root.path());
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapping = ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<char*>(mapping);

    std::memset(bytes, 'b', 3 * page);
    // Bytes within the second page: that page alone.
    EXPECT_EQ(0, Kelvane::syncMappedRange(mapping, page + 10, 20, fd, path));
    std::memset(bytes, 'c', 3 * page);
    // Bytes across the first two pages: both, over what the sync before kept of the second.
    EXPECT_EQ(0, Kelvane::syncMappedRange(mapping, page - 1, 2, fd, path));
    std::memset(bytes, 'd', 3 * page);
    ::munmap(mapping, 3 * page);
    ::close(fd);
    power.cut();
    EXPECT_EQ(std::string(2 * page, 'c') + std::string(page, 'a'), readFile(path));
}

TEST(DurableSync, FailuresOfTheSystemAreNegativeErrnos) {
    TempDir dir;
    EXPECT_EQ(-EBADF, Kelvane::syncFile(-1, dir.file("none")));
    EXPECT_EQ(-ENOENT, Kelvane::syncDirectory(dir.file("missing")));
    EXPECT_EQ(-ENOENT, Kelvane::syncDirectoryOf(dir.file("missing/file")));
}

}  // namespace
