// The weld component over a node played by a host rig: status samples every 100 ms of machine
// uptime, each taken as the status component takes a new sample.
#include <gtest/gtest.h>

#include <ostream>

#include "KelvaneDas/KelvaneDasWeld.h"
#include "KelvaneDasRig.h"
#include "KelvaneDasTokens.h"
#include "MainNetwork/MainNetwork.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineWeld;
using W = KelvaneApi::KelvaneMachineWeld;

constexpr uint32_t kArc = 1u << 3, kVoltageSense = 1u << 11, kWeldEnding = 1u << 13;

class KelvaneDasWeldTest : public ::testing::Test {
  protected:
    KelvaneDasWeldTest() {
        rig.machine.valid[KelvaneMachine::eItemStatus] = true;
        rig.machine.valid[KelvaneMachine::eItemWeld] = true;
        rig.das.mData.mZeroTime1us = 1000000000;
        tokens.set({{1281, 250}, {1284, 240}, {1280, 2000}, {1360, 5000}});
    }

    // One status sample `step1ms` after the last, with the start/stop timer and status-1 flags.
    void sample(int16_t startStop, uint32_t status1, uint32_t step1ms = 100) {
        uptime += step1ms;
        tokens.set({{1082, uptime & 0xFFFF},
                    {1083, uptime >> 16},
                    {1085, static_cast<uint16_t>(startStop)},
                    {1024, status1}});
        rig.das.mData.mStatusDelta1ms = step1ms;
        rig.das.mData.mSignalFlagArray.set(KelvaneDasApi::KelvaneDasData::eSignalUpdateWeldTracking);
        weld.Update();
    }
    KelvaneMachineWeld last() {
        KelvaneMachineWeld out;
        EXPECT_TRUE(weld.GetWeld(out));
        return out;
    }

    KelvaneDasRig rig;
    KelvaneDasApi::KelvaneDasWeld& weld = rig.das.mWeld;
    TokenScript tokens{rig.host.node()};
    uint32_t uptime = 10000;
};

TEST_F(KelvaneDasWeldTest, OneWeldIsIntegratedAndRecorded) {
    for (int i = 1; i <= 21; ++i) sample(static_cast<int16_t>(i * 100), kArc);
    EXPECT_TRUE(rig.das.mData.mTrackWeldIsActive);
    EXPECT_EQ(rig.das.mData.mTrackNextStart1us, (10000u + 100) * 1000 - 100000);
    sample(-100, 0);
    sample(-200, 0);

    const KelvaneMachineWeld recorded = last();
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 1u);
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemWeld], 1u);
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalHeatEnergy], 100.0, 1e-9);
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], 10.0, 1e-9);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldStart], 1000000000u + 10000000u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldEnd], 1000000000u + 12100000u);
    EXPECT_TRUE(recorded.mFlagArray[W::eFlagValid]);
    EXPECT_FALSE(recorded.mFlagArray[W::eFlagVoltSenseActive] || recorded.mFlagArray[W::eFlagVoltSenseLost]);
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
}

TEST_F(KelvaneDasWeldTest, GapsAndSamplesWithoutArcAddNothing) {
    sample(100, kArc);
    sample(200, kArc);
    sample(500, kArc, 300);  // two status intervals or more apart
    sample(600, 0);          // no arc
    sample(700, kArc);
    sample(-10, 0);
    EXPECT_NEAR(last().mNumberArray[W::eNumberTotalPowerEnergy], 1.0, 1e-9);

    // Without the signal of a new sample, nothing is taken.
    tokens.set({{1085, 100}});
    weld.Update();
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
}

TEST_F(KelvaneDasWeldTest, TheVoltageSenseIsSeenThenLost) {
    sample(100, kArc);
    sample(200, kArc | kVoltageSense);
    sample(300, kArc | kWeldEnding);  // ending: not a loss
    sample(-10, 0);
    KelvaneMachineWeld recorded = last();
    EXPECT_TRUE(recorded.mFlagArray[W::eFlagVoltSenseActive]);
    EXPECT_FALSE(recorded.mFlagArray[W::eFlagVoltSenseLost]);
    // The sensed voltage for the sensed sample, the output voltage for the other.
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], 0.48 + 0.5, 1e-9);

    sample(100, kArc);
    sample(200, kArc | kVoltageSense);
    sample(300, kArc);
    sample(-10, 0);
    recorded = last();
    EXPECT_TRUE(recorded.mFlagArray[W::eFlagVoltSenseActive]);
    EXPECT_TRUE(recorded.mFlagArray[W::eFlagVoltSenseLost]);
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 2u);
}

TEST_F(KelvaneDasWeldTest, AnEndBeforeTheStartRecordsNothingAndResetClearsTheCounter) {
    sample(100, kArc);
    sample(-500, 0);  // ended before it began
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 0u);

    sample(100, kArc);
    sample(-10, 0);
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 1u);
    weld.SignalEvent(DAS_EVENT_ID_RESET, 0);
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 0u);
    EXPECT_EQ(last().mTimeArray[W::eTimeWeldEnd], 0u);
}

// The machine goes away in the middle of a weld and comes back started again: its uptime counts
// afresh. The facade resets the container at the loss, as it does here. The returned machine's
// first weld is recorded with its own start, end and energy, whether it begins later or earlier
// in the new uptime than the lost weld did in the old.
struct ReturnCase {
    const char* name;
    uint32_t returnedUptime1ms;  // of the returned machine when its first sample comes
};
void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.name; }

class KelvaneDasWeldLossTest : public KelvaneDasWeldTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(KelvaneDasWeldLossTest, AWeldOpenAtTheMachinesLossIsDroppedAndTheReturnedMachinesWeldIsWhole) {
    for (int i = 1; i <= 5; ++i) sample(static_cast<int16_t>(i * 100), kArc);
    ASSERT_TRUE(rig.das.mData.mTrackWeldIsActive);

    const uint8_t node = MainNetworkData[1].SystemNodeID;
    MainNetworkData[1].SystemNodeID = 255;
    rig.das.SignalEvent(DAS_EVENT_ID_RESET, 0);
    weld.Update();
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
    MainNetworkData[1].SystemNodeID = node;
    rig.das.mData.mZeroTime1us = 1000000000;

    uptime = GetParam().returnedUptime1ms;
    sample(0, 0);
    for (int i = 1; i <= 20; ++i) sample(static_cast<int16_t>(i * 100), kArc);
    sample(-100, 0);

    const KelvaneMachineWeld recorded = last();
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 1u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldStart], 1000000000u + (GetParam().returnedUptime1ms + 100) * 1000u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldEnd], 1000000000u + (GetParam().returnedUptime1ms + 2100) * 1000u);
    // 19 samples of 100 ms at 25 V and 200 A; the first only begins the weld.
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], 9.5, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(, KelvaneDasWeldLossTest,
                         ::testing::Values(ReturnCase{"WeldsLaterInItsUptime", 14000},
                                           ReturnCase{"WeldsEarlierInItsUptime", 2000}),
                         [](const ::testing::TestParamInfo<ReturnCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Kelvane::test
