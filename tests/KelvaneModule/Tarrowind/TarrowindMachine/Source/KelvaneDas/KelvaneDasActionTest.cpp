/*
 * Drives the host actions of one container: each request is either answered at once with a result
 * code or queued in the host under a serial number, by which its result is fetched later. The
 * rig's host hands queued actions to a scripted engine while it settles, so a test can look at a
 * request before, during and after its execution. One static lock is shared between containers,
 * and a reset event frees it. The connection settings, result classes and processing state are
 * checked on the same rig.
 */
#include "KelvaneDas/KelvaneDasAction.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Hardware/ENet.h"
#include "KelvaneDasRig.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineCommon;

// The action under test belongs to the rig's container, so changes to the rig's engine, status or
// mode reach it directly.
class KelvaneDasActionTest : public ::testing::Test {
  protected:
    KelvaneDasRig rig;
    KelvaneDasApi::KelvaneDasAction& action = rig.das.mHostAction;
    // Starts nonzero so that a refused request can be seen to clear it to 0.
    uint32_t serial = 99;

    // Clears the flag in the engine itself; a test that needs the machine again has to set it
    // back.
    void goOffline() { rig.host.engine().Flags &= ~DAS_FLAG_PRESENT; }
    // The SINGLE actions the engine was handed, by symbol.
    std::vector<uint16_t> singles() const {
        std::vector<uint16_t> out;
        for (const HandedAction& handed : rig.host.handed)
            if (handed.action == DAS_ACTION_SINGLE) out.push_back(handed.symbol);
        return out;
    }
};

TEST_F(KelvaneDasActionTest, SelectMemoryRefusalsComeInOrderAndSendNothing) {
    // Slot 0 is refused before anything else, even offline.
    goOffline();
    // The same offline state gives 37 for slot 0 but the offline error for slot 3, which shows
    // that the slot is checked before the connection.
    EXPECT_EQ(action.RequestSelectMemoryAction(0, serial), 37);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_ERROR_OFFLINE);
    rig.host.engine().Flags |= DAS_FLAG_PRESENT;

    // 65281 and 65535 (0xFF01 and 0xFFFF) are reported as done without an action being queued.
    EXPECT_EQ(action.RequestSelectMemoryAction(65281, serial), DAS_RESULT_DONE);
    EXPECT_EQ(action.RequestSelectMemoryAction(65535, serial), DAS_RESULT_DONE);
    // Slot 1 is the active one.
    EXPECT_EQ(action.RequestSelectMemoryAction(1, serial), DAS_RESULT_DONE);
    DAS_DATA_STATUS_T status = idlePowerSourceStatus();
    // Selecting the slot that the status already reports is done at once, here with a virtual
    // slot, as with slot 1 above.
    status.MemoryVirtualSlot = 64513;
    rig.setStatus(status);
    EXPECT_EQ(action.RequestSelectMemoryAction(64513, serial), DAS_RESULT_DONE);
    // In single page mode a change to another slot is refused with 35.
    status.ProgramPageMode = DAS_PAGE_MODE_SINGLE;
    rig.setStatus(status);
    EXPECT_EQ(action.RequestSelectMemoryAction(3, serial), 35);
    // Gives the host its chance to hand over a wrongly queued action, so that the empty list below
    // means something.
    rig.host.settle();
    EXPECT_TRUE(singles().empty());
    EXPECT_FALSE(rig.host.host().ActionIsQueued(0));
}

