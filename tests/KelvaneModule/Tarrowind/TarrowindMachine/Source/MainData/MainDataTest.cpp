// The dictionary's served values on a running node (fake clock, no machine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hardware/Rtc.h"
#include "MainData/MainData.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// Each test gets its own node, already run for 100 ms of fake time so that start-up work is done
// before the first check. The dictionary's data is global, so tests write to it directly and then
// read it through the functions under test.
class MainDataTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.run(100); }
    NodeRig rig{false};
};

TEST_F(MainDataTest, ConstantsServeTheMagicNumberHalves) {
    uint16_t token = 0;
    // The 32-bit magic number is served as two 16-bit constants: index 7 holds the low half and
    // index 6 the high half.
    EXPECT_EQ(GetMainDataConstant(7, &token), 0x5F82);
    EXPECT_EQ(token, 261);
    EXPECT_EQ(GetMainDataConstant(6, &token), MainDataStatus.MagicNumber >> 16);
    EXPECT_EQ(token, 260);
    EXPECT_EQ(GetMainDataConstant(14, &token), 4000);
    EXPECT_EQ(GetMainDataConstant(15, &token), 0);
    const uint32_t magic = MainDataStatus.MagicNumber;
    // Initializing again must give the same number, since it depends on the tables and not on the
    // running state.
    InitializeMainData();
    EXPECT_EQ(MainDataStatus.MagicNumber, magic);
}

TEST_F(MainDataTest, GroupsOfTheThreeTables) {
    // The 32-bit fault flags are split over two words of the status table: 0x00020001 reads as
    // 0x0001 in field 2 and 0x0002 in field 3. The 4321 comes back in field 5.
    SetMainModeFault(4321, 0x00020001, false);
    // The table is filled while the node runs, so the fault needs a few milliseconds to show up.
    rig.run(10);
    uint16_t values[10] = {};
    ASSERT_EQ(GetMainDataGroup16(0, 0, 10, values), 10);
    EXPECT_EQ(values[2], 0x0001);  // Fault1Flags
    EXPECT_EQ(values[3], 0x0002);  // Fault2Flags
    EXPECT_EQ(values[4], 2604);
    EXPECT_EQ(values[5], 4321);
    EXPECT_EQ(values[6], 4105);
    EXPECT_EQ(values[8], GetMainEventLogCount());
    // The fourth argument is the room in words. A group is served whole or not at all: ten fields
    // do not fit in nine words, so the count is 0.
    EXPECT_EQ(GetMainDataGroup16(0, 0, 9, values), 0) << "too little room";
    EXPECT_EQ(GetMainDataGroup16(1, 0, 1, values), 1);
    EXPECT_EQ(values[0], 0);
    ASSERT_EQ(GetMainDataGroup16(2, 0, 6, values), 6);
    EXPECT_EQ(values[0], MAIN_MODE_FAULT);
    // Two different refusals: a group that table 1 does not have gives a count of 0, while a table
    // that does not exist gives 255. A caller must check for 255 before using the result as a
    // count.
    EXPECT_EQ(GetMainDataGroup16(1, 1, 6, values), 0);
    EXPECT_EQ(GetMainDataGroup16(7, 0, 10, values), 255);
    EXPECT_EQ(SetMainDataGroup16(0, 0, 10, values), AD_SYS_ERROR_READ_ONLY);
    EXPECT_EQ(SetMainDataGroup16(2, 0, 6, values), AD_SYS_ERROR_READ_ONLY);
    EXPECT_EQ(SetMainDataGroup16(3, 0, 1, values), AD_SYS_ERROR_END);
    EXPECT_EQ(SetMainDataGroupValue16(1, 0, 1, 5), AD_SYS_ERROR_END);
}

TEST_F(MainDataTest, StatusWordsFollowTheNode) {
    rig.run(10);
    EXPECT_EQ(RtcData.RealTimeClock, RTC_STATUS_VALID);
    EXPECT_EQ(GetMainDataAtomicStatus()->Status2Flags, 0x0400);
    SetMainStatusFlag(MAIN_STATUS_FLAG_STANDBY | MAIN_STATUS_FLAG_PROCESS);
    // The atomic status is refreshed by the running node, not by the call that sets the flag.
    rig.run(2);
    EXPECT_EQ(GetMainDataAtomicStatus()->Status1Flags, 5);
    // Statistic 3 joins both status words: 0x0400 in the high half and 5 in the low half.
    EXPECT_EQ(GetMainDataStatistic(3), 0x04000005u);
}

TEST_F(MainDataTest, StatisticsServeTheirIndexes) {
    EXPECT_EQ(GetMainDataStatistic(5), MainStatusData.UpCounter1ms);
    for (uint8_t i = 8; i <= 11; i++) {
        EXPECT_EQ(GetMainDataStatistic(i), 0u) << int(i);
    }
    // Entry 2 of the test array is served as statistic 21.
    MainDataTestValueArray[2] = 77;
    EXPECT_EQ(GetMainDataStatistic(21), 77u);
}

