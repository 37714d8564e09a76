// The status component over a node played by a host rig, on the fake node clock: the time base
// from the machine's uptime, the network join lines, the stuck status request and the stamps of
// state and error changes (the snapshot's values are read from the simulated machine in
// KelvaneDasMachineTest).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "KelvaneDas/KelvaneDasStatus.h"
#include "KelvaneDasRig.h"
#include "KelvaneDasTokens.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneDasApi::KelvaneDasStatus;
using S = KelvaneApi::KelvaneMachineStatus;

class KelvaneDasStatusTest : public ::testing::Test {
  protected:
    KelvaneDasStatusTest() {
        rig.machine.valid[KelvaneMachine::eItemStatus] = true;
        MainNetworkData[0].SystemNodeID = 255;
    }
    ~KelvaneDasStatusTest() override {
        MainNetworkData[0].SystemNodeID = 255;
        MainNetworkData[1].SystemNodeID = 255;
    }

    // One time-table refresh with the machine's uptime at `uptime1ms`, `step1us` after the last.
    void refresh(uint32_t uptime1ms, uint64_t step1us = 100000) {
        clock.advance1us(step1us);
        tokens.set({{1082, uptime1ms & 0xFFFF}, {1083, uptime1ms >> 16}});
        status.SignalEvent(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
    }
    // One sample with the module's clock behind the machine's uptime, which drops the samples
    // so far; afterwards the module's clock runs `late1us` ahead of where it was.
    void dropSamples(uint32_t& uptime, uint64_t late1us) {
        const int64_t wall = clock.systemTime1us();
        clock.setSystemTime1us(1000);
        refresh(uptime += 100, 0);
        clock.setSystemTime1us(wall + 100000 + static_cast<int64_t>(late1us));
    }
    uint64_t now() const { return static_cast<uint64_t>(clock.systemTime1us()); }
    // The stamps the container would form from the status component's zero time.
    uint64_t stamp() {
        rig.das.mData.mZeroTime1us = status.GetZeroTimeOffset();
        return status.GetStatusTimestamp();
    }

    FakeNodeClock clock;
    KelvaneDasRig rig;
    KelvaneDasStatus& status = rig.das.mStatus;
    TokenScript tokens{rig.host.node()};
};

TEST_F(KelvaneDasStatusTest, TheFirstSampleStandsInUntilTheEleventhRefreshSetsTheSmallest) {
    uint32_t uptime = 5000;
    // The first offset stands in at once, as the machine's statuses are stamped from it; a later
    // one 10 ms smaller changes nothing until the eleventh refresh, which takes it at once.
    const uint64_t base = now() + 100000 - uint64_t{uptime + 100} * 1000;
    for (int i = 0; i < 10; ++i) {
        uptime += 100;
        refresh(uptime, i == 3 ? 100000 - 10000 : 100000);
        EXPECT_EQ(status.GetZeroTimeOffset(), base) << i;
        EXPECT_EQ(status.GetResetTimeOffset(), base) << i;
    }
    testing::internal::CaptureStdout();
    uptime += 100;
    refresh(uptime);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status.GetZeroTimeOffset(), base - 10000);
    EXPECT_EQ(status.GetResetTimeOffset(), base - 10000);
    EXPECT_EQ(rig.das.mData.mRefreshVirnCount, 11u);

    // From then on the reset time holds, and the zero time moves only by the usual steps.
    for (int i = 0; i < 11; ++i) refresh(uptime += 100, i == 0 ? 100000 - 5000 : 100000);
    EXPECT_EQ(status.GetZeroTimeOffset(), base - 11000);
    EXPECT_EQ(status.GetResetTimeOffset(), base - 10000);
}

