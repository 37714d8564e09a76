/*
 * Checks where the card test puts its file for a given store path, and that it passes only when
 * the bytes can be written and synced. The second test calls runSdCardTest on a temp dir, with a
 * file size limit or a sync error in the failing cases, then compares health bits and reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "DurableSync.h"
#include "FileSizeLimit.h"
#include "SdCardTest.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::repository;

TEST(SdCardTestTest, TestFileLiesBesideTheStore) {
    // The last slash ends the directory: "/repo.db" gives "/testFile", while "repo.db" has no
    // slash and is kept whole as the directory.
    struct Case {
        const char* store;
        const char* test;
    } cases[] = {
        {"/run/media/mmcblk1p1/repo.db", "/run/media/mmcblk1p1/testFile"},
        {"/repo.db", "/testFile"},
        {"repo.db", "repo.db/testFile"},
        {"data/", "data/testFile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        EXPECT_EQ(sdCardTestPath(c.store), c.test);
    }
}

// A full card still creates and removes an empty file: the test stores real bytes.
TEST(SdCardTestTest, OnlyACardThatStoresBytesPasses) {
    Kelvane::test::TempDir dir;
    struct Case {
        const char* name;
        std::string store;
        rlim_t fileSizeLimit;  // 0: none
        int syncError;         // of the test file, 0: none
        const char* why;
    } cases[] = {
        {"writable", dir.file("repo.db"), 0, 0, ""},
        {"missing", dir.file("gone/repo.db"), 0, 0, "cannot create"},
        {"no room for the bytes", dir.file("repo.db"), 100, 0, "cannot write"},
        {"sync fails", dir.file("repo.db"), 0, ENOSPC, "cannot sync"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        uint32_t bits = 0;
        Kelvane::setSyncFailure(c.syncError != 0 ? dir.file("testFile") : "", c.syncError);
        {
            // Lives only in this block, so the limit object is destroyed before the checks and the
            // next case.
            std::optional<Kelvane::test::FileSizeLimit> limit;
            if (c.fileSizeLimit != 0) {
                limit.emplace(c.fileSizeLimit);
            }
            bits = runSdCardTest(c.store, false, &why);
        }
        Kelvane::setSyncFailure("", 0);
        EXPECT_EQ(bits, *c.why == '\0' ? 0u : kHealthSdCardFailed);
        // Compares only the opening words, such as "cannot write", so further detail may follow
        // them.
        EXPECT_EQ(why.substr(0, std::strlen(c.why)), c.why) << why;
        struct stat info {};
        EXPECT_NE(::stat(dir.file("testFile").c_str(), &info), 0);  // removed again
    }
}

}  // namespace