TEST_F(MainDataTest, ServiceTextHoldsEightCharacters) {
    // Eight characters and the terminator. Shorter texts are padded with spaces, so "SERVICE"
    // gains one to fill the eight.
    char text[9];
    EXPECT_EQ(GetMainDataSymbolText(text, ADS_MODE_SERVICE), 8);
    EXPECT_STREQ(text, "SERVICE ");
    const std::string longText(40, 'W');
    // The length of 40 is accepted and the text is cut to eight characters, without an error to
    // the caller.
    EXPECT_EQ(SetMainDataSymbolText(40, longText.c_str(), ADS_MODE_SERVICE), AD_SYS_ERROR_NONE);
    GetMainDataSymbolText(text, ADS_MODE_SERVICE);
    EXPECT_STREQ(text, "WWWWWWWW");
    // The tab is replaced by a space, which keeps control characters off a display.
    EXPECT_EQ(SetMainDataSymbolText(3, "A\tB", ADS_MODE_SERVICE), AD_SYS_ERROR_NONE);
    GetMainDataSymbolText(text, ADS_MODE_SERVICE);
    EXPECT_STREQ(text, "A B     ");
    // A null text brings the default back.
    EXPECT_EQ(SetMainDataSymbolText(0, nullptr, ADS_MODE_SERVICE), AD_SYS_ERROR_NONE);
    GetMainDataSymbolText(text, ADS_MODE_SERVICE);
    EXPECT_STREQ(text, "SERVICE ");
    // Other symbols are refused on writing, and on reading give 65535 where a length would be.
    EXPECT_EQ(SetMainDataSymbolText(3, "abc", 4105), AD_SYS_ERROR_SYMBOL);
    EXPECT_EQ(GetMainDataSymbolText(text, 4105), 65535);
}

TEST_F(MainDataTest, StorageMediumReadsTheTraceBuffer) {
    uint32_t total, defined, largest;
    GetMainDataStorageSize(ADS_STORAGE_VALUE_ARRAY_0, &total, &defined, &largest);
    // 4001 trace words of two bytes each, which makes byte offset 8000 the last word.
    EXPECT_EQ(total, 8002u);
    EXPECT_EQ(largest, 16u);
    // An unknown medium is reported with a total of 0.
    GetMainDataStorageSize(4953, &total, &defined, &largest);
    EXPECT_EQ(total, 0u);
    MainDataTraceBuffer[0] = 0x1234;
    MainDataTraceBuffer[4000] = 0xABCD;
    uint8_t result = 0;
    std::vector<uint8_t> data(600, 0xEE);
    ASSERT_TRUE(ReadMainDataStorage(&result, ADS_STORAGE_VALUE_ARRAY_0, 0, 600, data.data()));
    EXPECT_EQ(result, 1);
    // Words are read low byte first, so 0x1234 arrives as 34 12.
    EXPECT_EQ(data[0], 0x34);
    EXPECT_EQ(data[1], 0x12);
    // Two of the four bytes lie past the end; they are filled with zeros and the read does not
    // fail.
    ReadMainDataStorage(&result, ADS_STORAGE_VALUE_ARRAY_0, 8000, 4, data.data());
    EXPECT_EQ(hexText(std::vector<uint8_t>(data.begin(), data.begin() + 4)), "CD AB 00 00");
    // 0xFFFFFFF0 + 16 is exactly 2^32, which is 0 in 32 bits. A range check on that sum would pass
    // and serve the start of the buffer, so zeros are expected here.
    ReadMainDataStorage(&result, ADS_STORAGE_VALUE_ARRAY_0, 0xFFFFFFF0u, 16, data.data());
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 16), std::vector<uint8_t>(16, 0))
        << "offset and count do not wrap to the start";
}

