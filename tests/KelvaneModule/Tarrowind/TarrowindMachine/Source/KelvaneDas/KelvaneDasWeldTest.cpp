// The weld component over a node played by a host rig: status samples every 100 ms of machine
// uptime, each taken as the status component takes a new sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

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

TEST_F(KelvaneDasWeldTest, AnEndBeforeTheStartRecordsNothing) {
    sample(100, kArc);
    sample(-500, 0);  // ended before it began
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 0u);

    sample(100, kArc);
    sample(-10, 0);
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 1u);
}

// What the container's resets do to a weld recorded and one followed: INIT and a full reset clear
// both; a reset of the host's views with the machine network up (after the node's configuration
// was read again) leaves both.
struct ResetCase {
    const char* name;
    uint8_t event;
    uint16_t argument;
    bool clears;
};
void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }

class KelvaneDasWeldResetTest : public KelvaneDasWeldTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(KelvaneDasWeldResetTest, OnlyAResetOfTheWholeContainerForgetsTheWelds) {
    sample(100, kArc);
    sample(-10, 0);
    sample(100, kArc);
    sample(200, kArc);
    rig.das.SignalEvent(GetParam().event, GetParam().argument);
    const bool kept = !GetParam().clears;
    EXPECT_EQ(last().mCountArray[W::eCountCycle], kept ? 1u : 0u);
    EXPECT_EQ(last().mTimeArray[W::eTimeWeldEnd], kept ? 1000000000u + 10190000u : 0u);
    EXPECT_EQ(rig.das.mData.mTrackWeldIsActive, kept);
}

INSTANTIATE_TEST_SUITE_P(, KelvaneDasWeldResetTest,
                         ::testing::Values(ResetCase{"Init", DAS_EVENT_ID_INIT, 0, true},
                                           ResetCase{"Full", DAS_EVENT_ID_RESET,
                                                     KelvaneDasApi::KelvaneDas::kResetAll, true},
                                           ResetCase{"ViewsReset", DAS_EVENT_ID_RESET, 0, false}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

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

// The machine's node fails 0.5 s into its second weld and returns 3 s later with the same part
// number: the host takes it off line and on line again, reads its configuration again and resets
// its views, and its resets reach the container as the facade routes them. The machine welded on
// meanwhile; the first status after the return finds the weld stopped (it ends where it was last
// seen, with what it had), or still running (it goes on as the same weld, its energy before the
// outage kept). Either way one record, counted after the weld before it, and no weld followed
// after it.
struct NodeReturnCase {
    const char* name;
    std::vector<int16_t> timersAfterReturn;  // one status each, 100 ms apart; the first 3 s on
    uint32_t recordedEnd1ms;
    double powerKilojoules;
};
void PrintTo(const NodeReturnCase& c, std::ostream* out) { *out << c.name; }

class KelvaneDasWeldReturnTest : public KelvaneDasWeldTest {
  protected:
    // The node is lost and back with the same part number, its status read again.
    void failAndReturn() {
        rig.host.engine().Flags &= static_cast<uint16_t>(~DAS_FLAG_PRESENT);
        rig.host.events.clear();
        rig.host.pass();
        ASSERT_EQ(std::count_if(rig.host.events.begin(), rig.host.events.end(),
                                [](const DasEventSeen& seen) {
                                    return seen.event == DAS_EVENT_ID_RESET && seen.value == 1;
                                }),
                  1);
        rig.host.engine().Flags |= DAS_FLAG_PRESENT;
        ASSERT_TRUE(rig.host.settle());
        // Each pass of the facade puts the time base back; the status component takes the node's
        // configuration again.
        rig.das.mData.mZeroTime1us = 1000000000;
        rig.das.mData.mConfigurationIsValid = true;
    }
};

class KelvaneDasWeldNodeReturnTest : public KelvaneDasWeldReturnTest,
                                     public ::testing::WithParamInterface<NodeReturnCase> {};

TEST_P(KelvaneDasWeldNodeReturnTest, TheWeldCutByTheOutageIsRecordedOnceWithItsSums) {
    sample(100, kArc);
    sample(200, kArc);
    sample(-50, 0);
    ASSERT_EQ(last().mCountArray[W::eCountCycle], 1u);
    // The second weld begins at 10300; 25 V and 200 A make 0.5 kJ a sample.
    for (int i = 1; i <= 5; ++i) sample(static_cast<int16_t>(i * 100), kArc);
    ASSERT_TRUE(rig.das.mData.mTrackWeldIsActive);

    failAndReturn();
    EXPECT_EQ(last().mCountArray[W::eCountCycle], 1u);
    uint32_t step = 3000;
    for (const int16_t timer : GetParam().timersAfterReturn) {
        sample(timer, timer > 0 ? kArc : 0, step);
        step = 100;
    }

    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);
    const KelvaneMachineWeld recorded = last();
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 2u);
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemWeld], 2u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldStart], 1000000000u + 10300000u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldEnd], 1000000000u + uint64_t{GetParam().recordedEnd1ms} * 1000);
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], GetParam().powerKilojoules, 1e-9);
}