TEST_F(KelvaneDasStatusTest, TheZeroTimeJumpsOrSlewsTowardsTheSample) {
    uint32_t uptime = 5000;
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    const uint64_t zero = status.GetZeroTimeOffset();
    const uint64_t reset = status.GetResetTimeOffset();
    ASSERT_NE(zero, 0u);

    // The samples start afresh, 150 ms later than before.
    testing::internal::CaptureStdout();
    dropSamples(uptime, 150000);
    for (int i = 0; i < 10; ++i) refresh(uptime += 100);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        line,
        std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d KMT: Zero time updated by \+150000 microseconds\.\n)")))
        << line;
    EXPECT_EQ(status.GetZeroTimeOffset(), zero + 150000);
    EXPECT_EQ(status.GetResetTimeOffset(), reset);

    // 3 ms: a millisecond per adjustment while more than 1.5 ms apart, then still.
    dropSamples(uptime, 3000);
    for (int i = 0; i < 10; ++i) refresh(uptime += 100);
    EXPECT_EQ(status.GetZeroTimeOffset(), zero + 151000);
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    EXPECT_EQ(status.GetZeroTimeOffset(), zero + 152000);
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    EXPECT_EQ(status.GetZeroTimeOffset(), zero + 152000);
}

TEST_F(KelvaneDasStatusTest, TheUptimeCounterWrapsForward) {
    refresh(0xFFFFFF00u);
    const uint64_t before = status.GetStatusUptime();
    refresh(0x100);
    EXPECT_EQ(rig.das.mData.mStatusRolloverCounter, 1u);
    EXPECT_EQ(status.GetStatusUptime(), ((uint64_t{1} << 32) + 0x100) * 1000);
    EXPECT_GT(status.GetStatusUptime(), before);
}

TEST_F(KelvaneDasStatusTest, AMachineRestartIsNoWrap) {
    uint32_t uptime = 3600000 - 1100;
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    ASSERT_EQ(uptime, 3600000u);
    ASSERT_NE(status.GetZeroTimeOffset(), 0u);

    // The power source starts again, five seconds later.
    refresh(500, 5000000);
    EXPECT_EQ(rig.das.mData.mStatusRolloverCounter, 0u);
    // The old machine's time base is gone: the new machine's first sample stands in.
    const uint64_t fresh = now() - 500000;
    EXPECT_EQ(status.GetZeroTimeOffset(), fresh);
    EXPECT_EQ(status.GetResetTimeOffset(), fresh);
    KelvaneMachineStatus snapshot;
    status.GetStatus(snapshot);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeUptime], 500000u);

    uptime = 500;
    for (int i = 0; i < 10; ++i) refresh(uptime += 100);
    ASSERT_NE(status.GetZeroTimeOffset(), 0u);
    const uint64_t wall = now();
    const uint64_t stamped = stamp();
    EXPECT_LT(stamped > wall ? stamped - wall : wall - stamped, 100000u);
    EXPECT_EQ(status.GetResetTimeOffset(), status.GetZeroTimeOffset());
}

TEST_F(KelvaneDasStatusTest, JoiningAndLeavingTheNetworkArePrinted) {
    testing::internal::CaptureStdout();
    MainNetworkData[0].SystemNodeID = 1;
    status.UpdateStatus();
    status.UpdateStatus();
    MainNetworkData[0].SystemNodeID = 255;
    status.UpdateStatus();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d KMT: Connected to system network as node 1\.\n)"
                        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d KMT: Disconnected from system network\.\n)")))
        << out;
}

TEST_F(KelvaneDasStatusTest, TheTimeTableIsAskedForAtTheIntervalAndAStuckStatusIsRestarted) {
    DasApi::DasDataNode& node = rig.host.node();
    const uint8_t table = node.GetNodeConfig().Index.KelvaneVirnTable;
    ASSERT_LT(table, node.GetConfigTableCount());
    MainNetworkData[1].SystemNodeID = 1;
    rig.host.settle();

    status.UpdateSystemNetwork(99);
    EXPECT_EQ(node.GetConfigTableRefreshPriority(table), 0u);
    status.UpdateSystemNetwork(1);
    EXPECT_EQ(node.GetConfigTableRefreshPriority(table), 1u);
    EXPECT_EQ(rig.das.mData.mStatusRestartCount, 0u);

    // A status read that is still waiting when the next time table is due.
    rig.host.answer = [](const HandedAction&) {};
    ASSERT_EQ(rig.host.host().RequestAction(DAS_ACTION_STATUS, nullptr, nullptr), DAS_RESULT_PENDING);
    status.UpdateSystemNetwork(100);
    EXPECT_EQ(rig.das.mHostAction.GetConnectionSettingValue(
                  KelvaneApi::KelvaneMachineCommon::eConnectStatusRestartCount),
              1u);
    EXPECT_NE(node.GetMainSystemDas()->Flags & 0x40, 0);
}