TEST_F(KelvaneDasActionTest, SelectMemoryReachesTheHostAndTakesItsResultFromTheActionEvent) {
    DAS_SINGLE_DATA_T handedSingle{};
    // Copies the argument at the moment of hand-over, then lets the default answer finish the
    // action; the copy is checked after settling.
    rig.host.answer = [&](const HandedAction& handed) {
        if (handed.action == DAS_ACTION_SINGLE) handedSingle = rig.host.engine().ActionArg.Data.Single;
        rig.host.defaultAnswer(handed);
    };
    EXPECT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_NE(serial, 0u);
    // The requested slot is recorded as soon as the action is queued, before the engine has seen
    // it.
    EXPECT_EQ(action.GetHostActionData().RequestedVirtualSlot, 3);
    EXPECT_TRUE(action.HostActionIsActive(serial));
    EXPECT_FALSE(action.HostActionIsActive(serial + 1));
    uint32_t second = 0;
    // Still queued in the host: busy, not locked.
    EXPECT_EQ(action.RequestSelectMemoryAction(2, second), DAS_RESULT_ERROR_BUSY);

    ASSERT_TRUE(rig.host.settle());
    // Exactly one single action went out, although two requests were made: the busy one left
    // nothing behind. The slot travels as its first argument.
    EXPECT_EQ(singles(), std::vector<uint16_t>{5385});
    EXPECT_EQ(handedSingle.Argument1, 3);
    EXPECT_FALSE(action.HostActionIsActive(serial));
    // The result outlives the action and can be fetched by its serial, while a serial that is not
    // the one held gives 0.
    EXPECT_EQ(action.GetHostActionResult(serial), DAS_RESULT_DONE);
    EXPECT_EQ(action.GetHostActionResult(serial + 1), 0);
}

TEST_F(KelvaneDasActionTest, AFailedActionKeepsItsErrorResult) {
    // Only the single action fails; other actions of the host still need their default answer.
    rig.host.answer = [this](const HandedAction& handed) {
        if (handed.action == DAS_ACTION_SINGLE) {
            rig.host.finish(DAS_RESULT_ERROR_TIMEOUT);
        } else {
            rig.host.defaultAnswer(handed);
        }
    };
    ASSERT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(rig.host.settle());
    // Finished is not the same as successful: the engine's error must come through unchanged
    // instead of turning into done.
    EXPECT_EQ(action.GetHostActionResult(serial), DAS_RESULT_ERROR_TIMEOUT);
}

// A request for a state that the machine is already in is done at once; only a real change queues
// an action, and setup cannot be entered from service mode.
TEST_F(KelvaneDasActionTest, ModeRequestsFollowTheMachinesMode) {
    DAS_SINGLE_DATA_T handedSingle{};
    rig.host.answer = [&](const HandedAction& handed) {
        if (handed.action == DAS_ACTION_SINGLE) handedSingle = rig.host.engine().ActionArg.Data.Single;
        rig.host.defaultAnswer(handed);
    };
    rig.setMode(4104);  // service
    // Refused with 89, while asking for service mode in the same state is already done.
    EXPECT_EQ(action.RequestSetupModeAction(true, serial), 89);
    EXPECT_EQ(action.RequestServiceModeAction(true, serial), DAS_RESULT_DONE);
    rig.setMode(4097);  // normal
    // Leaving a mode that the machine is not in needs no action either.
    EXPECT_EQ(action.RequestSetupModeAction(false, serial), DAS_RESULT_DONE);
    EXPECT_EQ(action.RequestServiceModeAction(false, serial), DAS_RESULT_DONE);

    ASSERT_EQ(action.RequestSetupModeAction(true, serial), DAS_RESULT_PENDING);
    // Entering and leaving setup share the symbol 5382 and the first argument 7298; the second
    // argument tells them apart, 6933 to enter and 6923 to leave.
    EXPECT_EQ(action.GetHostActionData().Argument1, 7298);
    EXPECT_EQ(action.GetHostActionData().Argument2, 6933u);
    ASSERT_TRUE(rig.host.settle());
    // The mode is set by hand because the scripted engine only answers the action; without this,
    // leaving setup would be done at once.
    rig.setMode(4110);  // setup
    ASSERT_EQ(action.RequestSetupModeAction(false, serial), DAS_RESULT_PENDING);
    EXPECT_EQ(rig.host.host().GetActionQueueSize(), 1u);
    ASSERT_TRUE(rig.host.settle());
    EXPECT_EQ(handedSingle.Argument1, 7298);
    EXPECT_EQ(handedSingle.Argument2, 6923u);
    // Two entries, one for each real change; the requests answered at once added none.
    EXPECT_EQ(singles(), (std::vector<uint16_t>{5382, 5382}));
    // Not the select request: the requested slot stays as it was.
    EXPECT_EQ(action.GetHostActionData().RequestedVirtualSlot, 0);
}

