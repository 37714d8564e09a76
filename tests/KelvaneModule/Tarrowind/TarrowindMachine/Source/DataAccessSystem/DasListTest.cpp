/*
 * Exercises the DAS lists and the flat functions that read them. A list changes only while its
 * mEdit flag is set; reading works in both states. The shared DasList::sInstance backs the flat
 * functions, so a test that fills it clears it again, while the editing tests use lists of their
 * own.
 */
#include <gtest/gtest.h>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasList.h"

using DasApi::DasList;

namespace {

CxString text(const char* value) { return CxString(reinterpret_cast<const uint8_t*>(value)); }
const uint8_t* bytes(const char* value) { return reinterpret_cast<const uint8_t*>(value); }

TEST(DasList, TheLibraryListsAreEmptyAndLocked) {
    DasList& lists = DasList::sInstance;
    // Locked and empty is the state the shared lists start in, and this test needs it untouched by
    // the others.
    EXPECT_FALSE(lists.mStock.mEdit);
    EXPECT_FALSE(lists.mProgramSet.mEdit);
    EXPECT_TRUE(lists.mFirmware.Get(0, 0).empty());
    CxStringVector row;
    EXPECT_FALSE(lists.mLibrary.Get(0, row));

    // Locked: nothing is added, changed or removed.
    EXPECT_FALSE(lists.mStock.Add({text("a")}));
    EXPECT_FALSE(lists.mStock.Update(0, {text("b")}));
    EXPECT_FALSE(lists.mStock.Remove(0));
    EXPECT_EQ(lists.mStock.GetCount(), 0);

    // The flat getters: no rows, empty texts.
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(GetDasListStockCount(), 0);
    EXPECT_EQ(GetDasListFirmwareCount(), 0);
    EXPECT_EQ(GetDasListLibraryCount(), 0);
    EXPECT_EQ(GetDasListProgramSetCount(), 0);
    // The buffer is filled beforehand, so an empty result proves that the getter writes a
    // terminating zero even when the row does not exist.
    EXPECT_EQ(GetDasListStockText(buffer, sizeof(buffer), 0, 0), 0);
    EXPECT_STREQ(buffer, "");
    // A null buffer of size 0 is accepted and reports length 0 for a missing row.
    EXPECT_EQ(GetDasListProgramSetText(nullptr, 0, 3, 2), 0);
}

TEST(DasList, RowsAreEditedFoundAndCleared) {
    DasApi::DasFirmwareList list;
    list.mEdit = true;
    EXPECT_TRUE(list.Add({text("boot"), text("1.2")}));
    EXPECT_TRUE(list.Add({text("main")}));
    EXPECT_TRUE(list.Add({text("web"), text("3.4")}));

    uint16_t row = 99;
    // Row 1 has no column 1 and is skipped.
    EXPECT_TRUE(list.Find(row, 1, bytes("3.4")));
    EXPECT_EQ(row, 2);
    EXPECT_TRUE(list.Find(row, 0, bytes("main")));
    EXPECT_EQ(row, 1);
    // Texts are compared exactly: a leading blank or control character is not skipped. A failed
    // search sets the row to 0, which is also a valid row, so callers have to test the return
    // value.
    for (const char* never : {" main", "\x01main", "absent"}) {
        row = 7;
        EXPECT_FALSE(list.Find(row, 0, bytes(never))) << never;
        EXPECT_EQ(row, 0);
    }
    EXPECT_FALSE(list.Find(row, 0, nullptr));

    // Get takes the row first and then the column. A column the row does not have reads as empty.
    EXPECT_EQ(list.Get(0, 1), text("1.2"));
    EXPECT_TRUE(list.Get(1, 1).empty());
    // Update replaces the whole row, and it does not append: row 3 is one past the end and is
    // refused.
    EXPECT_TRUE(list.Update(1, {text("app")}));
    EXPECT_FALSE(list.Update(3, {text("x")}));
    // Removing row 0 moves the others down, so "app" is found at row 0 and row 2 no longer exists.
    EXPECT_TRUE(list.Remove(0));
    EXPECT_FALSE(list.Remove(2));
    CxStringVector values;
    EXPECT_TRUE(list.Get(0, values));
    EXPECT_EQ(values, CxStringVector{text("app")});
    EXPECT_EQ(list.GetCount(), 2);

    // A locked list refuses and stays as it is.
    list.mEdit = false;
    EXPECT_FALSE(list.Add({text("late")}));
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(DasList, ClearUnlocksOnlyForTheClear) {
    DasList lists;
    lists.mLibrary.mEdit = true;
    lists.mLibrary.Add({text("a")});
    lists.mStock.mEdit = true;
    lists.mStock.Add({text("b")});
    // Clear leaves both lists locked although they were open before, so mEdit must be set again
    // before new rows are added.
    lists.Clear();
    EXPECT_EQ(lists.mLibrary.GetCount(), 0);
    EXPECT_EQ(lists.mStock.GetCount(), 0);
    EXPECT_FALSE(lists.mLibrary.mEdit);
    EXPECT_FALSE(lists.mStock.mEdit);
}

TEST(DasList, TextsAreCutToTheBufferAndReportTheirLength) {
    DasList& lists = DasList::sInstance;
    lists.mProgramSet.mEdit = true;
    lists.mProgramSet.Add({text("aluminium")});
    lists.mProgramSet.mEdit = false;
    char buffer[5];
    EXPECT_EQ(GetDasListProgramSetCount(), 1);
    // The return value is the full length, 9, not the number of characters copied. The buffer of 5
    // holds four of them and the terminating zero, so a result of at least the buffer size means
    // the text was cut.
    EXPECT_EQ(GetDasListProgramSetText(buffer, sizeof(buffer), 0, 0), 9);
    EXPECT_STREQ(buffer, "alum");
    char wide[16];
    EXPECT_EQ(GetDasListProgramSetText(wide, sizeof(wide), 0, 0), 9);
    EXPECT_STREQ(wide, "aluminium");
    // The filled list is shared, so it is emptied for the tests that expect no rows.
    lists.Clear();
}

}  // namespace
