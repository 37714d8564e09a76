/*
 * Checks how the machine's program list becomes weld library entries, and how those are looked up,
 * refreshed and written as JSON. The fake machine's list is filled in and delivered,
 * PopulateWeldLibrary copies it, and the look-ups then work on the copy. Program indexes count
 * from 1 while the entries count from 0, which leaves index 0 free to mean that no program was
 * found.
 */
#include <gtest/gtest.h>

#include "FakeMachine.h"
#include "KelvaneLib/CJsonPtr.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldLibrary.h"

namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineProgramList;

class TarrowindWeldLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KelvaneMachineProgramList& list = *machine.programList;
        // The middle group is one the library has no process for, so its look-up gives 0 between
        // two groups that do have one.
        const uint16_t groups[] = {4360, 9999, 4361};
        for (size_t i = 0; i < 3; ++i) {
            list.mFieldArray[i][KelvaneMachineProgramList::eFieldGroupID].Field.ui16 = groups[i];
            list.mFieldArray[i][KelvaneMachineProgramList::eFieldWireSizeMetric].Field.ui16 = 1200 + i;
            list.mFieldArray[i][KelvaneMachineProgramList::eFieldHide].Field.ui16 = 7;
            list.mInformationArray[i].PartNumber = 1001 + static_cast<uint32_t>(i);
        }
        // Text is packed two characters to a word, low byte first: 0x4241 reads as 0x41, 0x42,
        // which is "AB". In the fourth part word, 0x005A gives "Z" and a zero byte at offsets 6
        // and 7.
        list.mFieldArray[0][KelvaneMachineProgramList::eFieldTextWire1].Field.ui16 = 0x4241;
        list.mFieldArray[0][KelvaneMachineProgramList::eFieldTextPart4].Field.ui16 = 0x005A;
        list.mFieldEntryCount = 3;
        // Delivered only after the fields are filled; a later change to the list needs another
        // delivery before the library notices it.
        machine.Deliver(KelvaneMachine::eItemProgramList);
    }

    KelvaneTest::FakeMachine machine;
    TarrowindWeldLibrary library;
};

