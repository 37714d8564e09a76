// Tables and fields of the own dictionary found by their whole text, and the file client's
// progress fraction.
#include <gtest/gtest.h>

#include "MainFile/MainFile.h"
#include "MainFile/MainFileTable.h"

namespace {

TEST(MainFileTable, TablesAndFieldsByTheirWholeText) {
    struct Case {
        const char* text;
        uint8_t table;
    };
    // Matching is exact and case-sensitive: "Stat" and "status" both miss. A null text gives 255
    // like an unknown one.
    for (const Case& c : {Case{"Status", 0}, Case{"Operation", 1}, Case{"Trace", 2}, Case{"Stat", 255},
                          Case{"status", 255}, Case{nullptr, 255}}) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "null");
        EXPECT_EQ(FindMainFileTableIndex(c.text), c.table);
    }
    EXPECT_EQ(FindMainFileFieldIndex(0, "Operating Mode"), 6);
    EXPECT_EQ(FindMainFileFieldIndex(2, "Debug Value 1"), 5);
    EXPECT_EQ(FindMainFileFieldIndex(0, "Operating"), 255);
    // Table 3 does not exist, so the field search has to stop at the table check.
    EXPECT_EQ(FindMainFileFieldIndex(3, "Operating Mode"), 255);
    EXPECT_FALSE(MatchMainFileTableKey("Trace ", "Trace"));
}

TEST(MainFileTable, ProgressOfTheOpenFile) {
    struct Case {
        uint32_t offset, size;
        bool split, validating;
        uint16_t progress;  // (65535 x offset + (size + 1) / 2) / (size + 1), halved when split
    };
    // For 650 of 1300: (42597750 + 650) / 1301 = 32742. The 0x80000000 row needs 64-bit
    // arithmetic, as both the product and size + 1 overflow 32 bits. With split, validating fills
    // the lower half and loading the upper: 32742 / 2 = 16371, plus 32767 once validation is over.
    const Case cases[] = {
        {0, 1300, false, false, 0},
        {650, 1300, false, false, 32742},
        {1300, 1300, false, false, 65535},
        {0x80000000u, 0xFFFFFFFFu, false, false, 32768},
        {650, 1300, true, false, 16371 + 32767},
        {650, 1300, true, true, 16371},
    };
    InitializeMainFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // A nonzero handle marks a file as open. Offset and size keep their last values further
        // down, so the 0 there comes from the handle alone.
        MainFileData.OpenFileHandle = 1;
        MainFileData.OpenFileOffset = c.offset;
        MainFileData.OpenFileSize = c.size;
        MainFileData.ValidatingFile = c.validating;
        EXPECT_EQ(GetMainFileProgressQ16(c.split), c.progress);
    }
    MainFileData.OpenFileHandle = 0;
    EXPECT_EQ(GetMainFileProgressQ16(false), 0) << "no file";
    // The file data is global, and the made-up transfer must not reach other tests.
    InitializeMainFile();
}

}  // namespace
