/*
 * Checks the carrier's error log and the SD card lookup against files in a temporary directory.
 * The time is passed in as Unix seconds, which makes the logged lines exact. Log size is judged
 * before a line is appended, so the file may end slightly above its limit.
 */
#include "CarrierErrorLog.h"

#include <gtest/gtest.h>

#include <string>

#include "SdCardStatus.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

TEST(CarrierErrorLog, AppendsOneLinePerTextWithTheUtcTime) {
    TempDir dir;
    const std::string path = dir.file("Carrier.log");
    const std::string text = "Overcurrent on rail3";  // 20 bytes
    ASSERT_TRUE(appendCarrierError(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1741356309));
    // Date and time parts are written without leading zeros, and the year as its offset from 2000.
    EXPECT_EQ(readFile(path), "(25-3-7T14:5:9) - Overcurrent on rail3\n");
    // The text ends at the first zero byte even though the given length is 3, so only "a" is
    // logged.
    const uint8_t withNul[] = {'a', 0, 'b'};
    ASSERT_TRUE(appendCarrierError(path, withNul, sizeof(withNul), 1741356309));
    EXPECT_EQ(readFile(path), "(25-3-7T14:5:9) - Overcurrent on rail3\n(25-3-7T14:5:9) - a\n");
}

TEST(CarrierErrorLog, MovesTheLogAsideAboveTheLimit) {
    TempDir dir;
    const std::string path = dir.file("Carrier.log");
    const uint8_t text[] = {'x'};
    ASSERT_TRUE(writeFile(path, std::string(100000, '.')));
    const std::string line = "(25-3-7T14:5:9) - x\n";
    ASSERT_TRUE(appendCarrierError(path, text, 1, 1741356309));
    EXPECT_EQ(readFile(path).size(), 100000u + line.size());  // at the limit: kept, line appended

    ASSERT_TRUE(writeFile(path, std::string(100001, '.')));
    ASSERT_TRUE(appendCarrierError(path, text, 1, 1741356309));
    EXPECT_EQ(readFile(path), line);
    EXPECT_EQ(readFile(path + ".1").size(), 100001u);

    // A missing directory is not created; the call reports failure instead.
    EXPECT_FALSE(appendCarrierError(dir.file("missing/Carrier.log"), text, 1, 0));
}

// Only the entry's name decides: a missing directory, an empty one and "sda1" all give false,
// while an empty file called mmcblk1p1 gives true.
TEST(SdCardStatus, LooksForAnMmcblkEntry) {
    TempDir dir;
    EXPECT_FALSE(isSdCardMounted(dir.file("absent")));
    EXPECT_FALSE(isSdCardMounted(dir.path()));
    ASSERT_TRUE(writeFile(dir.file("sda1"), ""));
    EXPECT_FALSE(isSdCardMounted(dir.path()));
    ASSERT_TRUE(writeFile(dir.file("mmcblk1p1"), ""));
    EXPECT_TRUE(isSdCardMounted(dir.path()));
}

}  // namespace
