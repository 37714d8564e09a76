// The weld component over a node played by a host rig: status samples every 100 ms of machine
// uptime, each taken as the status component takes a new sample.
#include <gtest/gtest.h>

#include "KelvaneDas/KelvaneDasWeld.h"
#include "KelvaneDasRig.h"
#include "KelvaneDasTokens.h"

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

}  // namespace
}  // namespace Kelvane::test
