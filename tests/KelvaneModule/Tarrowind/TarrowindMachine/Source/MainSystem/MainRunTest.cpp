// The node runtime on the fake clock: millisecond batches out of the microsecond tally, and the
// modes from reset to ready as the node joins.
#include <gtest/gtest.h>

#include <vector>

#include "Hardware/ENet.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainRun.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

TEST(MainRun, PassesRunMillisecondBatchesAsTimeAddsUp) {
    NodeRig rig(false);
    ASSERT_TRUE(rig.run(1000, [] { return ENetData.State == ENET_STATE_READY; }));
    rig.pass1us = 300;
    std::vector<int> batchPasses;
    int pass = 0;
    for (int i = 0; i < 40; i++) {
        const uint32_t before = MainStatusData.UpCounter1ms;
        rig.pass();
        pass++;
        if (MainStateFlagIsSet(MAIN_STATE_FLAG_PERIODIC)) {
            EXPECT_EQ(MainStatusData.UpCounter1ms - before, 1u);
            batchPasses.push_back(pass);
        }
    }
    ASSERT_GE(batchPasses.size(), 9u);
    for (size_t i = 1; i < batchPasses.size(); i++) {
        const int gap = batchPasses[i] - batchPasses[i - 1];
        EXPECT_TRUE(gap == 3 || gap == 4) << gap;
    }

    rig.pass1us = 1000;
    rig.run(5);  // whole milliseconds per pass: the remainder stays put
    const uint32_t before = MainStatusData.UpCounter1ms;
    const uint32_t updates = MainStatusData.UpdateCounter;
    rig.clock.advance1us(4000);
    rig.pass();  // 4 ms stalled + this pass's 1 ms, seen by the next pass
    rig.pass();
    EXPECT_EQ(MainStatusData.UpdateCounter - updates, 2u);
    EXPECT_EQ(MainStatusData.UpCounter1ms - before, 1u + 5u) << "one batch of 5 ms after the stall";
}

TEST(MainRun, UpCounterCrossesTheTickWrap) {
    NodeRig rig(false);
    rig.run(3100);  // the fake clock wraps about a second in
    EXPECT_NEAR(MainStatusData.UpCounter1ms, 3100, 2);
    EXPECT_FALSE(MainStateFlagIsSet(MAIN_STATE_FLAG_SELF_TEST));
    EXPECT_TRUE(MainStateFlagIsSet(MAIN_STATE_FLAG_DEBOUNCED));
    EXPECT_TRUE(MainStateFlagIsSet(MAIN_STATE_FLAG_SERIAL_NUMBER));
    EXPECT_EQ(MainStatusData.SerialHigh, 0x0011);
    EXPECT_EQ(MainStatusData.SerialLow, 0x22334455u);
}

TEST(MainRun, ModesFromResetToReadyAsTheNodeJoins) {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    NodeRig rig(true, options);
    EXPECT_EQ(GetMainModeIndex(), MAIN_MODE_RESET);
    ASSERT_TRUE(rig.run(100, [] { return GetMainModeIndex() != MAIN_MODE_RESET; }));
    EXPECT_NEAR(MainStatusData.UpCounter1ms, 50, 2);
    ASSERT_TRUE(rig.run(3000, [] { return GetMainModeIndex() == MAIN_MODE_READY; }));

    std::vector<uint32_t> modes;
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    bool reset = false;
    while (PopMainEvent(&entry)) {
        if (entry.EventID == ADS_EVENT_MODE) {
            EXPECT_EQ(entry.UnitID, ADS_LIST_MODE);
            modes.push_back(entry.Value);
        }
        reset |= entry.EventID == ADS_EVENT_RESET;
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{4099, 4100, 4101}));
    EXPECT_TRUE(reset);
    EXPECT_EQ(GetMainModeID(), 4101);

    // ACTIVE (mode run) follows the machine's display: the interface tests cover it.
    SetMainStatusFlag(MAIN_STATUS_FLAG_STANDBY);
    rig.run(2);
    EXPECT_EQ(GetMainModeIndex(), MAIN_MODE_STANDBY);
}

}  // namespace
