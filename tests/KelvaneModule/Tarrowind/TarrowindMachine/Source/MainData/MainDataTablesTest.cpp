/*
 * Pins the dictionary's constant tables to their byte layout on the wire and to a checksum-like
 * magic number computed over them. The packing functions write little-endian fields into
 * caller-supplied buffers, which are compared as hex text. The magic number is then recomputed
 * over altered copies of the lists to show which half reacts to which kind of change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MachineDatagramCodec.h"
#include "MainData/MainDataTables.h"

namespace {

using Kelvane::test::hexText;

TEST(MainDataTables, ConstantsAndListHeadersOnTheWire) {
    std::vector<uint8_t> bytes(4 * 6);
    // Four bytes per constant, so the six of them fill the 24 bytes exactly.
    for (int i = 0; i < 6; i++) {
        PackMainDataConstant(bytes.data() + 4 * i, &MainDataConstant[i]);
    }
    EXPECT_EQ(hexText(bytes), "00 01 45 00 01 01 DB 18 02 01 04 00 03 01 C0 01 24 01 2F 00 25 01 20 00");
    std::vector<uint8_t> list(AD_SYS_TABLE_LIST_SIZE);
    PackMainDataList(list.data(), &MainDataList[13].List);
    // Read as low byte first: list 1041, 14 entries, minimum 4096, maximum 4351.
    EXPECT_EQ(hexText(list), "11 04 0E 00 00 10 FF 10");
    const MAIN_DATA_LIST_ENTRY_T& active = MainDataList[13].Entries[6];
    EXPECT_EQ(active.EntryID, 4102);
    EXPECT_STREQ(active.Text, "Active (Run)");
    std::vector<uint8_t> set(AD_SYS_TABLE_ENTRY_SET_SIZE);
    const AD_SYS_TABLE_ENTRY_SET_T entry = GetMainDataEntrySet(&active);
    PackMainDataEntrySet(set.data(), &entry);
    // 06 10 is entry 4102, and the last four bytes are "Acti": the set carries just the first four
    // characters of the text.
    EXPECT_EQ(hexText(set), "06 10 00 00 00 00 00 00 41 63 74 69");
}

TEST(MainDataTables, ListCountsMatchTheirEntries) {
    for (const auto& list : MainDataList) {
        SCOPED_TRACE(list.List.Symbol);
        // Count drives the loop, so a count larger than the entry array would read past its end.
        for (uint16_t e = 0; e < list.List.Count; e++) {
            const uint16_t id = list.Entries[e].EntryID;
            EXPECT_TRUE(id >= list.List.Minimum && id <= list.List.Maximum) << id;
        }
    }
    EXPECT_EQ(MainDataList[7].List.Count, 23);
    EXPECT_EQ(MainDataTable[0].Layout.FieldCount, 10);
}

TEST(MainDataTables, MagicNumberCoversTheLayoutLowAndTheTextsHigh) {
    const uint32_t magic = CalculateMainDataMagicNumber();
    EXPECT_EQ(magic & 0xFFFF, 0x5F82u);
    EXPECT_EQ(CalculateMainDataMagicNumber(), magic);

    // A changed entry text moves only the high half.
    std::vector<MAIN_DATA_LIST_T> lists(MainDataList, MainDataList + MAIN_DATA_LIST_COUNT);
    // The entries are copied as well, because the copied list headers still point at the shared
    // ones. This vector has to outlive the calls that use the lists.
    std::vector<MAIN_DATA_LIST_ENTRY_T> modes(MainDataList[13].Entries, MainDataList[13].Entries + 14);
    modes[6].Text = "Active (Weld)";
    lists[13].Entries = modes.data();
    const uint32_t changed = CalculateMainDataMagicNumberOf(lists.data(), MAIN_DATA_LIST_COUNT, MainDataTable,
                                                            MAIN_DATA_TABLE_COUNT);
    EXPECT_EQ(changed & 0xFFFF, magic & 0xFFFF);
    EXPECT_NE(changed >> 16, magic >> 16);

    // A changed list header moves the low half.
    lists[13].List.Maximum = 4350;
    const uint32_t header = CalculateMainDataMagicNumberOf(lists.data(), MAIN_DATA_LIST_COUNT, MainDataTable,
                                                           MAIN_DATA_TABLE_COUNT);
    EXPECT_NE(header & 0xFFFF, magic & 0xFFFF);
}

}  // namespace
