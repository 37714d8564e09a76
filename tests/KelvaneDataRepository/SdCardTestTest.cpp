#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SdCardTest.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::repository;

TEST(SdCardTestTest, TestFileLiesBesideTheStore) {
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

TEST(SdCardTestTest, WritableCardPassesAndMissingCardFails) {
    Kelvane::test::TempDir dir;
    EXPECT_EQ(runSdCardTest(dir.file("repo.db"), false), 0u);
    struct stat info {};
    EXPECT_NE(::stat(dir.file("testFile").c_str(), &info), 0);  // removed again
    EXPECT_EQ(runSdCardTest(dir.file("gone/repo.db"), false), kHealthSdCardFailed);
}

}  // namespace