TEST_F(MainDataTest, LifeCounters) {
    // The result tells whether the stored value changed, so writing the same 10 again gives false.
    // An index outside the table also gives false.
    EXPECT_TRUE(SetMainDataLifeCounter(AD_LIFE_ON_TIME, 10));
    EXPECT_FALSE(SetMainDataLifeCounter(AD_LIFE_ON_TIME, 10));
    EXPECT_FALSE(SetMainDataLifeCounter(5, 1));
    // With true as the second argument the delta is subtracted: 10 - 4 = 6. A delta of 40 exceeds
    // the counter and gives 0 rather than a huge unsigned number.
    MainDataLifeDeltaTable[AD_LIFE_ON_TIME] = 4;
    EXPECT_EQ(GetMainDataLifeCounter(AD_LIFE_ON_TIME, true), 6u);
    MainDataLifeDeltaTable[AD_LIFE_ON_TIME] = 40;
    EXPECT_EQ(GetMainDataLifeCounter(AD_LIFE_ON_TIME, true), 0u);
    // A full counter stays where it is; wrapping to 0 would lose the lifetime count.
    MainDataLifeCounterTable[AD_LIFE_RUN_TIME] = 0xFFFFFFFFu;
    EXPECT_FALSE(IncrementMainDataLifeCounter(AD_LIFE_RUN_TIME));
    MainDataLifeCounterTable[AD_LIFE_RUN_TIME] = 0;
    SetMainDataLifeCounter(AD_LIFE_ON_TIME, 0);
    rig.run(2000);
    // Read without the delta, which is still 40 from above and would hide the count. 2000 ms of
    // running make two seconds.
    EXPECT_EQ(GetMainDataLifeCounter(AD_LIFE_ON_TIME, false), 2u);
    EXPECT_EQ(GetMainDataLifeCounter(AD_LIFE_RUN_TIME, false), 0u);
    // ACTIVE follows the machine's display: an active one from node 3 that does not expire here.
    MainBasicDisplayClientData.MessageAddress = 3;
    MainBasicDisplayClientData.MessageClass = 32;
    MainBasicDisplayClientData.MessageTimer1ms = 60000;
    MainBasicDisplayClientData.Display16.FormatID = ADS_UI_DISPLAY_BASIC_2X4;
    MainBasicDisplayClientData.Display16.Status1Flags = 0x0002;
    rig.run(3010);  // the flag follows from the next batch on
    EXPECT_TRUE(MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE));
    // The extra 10 ms in the run leave room for the flag to be set, so three whole seconds are
    // counted.
    EXPECT_EQ(GetMainDataLifeCounter(AD_LIFE_RUN_TIME, false), 3u);
}

TEST_F(MainDataTest, StartUpCheckNoticesAClockSetBack) {
    const uint32_t now = GetMainTime(nullptr);
    MainDataLifeCounterTable[AD_LIFE_SET_TIME] = now;
    // The last time seen lies 500 s ahead of the clock, as it would after the clock was set back.
    MainDataLifeCounterTable[AD_LIFE_GET_TIME] = now + 500;
    // Empties the log, so that the entry popped below comes from the check itself.
    InitializeMainEvent();
    ASSERT_TRUE(CheckMainDataDuringStartup());
    // The first check clears the stored time and logs the old one as the event's value. The second
    // finds nothing to compare with and stores the present time, so the event is raised once per
    // set-back.
    EXPECT_EQ(MainDataLifeCounterTable[AD_LIFE_GET_TIME], 0u);
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    ASSERT_TRUE(PopMainEvent(&entry));
    EXPECT_EQ(entry.EventID, ADS_EVENT_TIME_RESET);
    EXPECT_EQ(entry.Value, now + 500);
    ASSERT_TRUE(CheckMainDataDuringStartup());
    EXPECT_EQ(MainDataLifeCounterTable[AD_LIFE_GET_TIME], now);
}

TEST_F(MainDataTest, ListLookups) {
    EXPECT_EQ(GetMainDataListIndexByID(1041), 13);
    EXPECT_EQ(GetMainDataListIndexByID(999), 255);
    EXPECT_EQ(GetMainDataListEntryIndexByID(13, 4102), 6);
    // Entry indexes are 16 bits wide, so not found is 65535 here, while the 8-bit list index uses
    // 255.
    EXPECT_EQ(GetMainDataListEntryIndexByID(13, 4000), 65535);
    ASSERT_NE(GetMainDataListEntryByID(14, 2315), nullptr);
    EXPECT_STREQ(GetMainDataListEntryByID(14, 2315)->Text, "Time Set");
    EXPECT_EQ(GetMainDataListEntryIndexByText(13, "Standby"), 7);
    // The whole text has to match; a prefix is not enough.
    EXPECT_EQ(GetMainDataListEntryIndexByText(13, "Stand"), 65535);
    EXPECT_EQ(GetMainDataListEntryIndexByText(13, nullptr), 65535);
    // List indexes end at 13 for this lookup, so the text is read as a number instead: "42 s"
    // gives 42, and "s42" has no leading digits and gives 0.
    EXPECT_EQ(GetMainDataListEntryIndexByText(14, "42 s"), 42) << "no such list: the leading number";
    EXPECT_EQ(GetMainDataListEntryIndexByText(14, "s42"), 0);
    EXPECT_EQ(GetMainDataUnitIndex(571), 15);
    EXPECT_EQ(GetMainDataUnitID(7), 521);
    // An index past the unit table falls back to 512, the unit without text.
    EXPECT_EQ(GetMainDataUnitID(5000), 512);
    const AD_SYS_TABLE_FIELD_SET_T& temperature = MainDataTable[1].Fields[0].Set;
    EXPECT_EQ(LimitMainDataValueU16(&temperature, 0xFFFF), 0) << "signed: -1 is below the minimum 0";
    const AD_SYS_TABLE_FIELD_SET_T& trace = MainDataTable[2].Fields[0].Set;
    // This field is unsigned, so the same 0xFFFF is above the maximum and is held at 40.
    EXPECT_EQ(LimitMainDataValueU16(&trace, 0xFFFF), 40);
    EXPECT_EQ(GetMainDataTableAccessID(9), 448);
}

}  // namespace