// Last seen at 10800; the first status after the return comes at 13800. Stopped at 12000, the
// weld ends where it was last seen, with its four samples; running on, it gets four more, the
// first after the outage spanning it and adding nothing.
INSTANTIATE_TEST_SUITE_P(
    , KelvaneDasWeldNodeReturnTest,
    ::testing::Values(NodeReturnCase{"StoppedInTheOutage", {-1800, -1900}, 10800, 2.0},
                      NodeReturnCase{"StillRunning", {3500, 3600, 3700, 3800, 3900, -100}, 14200, 4.0}),
    [](const ::testing::TestParamInfo<NodeReturnCase>& info) { return info.param.name; });

// The node's return brings the machine started again: its uptime fell. The weld cut by the
// restart is not carried on into the machine's next one, which is recorded on its own.
TEST_F(KelvaneDasWeldReturnTest, AMachineStartedAgainEndsTheWeld) {
    const auto timeTableRead = [&] { rig.das.mStatus.SignalEvent(DAS_EVENT_ID_TABLE_DATA_ALL, 0); };
    for (int i = 1; i <= 5; ++i) {
        sample(static_cast<int16_t>(i * 100), kArc);
        timeTableRead();
    }
    ASSERT_TRUE(rig.das.mData.mTrackWeldIsActive);

    failAndReturn();
    // The time table is taken before the status it brings.
    uptime = 2000;
    tokens.set({{1082, uptime}, {1083, 0}});
    timeTableRead();
    EXPECT_FALSE(rig.das.mData.mTrackWeldIsActive);

    rig.das.mData.mZeroTime1us = 1000000000;
    for (int i = 1; i <= 5; ++i) sample(static_cast<int16_t>(i * 100), kArc);
    sample(-100, 0);
    const KelvaneMachineWeld recorded = last();
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 1u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldStart], 1000000000u + 2000000u);
    EXPECT_EQ(recorded.mTimeArray[W::eTimeWeldEnd], 1000000000u + 2500000u);
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], 2.0, 1e-9);
}

// The machine welds on a timeline; the tracker gets its status every 100 ms of uptime, save the
// statuses lost on the link. Welds of different lengths and figures, so that a status of one
// taken into another, or an end taken for another's, shows in the welds recorded.
struct TimelineWeld {
    uint32_t start1ms;
    uint32_t arc1ms;
    uint32_t ending1ms;  // after the arc, the timer runs on while the weld ends
    uint16_t voltsRaw;   // tenths of a volt
    uint16_t ampsRaw;    // tenths of an ampere
};
struct RecordedWeld {
    uint32_t start1ms;
    uint32_t end1ms;
    double powerKilojoules;
};
struct TimelineCase {
    const char* name;
    uint32_t lostFrom1ms, lostTo1ms;  // statuses of these uptimes are lost
    std::vector<RecordedWeld> recorded;
};
void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

// 0.5, 0.45 and 0.2 kJ a sample of arc.
const TimelineWeld kTimeline[] = {
    {10050, 1500, 200, 250, 2000},
    {12350, 800, 200, 300, 1500},
    {14050, 500, 0, 200, 1000},
};
const RecordedWeld kWeldC{14050, 14550, 0.8};