TEST_F(TarrowindWeldLibraryTest, ProgramsBecomeEntriesWithTheirLookUps) {
    ASSERT_TRUE(library.PopulateWeldLibrary(&machine));
    ASSERT_EQ(library.entries.size(), 3u);
    EXPECT_TRUE(library.IsWeldLibraryPopulated(&machine));
    // Part 1002 sits in entry 1 and so has index 2; an unknown part gives 0.
    EXPECT_EQ(library.GetProgramIndex(1002), 2u);
    EXPECT_EQ(library.GetProgramIndex(4242), 0u);

    struct ProcessCase {
        unsigned index;
        int process;
    };
    // Indexes 1 to 3 are the programs. Index 0 and those past the end, 4 and 300, must give 0 and
    // not read outside the entries.
    for (const ProcessCase& c : {ProcessCase{0, 0}, {1, 4642}, {2, 0}, {3, 4645}, {4, 0}, {300, 0}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(library.GetProcessIdOfProgramAt(c.index), c.process);
    }

    const WeldLibraryEntry& first = library.entries[0];
    EXPECT_EQ(first.mGroupSymbolID, 4360);
    EXPECT_EQ(first.mWireSizeMetric, 1200);
    EXPECT_EQ(first.mHideFlag, 7);
    ASSERT_EQ(first.mWireText.size(), 20u);
    EXPECT_EQ(first.mWireText.substr(0, 2), "AB");
    EXPECT_EQ(first.mWireText[2], '\0') << "zero bytes are kept";
    ASSERT_EQ(first.mPartText.size(), 8u);
    EXPECT_EQ(first.mPartText.substr(6), std::string("Z\0", 2));
    // No gas text was set, yet the string keeps its full 20 characters, so an empty text cannot be
    // told by its length.
    EXPECT_EQ(first.mGasText, std::string(20, '\0'));
}

TEST_F(TarrowindWeldLibraryTest, ASecondReadReplacesTheFirst) {
    ASSERT_TRUE(library.PopulateWeldLibrary(&machine));
    // The list is unchanged, so appending instead of replacing would show as 6 entries.
    ASSERT_TRUE(library.PopulateWeldLibrary(&machine));
    EXPECT_EQ(library.entries.size(), 3u);
    EXPECT_TRUE(library.IsWeldLibraryPopulated(&machine));

    machine.programList->mFieldEntryCount = 2;
    machine.programList->mInformationArray[0].PartNumber = 5005;
    machine.Deliver(KelvaneMachine::eItemProgramList);
    EXPECT_FALSE(library.IsWeldLibraryPopulated(&machine)) << "the machine read its list again, and changed";
    ASSERT_TRUE(library.PopulateWeldLibrary(&machine));
    EXPECT_TRUE(library.IsWeldLibraryPopulated(&machine));
    EXPECT_EQ(library.entries.size(), 2u);
    EXPECT_EQ(library.GetProgramIndex(1001), 0u) << "no part number of the old list stays behind";
    EXPECT_EQ(library.GetProgramIndex(5005), 1u);
}

TEST_F(TarrowindWeldLibraryTest, FirstProgramKeepsASharedPartNumber) {
    machine.programList->mInformationArray[2].PartNumber = 1001;
    // Entries 0 and 2 now share part 1001; the look-up must give 1, where letting the later one
    // overwrite would give 3.
    ASSERT_TRUE(library.PopulateWeldLibrary(&machine));
    EXPECT_EQ(library.GetProgramIndex(1001), 1u);
}

TEST(TarrowindWeldLibraryEdgeTest, NoMachineOrNoList) {
    TarrowindWeldLibrary library;
    EXPECT_FALSE(library.PopulateWeldLibrary(nullptr));
    EXPECT_EQ(library.GetProgramListSize(nullptr), 0u);

    KelvaneTest::FakeMachine machine;  // program list not valid
    // A list that is not valid still returns true, unlike a null machine, so the return value
    // alone does not tell that programs were loaded.
    EXPECT_TRUE(library.PopulateWeldLibrary(&machine));
    EXPECT_TRUE(library.entries.empty());
    EXPECT_FALSE(library.isProgramListPopulated);
    EXPECT_TRUE(library.IsWeldLibraryPopulated(&machine)) << "both counts are 0";
    EXPECT_EQ(library.GetProcessIdOfProgramAt(1), 0);
}

TEST(TarrowindWeldLibraryEdgeTest, ProgramListIsReadOnceForItsSize) {
    KelvaneTest::FakeMachine machine;
    machine.programList->mFieldEntryCount = 5;
    machine.Deliver(KelvaneMachine::eItemProgramList);
    TarrowindWeldLibrary library;
    EXPECT_EQ(library.GetProgramListSize(&machine), 5u);
    // Changed without a delivery, so the size stays at the 5 already read and the read count stays
    // at 1.
    machine.programList->mFieldEntryCount = 9;
    EXPECT_EQ(library.GetProgramListSize(&machine), 5u);
    EXPECT_EQ(machine.programListReads, 1);
}

TEST(TarrowindWeldLibraryJsonTest, EntriesGoUnderTheKey) {
    std::vector<WeldLibraryEntry> entries(2);
    entries[1].mGroupSymbolID = 4360;
    Kelvane::CJsonPtr object(cJSON_CreateObject());
    EXPECT_FALSE(TarrowindWeldLibrary::ToJson(nullptr, "lib", entries));
    ASSERT_TRUE(TarrowindWeldLibrary::ToJson(object.get(), "lib", entries));
    // The array and its items belong to the root object, so these pointers hold only as long as it
    // lives. Checking item 1 shows that order is kept, and the numeric group 4360 comes out as a
    // string.
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(object.get(), "lib");
    ASSERT_TRUE(cJSON_IsArray(array));
    ASSERT_EQ(cJSON_GetArraySize(array), 2);
    const cJSON* group = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(array, 1), "GroupSymbolID");
    ASSERT_TRUE(cJSON_IsString(group));
    EXPECT_STREQ(group->valuestring, "4360");
}

}  // namespace