TEST_F(KelvaneDasActionTest, AssetTextIsCutTo16Characters) {
    const uint8_t old[] = "OLD";
    ASSERT_TRUE(rig.host.node().GetDataSet().SetInformation(0, old, 3, 1545));
    DAS_INFORMATION_T sent{};
    rig.host.answer = [&](const HandedAction& handed) {
        sent = rig.host.engine().ActionArg.Data.Information;
        rig.host.defaultAnswer(handed);
    };
    // The text has 20 characters, so the last four, QRST, are dropped and the first argument holds
    // the length after the cut, 16.
    ASSERT_EQ(action.RequestInfoTextAction(1545, "ABCDEFGHIJKLMNOPQRST", serial), DAS_RESULT_PENDING);
    EXPECT_EQ(action.GetHostActionData().Argument1, 16);
    EXPECT_EQ(action.GetHostActionData().Action, DAS_ACTION_SET_INFORMATION);
    ASSERT_TRUE(rig.host.settle());
    EXPECT_EQ(sent.Symbol, 1545);
    EXPECT_EQ(sent.TextSize, 16);
    // The length is given explicitly, so the comparison does not depend on a terminator after the
    // 16 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.Text), 16), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(action.GetHostActionResult(serial), DAS_RESULT_DONE);
}

// The lock is held by a container, not by an action: it outlasts the action's end, and a later
// request of the holder that needs no action gives it up.
TEST_F(KelvaneDasActionTest, TheLockIsSharedByEveryContainer) {
    rig.other = std::make_unique<KelvaneDasApi::KelvaneDas>(1, rig.machine);
    rig.other->mData.mConfigurationIsValid = true;
    KelvaneDasApi::KelvaneDasAction& other = rig.other->mHostAction;
    uint32_t otherSerial = 0;

    ASSERT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    ASSERT_TRUE(rig.host.settle());
    // Finished, but the lock stays with the first container until it asks again.
    EXPECT_EQ(other.RequestSelectMemoryAction(2, otherSerial), DAS_RESULT_LOCKED);
    // This request is done at once and queues nothing, which leaves the lock free for the other
    // container.
    EXPECT_EQ(action.RequestSelectMemoryAction(65535, serial), DAS_RESULT_DONE);
    EXPECT_EQ(other.RequestSelectMemoryAction(2, otherSerial), DAS_RESULT_PENDING);
    EXPECT_NE(otherSerial, 0u);
}

TEST_F(KelvaneDasActionTest, ARefusedInfoTextReleasesTheLockAtOnce) {
    rig.other = std::make_unique<KelvaneDasApi::KelvaneDas>(1, rig.machine);
    rig.other->mData.mConfigurationIsValid = true;
    uint32_t otherSerial = 0;
    // Missing text and the symbol 1546 are refused with the same error; neither may leave the lock
    // taken, or the other container would be shut out.
    EXPECT_EQ(action.RequestInfoTextAction(1545, nullptr, serial), DAS_RESULT_ERROR_ACTION_DATA);
    EXPECT_EQ(action.RequestInfoTextAction(1546, "TEXT", serial), DAS_RESULT_ERROR_ACTION_DATA);
    EXPECT_EQ(KelvaneDasApi::KelvaneDasAction::mHostActionLockInstance, nullptr);
    EXPECT_EQ(rig.other->mHostAction.RequestSelectMemoryAction(2, otherSerial), DAS_RESULT_PENDING);
}

// The event ends the action and frees the lock but leaves the requested slot; only the explicit
// reset with true clears that as well.
TEST_F(KelvaneDasActionTest, AResetFreesTheLockAndKeepsTheRequestedSlot) {
    ASSERT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    // Sent through the container, so this also checks that it passes the event on to its action
    // part.
    rig.das.SignalEvent(DAS_EVENT_ID_NETWORK_LINK_CLOSE, 1);
    EXPECT_EQ(action.GetHostActionData().SerialNumber, 0u);
    EXPECT_EQ(action.GetHostActionData().ActionID, 5376);
    EXPECT_EQ(action.GetHostActionData().RequestedVirtualSlot, 3);
    EXPECT_EQ(KelvaneDasApi::KelvaneDasAction::mHostActionLockInstance, nullptr);
    action.ResetHostActionData(true);
    EXPECT_EQ(action.GetHostActionData().RequestedVirtualSlot, 0);
}