// The node keeps its configuration, as a node that failed does: held again with the same part
// number, it is read from its status at once.
TEST_F(KelvaneDasStatusTest, LeavingTheNetworkAsksTheHostToGoOffline) {
    DasApi::DasDataNode& node = rig.host.node();
    ASSERT_NE(node.GetNodeValidFlags() & DAS_VALID_STATUS, 0u);
    MainNetworkData[1].SystemNodeID = 255;
    status.UpdateSystemNetwork(1);
    EXPECT_FALSE(rig.das.mData.mConfigurationIsValid);
    EXPECT_EQ(node.GetNodeValidFlags(), DAS_VALID_CONFIG | DAS_VALID_DATA);
    EXPECT_TRUE(node.GetHost().StatusIsSet(DAS_HOST_STATUS_GO_OFFLINE));
}

TEST_F(KelvaneDasStatusTest, ANewStatusSampleIsCountedAndSignalled) {
    rig.das.mData.mSignalFlagArray.reset();
    tokens.set({{1082, 1000}, {1083, 0}, {1071, 0x01}});
    status.UpdateStatus();
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemStatus], 1u);
    EXPECT_TRUE(
        rig.das.mData.mSignalFlagArray.test(KelvaneDasApi::KelvaneDasData::eSignalUpdateWeldTracking));
    tokens.set({{1082, 1100}});
    status.UpdateStatus();
    EXPECT_EQ(rig.das.mData.mStatusDelta1ms, 100u);
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemStatus], 2u);
    status.UpdateStatus();
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemStatus], 2u);
}

TEST_F(KelvaneDasStatusTest, StateAndErrorChangesAreStamped) {
    uint32_t uptime = 5000;
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    rig.das.mData.mZeroTime1us = status.GetZeroTimeOffset();
    tokens.set({{1044, 4102}, {1308, 0}});
    KelvaneMachineStatus snapshot;
    status.GetStatus(snapshot);
    const uint64_t first = snapshot.mTimeArray[S::eTimeStatus];
    EXPECT_NE(first, 0u);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeStateChange], first);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeErrorStart], 0u);

    refresh(uptime += 100);
    tokens.set({{1308, 150}});
    status.GetStatus(snapshot);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeStateChange], first);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeErrorStart], first + 100000);
    EXPECT_EQ(snapshot.mCountArray[S::eCountErrorClass], S::eErrorClassInputPower);
    refresh(uptime += 100);
    tokens.set({{1308, 0}});
    status.GetStatus(snapshot);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeErrorClear], first + 200000);
    EXPECT_EQ(snapshot.mCountArray[S::eCountErrorClass], S::eErrorClassNone);
}

// A status can be taken passes after it was read (the link busy with other reads): it carries
// the time it was read, by the machine's uptime, on the zero time that follows the wall clock,
// not on the reset time, which a clock set since start-up leaves behind.
TEST_F(KelvaneDasStatusTest, AStatusCarriesTheTimeItWasReadHoweverLateItIsTaken) {
    uint32_t uptime = 5000;
    for (int i = 0; i < 11; ++i) refresh(uptime += 100);
    const uint64_t readAt = now();
    ASSERT_NE(status.GetZeroTimeOffset(), 0u);
    rig.das.mData.mZeroTime1us = status.GetResetTimeOffset() - 7000000;
    clock.advance1us(3000000);
    KelvaneMachineStatus snapshot;
    status.GetStatus(snapshot);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeStatusRead], readAt);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeStatus], readAt - 7000000) << "on the time base asked for";

    // The next read, the machine's uptime having run on with the wall clock; taken late as well.
    refresh(uptime += 3100);
    const uint64_t nextReadAt = now();
    clock.advance1us(2000000);
    status.GetStatus(snapshot);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeStatusRead], nextReadAt);
}

}  // namespace
}  // namespace Kelvane::test
