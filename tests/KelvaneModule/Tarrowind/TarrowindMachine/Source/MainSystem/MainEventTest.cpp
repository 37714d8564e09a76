/*
 * Checks what the event log and the fault log keep, and how events are stamped before and after
 * the clock is valid. Events go in through LogMainEvent and are read back by peeking, popping or
 * fault index. InitializeMainEvent comes first so that start-up events do not disturb the counts.
 */
#include <gtest/gtest.h>

#include "Hardware/Rtc.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

TEST(MainEvent, LogKeeps63AndFaultsGoFirstInTheFaultLog) {
    NodeRig rig(false);
    InitializeMainEvent();
    for (uint32_t i = 0; i < 64; i++) {
        LogMainEvent(2400, 0, 500, i);
    }
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    ASSERT_TRUE(PeekMainEvent(&entry));
    EXPECT_EQ(entry.Value, 1u) << "the 64th dropped the oldest";
    // This counts every event logged, including the dropped one, not the 63 held.
    EXPECT_EQ(GetMainEventLogCount(), 64);
    EXPECT_FALSE(GetMainEventFault(0, &entry));

    LogMainEvent(2400, 3, 500, 77);
    LogMainEvent(ADS_EVENT_TIME_SET, 0, 588, 78);
    LogMainEvent(2400, -2, 500, 79);  // negative codes are not faults
    // Index 0 is the newest: the clock setting is kept despite its code 0, ahead of fault 77.
    ASSERT_TRUE(GetMainEventFault(0, &entry));
    EXPECT_EQ(entry.Value, 78u);
    ASSERT_TRUE(GetMainEventFault(1, &entry));
    EXPECT_EQ(entry.Value, 77u);
    EXPECT_EQ(entry.ExtendedCode, 3);
    EXPECT_FALSE(GetMainEventFault(2, &entry));
    EXPECT_EQ(GetMainEventFaultCount(), 2);
    ClearAllMainEventFaults();
    EXPECT_FALSE(GetMainEventFault(0, &entry));
    // Clearing raises the count too, so it tracks changes rather than entries.
    EXPECT_EQ(GetMainEventFaultCount(), 3);
}

TEST(MainEvent, BeforeAValidClockEventsCarryTheUpTime) {
    NodeRig rig(false);
    rig.clock.setSystemTime1us(500000000LL * 1000000);  // 1985
    GetRealTime(true);
    rig.run(61500);
    InitializeMainEvent();
    LogMainEvent(2400, 0, 500, 1);
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    ASSERT_TRUE(PopMainEvent(&entry));
    // 61500 ms of up time is 1 minute and about 1500 ms.
    EXPECT_EQ(entry.CountMinutes, 1u);
    EXPECT_EQ(entry.Milliseconds, MainStatusData.UpCounter1ms % 60000);

    rig.clock.setSystemTime1us(1614834390LL * 1000000);
    rig.run(1100);
    LogMainEvent(2400, 0, 500, 2);
    ASSERT_TRUE(PopMainEvent(&entry));
    // Minutes count from the start of 2000: (1614834390 - 946684800) / 60 = 11135826.5.
    EXPECT_NEAR(entry.CountMinutes, 11135826, 1);
}

}  // namespace
