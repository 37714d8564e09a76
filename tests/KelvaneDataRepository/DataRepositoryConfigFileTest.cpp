/*
 * Checks how a repository configuration is read, from the bare length text up to whole JSON files
 * written into a temporary directory. A load gives 0 or a negative result, and a refused one must
 * leave both fields of the object at their empty values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "DataRepositoryConfigFile.h"
#include "TempDir.h"

namespace {

using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

TEST(DataRepositoryConfigFileTest, DatabaseLengthSuffixesAndLimits) {
    // 64M is 64 * 1048576 = 67108864. The limit is 2147483647, so 2047M passes and 2048M is one
    // byte too many. 4097M would wrap to 1048576 in 32 bits and look valid, so the range must be
    // checked on the wide value. Suffixes are upper case: the m of 64m is ignored like the x of
    // 1000x.
    struct Case {
        const char* text;
        int64_t size;
    } cases[] = {
        {"64M", 67108864},
        {"512K", 524288},
        {"1000", 1000},
        {"1000x", 1000},
        {"2047M", 2147483648LL - 1048576},
        {"2147483647", 2147483647},
        {"0", -22},
        {"abc", -22},
        {"", -22},
        {"2048M", -22},
        {"4097M", -22},
        {"2147483648", -22},
        {"99999999999999999999", -22},
        {"-5", -22},
        {"64m", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DataRepositoryConfigFile::parseDatabaseLength(c.text), c.size);
    }
}

TEST(DataRepositoryConfigFileTest, LoadsFileOrReportsWhy) {
    TempDir dir;
    // The oversized content is valid JSON with sound fields, so only its length can refuse it.
    struct Case {
        const char* name;
        std::string content;
        int result;
    } cases[] = {
        {"plain", R"({"database": "/media/repo.db", "database_len": "64M"})", 0},
        {"keys in any case", R"({"DataBase": "/media/repo.db", "DATABASE_LEN": "64M"})", 0},
        {"database not a string", R"({"database": 5, "database_len": "64M"})", -22},
        {"length not a string", R"({"database": "/media/repo.db", "database_len": 64})", -22},
        {"length missing", R"({"database": "/media/repo.db"})", -22},
        {"length too large", R"({"database": "/media/repo.db", "database_len": "4097M"})", -22},
        {"not JSON", "database=/media/repo.db", -22},
        {"empty", "", -22},
        {"over 65535 bytes",
         R"({"database": "/media/repo.db", "database_len": "64M", "pad": ")" + std::string(65535, ' ') +
             "\"}",
         -12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("repo.config");
        ASSERT_TRUE(writeFile(path, c.content));
        // A new object for each case keeps values of an earlier successful load from hiding or
        // faking a result.
        DataRepositoryConfigFile config;
        EXPECT_EQ(config.LoadFromFile(path), c.result);
        if (c.result == 0) {
            EXPECT_EQ(config.database_file, "/media/repo.db");
            EXPECT_EQ(config.database_size, 67108864);
        } else {
            EXPECT_EQ(config.database_file, "");
            EXPECT_EQ(config.database_size, 0);
        }
    }
}

TEST(DataRepositoryConfigFileTest, UnreadableFileGivesNegatedErrno) {
    TempDir dir;
    DataRepositoryConfigFile config;
    EXPECT_EQ(config.LoadFromFile(dir.file("missing.config")), -ENOENT);
    // A directory opens but cannot be read.
    EXPECT_EQ(config.LoadFromFile(dir.path()), -EISDIR);
}

}  // namespace