TEST_F(KelvaneDasActionTest, RequestedVirtualSlotNeedsBit15AndTheStatus) {
    DAS_DATA_STATUS_T status = idlePowerSourceStatus();
    status.MemoryVirtualSlot = 64513;
    rig.setStatus(status);
    // 64513 is 0xFC01, with bit 15 set, and equals the slot in the status. 64514 has the bit too
    // but does not match, and 0 lacks it.
    EXPECT_TRUE(action.RequestedVirtualSlotIsActive(64513));
    EXPECT_FALSE(action.RequestedVirtualSlotIsActive(64514));
    EXPECT_FALSE(action.RequestedVirtualSlotIsActive(0));  // nothing requested
    // The slot in the status still matches, but it no longer counts once the status is marked
    // invalid.
    rig.das.mData.mStatusIsValid = false;
    EXPECT_FALSE(action.RequestedVirtualSlotIsActive(64513));
}

TEST_F(KelvaneDasActionTest, ConnectionSettings) {
    // The wait time is limited to 1000: 5000 is accepted but stored as 1000, while 300 is kept as
    // it is. The value goes straight into the link's shared data.
    EXPECT_TRUE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 5000));
    EXPECT_EQ(ENetData.SelectWait1us, 1000u);
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us), 1000u);
    EXPECT_TRUE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 300));
    EXPECT_EQ(ENetData.SelectWait1us, 300u);
    // The counters can be read but not set, and the last identifier is no setting at all: setting
    // it fails and reading it gives 0.
    EXPECT_FALSE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectCommandRetryCount, 3));
    EXPECT_FALSE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectResponseTimeoutCount, 3));
    EXPECT_FALSE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectStatusRestartCount, 3));
    EXPECT_FALSE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectionSettings, 1));

    // Switches take any nonzero value as on and read back as 1, so 7 does not come back as 7.
    EXPECT_TRUE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 7));
    EXPECT_TRUE(rig.host.host().PrioritizeStatusRefreshIsEnabled());
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus), 1u);
    EXPECT_TRUE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive, 1));
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive), 1u);
    EXPECT_TRUE(action.SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 0));
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus), 0u);

    // Three different values, so that a getter reading the wrong counter is noticed.
    rig.host.engine().RetryCount = 12;
    rig.host.engine().TimeoutCount = 13;
    rig.das.mData.mStatusRestartCount = 14;
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectCommandRetryCount), 12u);
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectResponseTimeoutCount), 13u);
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectStatusRestartCount), 14u);
    EXPECT_EQ(action.GetConnectionSettingValue(KelvaneMachineCommon::eConnectionSettings), 0u);
}

TEST_F(KelvaneDasActionTest, ResultClassesAndProcessing) {
    struct Row {
        uint32_t code;
        KelvaneApi::ActionResultEnum expected;
    };
    // The rows sit on the class borders: 5 is data, 6 and 64 are errors, 65 and 89 are system
    // errors.
    for (const Row& row : {Row{0, KelvaneApi::eActionResultNone}, Row{3, KelvaneApi::eActionResultProcessing},
                           Row{5, KelvaneApi::eActionResultData}, Row{6, KelvaneApi::eActionResultError},
                           Row{64, KelvaneApi::eActionResultError}, Row{65, KelvaneApi::eActionResultErrorSystem},
                           Row{89, KelvaneApi::eActionResultErrorSystem}}) {
        EXPECT_EQ(KelvaneDasApi::KelvaneDasAction::GetActionResult(row.code), row.expected) << row.code;
    }
    EXPECT_FALSE(action.MachineIsProcessing(false));
    action.SetExternalStateMachineActive(true);
    EXPECT_TRUE(action.ExternalStateMachineIsActive());
    EXPECT_TRUE(rig.host.host().StatusIsSet(0x400));
    // An external state machine counts as processing only when the caller asks for it with true; a
    // pending action of the container, as below, counts even with false.
    EXPECT_TRUE(action.MachineIsProcessing(true));
    EXPECT_FALSE(action.MachineIsProcessing(false));
    // Switched off first, so that the last check can only be met by the pending action.
    action.SetExternalStateMachineActive(false);
    ASSERT_EQ(action.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    EXPECT_TRUE(action.MachineIsProcessing(false));
}

}  // namespace
}  // namespace Kelvane::test
