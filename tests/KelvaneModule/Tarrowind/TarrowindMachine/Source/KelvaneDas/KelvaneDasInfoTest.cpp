#include "KelvaneDas/KelvaneDasInfo.h"

#include <gtest/gtest.h>

#include "KelvaneDasRig.h"
#include "MainSystem/MainStatus.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineCommon;
using KelvaneDasApi::KelvaneDasInfo;

class KelvaneDasInfoTest : public ::testing::Test {
  protected:
    KelvaneDasInfoTest() {
        MainStatusData.ElapsedTime1us = 50000;
    }
    // Container passes until the info component holds a request (at most `limit`).
    bool updateUntilRequested(int limit) {
        for (int i = 0; i < limit; ++i) {
            rig.das.Update(false);
            if (info.GetActionSerial() != 0) return true;
        }
        return false;
    }
    // The symbol of the last action handed to the engine that carried one: the host's own work
    // (a status read on a slow pass) may follow it.
    uint16_t lastSingleSymbol() const {
        for (auto it = rig.host.handed.rbegin(); it != rig.host.handed.rend(); ++it) {
            if (it->symbol != 0) return it->symbol;
        }
        return 0;
    }

    // The actions handed to the engine that carried a symbol: the component's requests.
    size_t singlesHanded() const {
        size_t count = 0;
        for (const auto& handed : rig.host.handed) count += handed.symbol != 0;
        return count;
    }

    KelvaneDasRig rig;
    KelvaneDasInfo& info = rig.das.mInfo;
};

TEST_F(KelvaneDasInfoTest, RequestedSetupFromServiceLeavesServiceThenEntersSetup) {
    rig.machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeSetup;
    rig.machine.actualMode = KelvaneMachineCommon::eMachineModeService;
    rig.setMode(4104);
    // The first request waits for the start pause: 250 ms at 50 ms a pass.
    for (int i = 0; i < 4; ++i) rig.das.Update(false);
    EXPECT_EQ(info.GetActionSerial(), 0u);
    ASSERT_TRUE(updateUntilRequested(1));
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument1, 7332);
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument2, 6923u);
    ASSERT_TRUE(rig.host.settle());
    EXPECT_EQ(lastSingleSymbol(), 5382);

    // The machine went back to normal.
    rig.setMode(4097);
    rig.machine.actualMode = KelvaneMachineCommon::eMachineModeNormal;
    rig.das.Update(false);
    EXPECT_EQ(info.GetActionSerial(), 0u);
    EXPECT_EQ(info.GetActionTimer1us(), KelvaneDasInfo::kActionEndPause1us);
    EXPECT_FALSE(updateUntilRequested(19));
    ASSERT_TRUE(updateUntilRequested(2));
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument1, 7298);
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument2, 6933u);
    ASSERT_TRUE(rig.host.settle());

    rig.setMode(4110);
    rig.machine.actualMode = KelvaneMachineCommon::eMachineModeSetup;
    rig.das.Update(false);
    EXPECT_EQ(rig.machine.mRequestedMachineMode, KelvaneMachineCommon::eMachineModeNone);
    // No further mode request; the host's own reads (a table read cut into parts on a slow
    // pass) may still go out.
    const size_t sent = singlesHanded();
    for (int i = 0; i < 30; ++i) rig.das.Update(false);
    rig.host.settle();
    EXPECT_EQ(singlesHanded(), sent);
}

TEST_F(KelvaneDasInfoTest, ARefusedRequestIsTriedAgainAfterAShortPause) {
    rig.machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeService;
    rig.machine.actualMode = KelvaneMachineCommon::eMachineModeNormal;
    rig.host.engine().Flags &= ~DAS_FLAG_PRESENT;  // the request is refused: offline
    for (int i = 0; i < 5; ++i) rig.das.Update(false);
    EXPECT_EQ(info.GetActionSerial(), 0u);
    EXPECT_EQ(info.GetActionTimer1us(), KelvaneDasInfo::kActionRetryPause1us);
    rig.host.engine().Flags |= DAS_FLAG_PRESENT;
    ASSERT_TRUE(updateUntilRequested(1));
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument1, 7332);
    EXPECT_EQ(rig.das.mHostAction.GetHostActionData().Argument2, 6933u);
}

TEST_F(KelvaneDasInfoTest, NothingIsRequestedWhileTheSlotManagerWorks) {
    rig.machine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeSetup;
    rig.machine.actualMode = KelvaneMachineCommon::eMachineModeNormal;
    rig.das.mData.mSlotActionIsActive = true;
    EXPECT_FALSE(updateUntilRequested(10));
    rig.das.mData.mSlotActionIsActive = false;
    EXPECT_TRUE(updateUntilRequested(1));
}

}  // namespace
}  // namespace Kelvane::test