class KelvaneDasWeldTimelineTest : public KelvaneDasWeldTest,
                                   public ::testing::WithParamInterface<TimelineCase> {
  protected:
    std::vector<KelvaneMachineWeld> weldAlong() {
        std::vector<KelvaneMachineWeld> recorded;
        uint32_t changes = 0;
        for (uint32_t at = 10100; at <= 14800; at += 100) {
            if (at >= GetParam().lostFrom1ms && at < GetParam().lostTo1ms) continue;
            int32_t timer = 0;
            uint32_t status1 = 0;
            for (const TimelineWeld& weld : kTimeline) {
                const uint32_t end = weld.start1ms + weld.arc1ms + weld.ending1ms;
                if (at >= weld.start1ms && at < end) {
                    timer = std::max<int32_t>(static_cast<int32_t>(at - weld.start1ms), 1);
                    status1 = at < weld.start1ms + weld.arc1ms ? kArc : kWeldEnding;
                    tokens.set({{1281, weld.voltsRaw}, {1280, weld.ampsRaw}});
                } else if (at >= end) {
                    timer = -std::max<int32_t>(static_cast<int32_t>(at - end), 1);
                }
            }
            sample(static_cast<int16_t>(timer), status1, at - uptime);
            if (rig.machine.mChangeCounter[KelvaneMachine::eItemWeld] != changes) {
                changes = rig.machine.mChangeCounter[KelvaneMachine::eItemWeld];
                recorded.push_back(last());
            }
        }
        return recorded;
    }
};

TEST_P(KelvaneDasWeldTimelineTest, EachWeldIsRecordedOnceWithItsOwnEndAndEnergy) {
    uptime = 10000;
    const std::vector<KelvaneMachineWeld> recorded = weldAlong();
    const std::vector<RecordedWeld>& expected = GetParam().recorded;
    ASSERT_EQ(recorded.size(), expected.size());
    for (size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "weld " << i);
        EXPECT_EQ(recorded[i].mCountArray[W::eCountCycle], i + 1);
        EXPECT_EQ(recorded[i].mTimeArray[W::eTimeWeldStart],
                  1000000000u + uint64_t{expected[i].start1ms} * 1000);
        EXPECT_EQ(recorded[i].mTimeArray[W::eTimeWeldEnd], 1000000000u + uint64_t{expected[i].end1ms} * 1000);
        EXPECT_NEAR(recorded[i].mNumberArray[W::eNumberTotalPowerEnergy], expected[i].powerKilojoules, 1e-9);
    }
}

// Lost statuses hid the first weld's end and the second's start; the second is seen first at its
// start, in its ending, or well into its arc, or not at all (the next status says it stopped).
// The first ends at its last status seen.
INSTANTIATE_TEST_SUITE_P(
    HiddenWeldBoundary, KelvaneDasWeldTimelineTest,
    ::testing::Values(
        TimelineCase{"NewStartSeenFirst", 11050, 12450, {{10050, 11000, 4.5}, {12350, 13350, 2.7}, kWeldC}},
        TimelineCase{"EndSeenFirst", 11050, 13250, {{10050, 11000, 4.5}, {12350, 13350, 0}, kWeldC}},
        TimelineCase{"BothHidden", 11050, 12950, {{10050, 11000, 4.5}, {12350, 13350, 0.45}, kWeldC}},
        TimelineCase{"TheWholeSecondHidden", 11050, 13450, {{10050, 11000, 4.5}, kWeldC}}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

// Nothing lost, statuses lost inside one weld, or the last of a weld's ending and the first after
// it: every weld whole.
INSTANTIATE_TEST_SUITE_P(
    UnbrokenWeld, KelvaneDasWeldTimelineTest,
    ::testing::Values(
        TimelineCase{"CleanLink", 0, 0, {{10050, 11750, 7.0}, {12350, 13350, 3.15}, kWeldC}},
        TimelineCase{"LostInsideOneWeld", 10450, 10850, {{10050, 11750, 4.5}, {12350, 13350, 3.15}, kWeldC}},
        TimelineCase{"LostAtTheEndOfOne", 11650, 11850, {{10050, 11750, 7.0}, {12350, 13350, 3.15}, kWeldC}}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace Kelvane::test
