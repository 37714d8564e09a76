/*
 * Drives a container over a node played by a host rig and checks what its sleep time, events,
 * update pass and refresh requests do to the shared record, the host and the machine's counters.
 * The tests set up state by hand, in the engine's fields, the node's valid flags or the shared
 * record, then call the container and read back the result. Sleep times depend on that state from
 * call to call, so the order of steps within a test matters. Queued actions stay pending until the
 * rig settles the host.
 */
#include "KelvaneDas/KelvaneDas.h"

#include <gtest/gtest.h>

#include "KelvaneDasRig.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneDasApi::KelvaneDas;

// The two pauses differ from each other and from the 0 and 15000 that UpdateSleep also returns, so
// a result shows which case was taken.
constexpr uint32_t kActive1us = 7;
constexpr uint32_t kIdle1us = 9;

class KelvaneDasTest : public ::testing::Test {
  protected:
    KelvaneDasTest() {
        rig.machine.mActiveSleep1us = kActive1us;
        rig.machine.mIdleSleep1us = kIdle1us;
    }
    // The rig is declared before the reference because das is bound to the container inside it.
    KelvaneDasRig rig;
    KelvaneDas& das = rig.das;
};

TEST_F(KelvaneDasTest, ConstructionStartsTheSharedRecord) {
    // A container of its own, not the rig's, so the fields are read as the constructor left them,
    // before any event or pass.
    ScriptedMachine machine;
    KelvaneDas fresh(1, machine);
    EXPECT_EQ(fresh.mData.mDataValidCanary, 0xB14DFEEDu);
    EXPECT_EQ(fresh.mData.mStatusInterval1us, 100000u);
    EXPECT_EQ(fresh.mData.mNetworkLink, 1);
    EXPECT_FALSE(fresh.mData.mConfigurationIsValid);
    EXPECT_EQ(fresh.mInfo.GetActionTimer1us(), 250000u);
    EXPECT_EQ(fresh.mHostAction.GetHostActionData().ActionID, 5376);
}

TEST_F(KelvaneDasTest, UpdateSleepFollowsTheMachineLink) {
    // No machine node on the link.
    ScriptedMachine machine;
    KelvaneDas nowhere(5, machine);
    EXPECT_EQ(nowhere.UpdateSleep(), 15000u);

    // Idle host, then busy, then an action queued.
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);
    // The active pause is handed through as it is set: 7 first, then 0 once the machine asks for
    // no pause.
    rig.host.host().SetActive(DAS_HOST_STATUS);
    EXPECT_EQ(das.UpdateSleep(), kActive1us);
    rig.machine.mActiveSleep1us = 0;
    EXPECT_EQ(das.UpdateSleep(), 0u);
    rig.host.host().ClearActive(DAS_HOST_STATUS);
    uint32_t serial = 0;
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    EXPECT_EQ(das.UpdateSleep(), 0u);
    ASSERT_TRUE(rig.host.settle());
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);

    // No time table.
    DAS_DATA_CONFIG_T& config = NodeConfigAccess::of(rig.host.node());
    const AD_TABLE8_T timeTable = config.Index.KelvaneVirnTable;
    ASSERT_NE(timeTable, 255);
    // Index 255 stands for a table the node does not have. The real index is put back afterwards,
    // so that the 15000 in the offline check comes from the cleared flag alone.
    config.Index.KelvaneVirnTable = 255;
    EXPECT_EQ(das.UpdateSleep(), 15000u);
    config.Index.KelvaneVirnTable = timeTable;

    // Offline.
    rig.host.engine().Flags &= ~DAS_FLAG_ONLINE;
    EXPECT_EQ(das.UpdateSleep(), 15000u);
    rig.host.engine().Flags |= DAS_FLAG_ONLINE;
}

TEST_F(KelvaneDasTest, AnInvalidConfigurationPausesUnlessTheHostIsGettingOne) {
    rig.host.node().ClearNodeValidFlags(DAS_VALID_CONFIG);
    // A configuration refused for good leaves an idle host: the caller's loop must not spin.
    EXPECT_EQ(das.UpdateSleep(), 15000u);
    // The configuration is still invalid here; the pending request alone turns the long pause of
    // 15000 into 0.
    ASSERT_EQ(rig.host.host().RequestAction(DAS_ACTION_CONFIG, nullptr, nullptr), DAS_RESULT_PENDING);
    EXPECT_EQ(das.UpdateSleep(), 0u);
}

// While the node's engine waits on the machine (for its answer, or before it sends again) the
// pass has nothing to do: it takes the idle pause, which the answer ends the moment it arrives,
// and the caller's burst of passes ends. Without anything to wait for, queued work runs at once.
TEST_F(KelvaneDasTest, WorkThatWaitsOnTheMachineTakesTheIdlePause) {
    DAS_MAIN_SYSTEM_T& engine = rig.host.engine();
    const KelvaneDasApi::KelvaneDasAction& action = das.mHostAction;
    // Writes the engine's fields directly, with no host pass in between, so the next call sees
    // exactly this state. Timeout stays at 500, which makes a timer of 500 a wait that has just
    // begun.
    auto waiting = [&](uint16_t state, uint16_t left, uint16_t retries = 0) {
        engine.State = state;
        engine.Timeout = 500;
        engine.Timer1ms = left;
        engine.Retries = retries;
    };
    uint32_t serial = 0;
    // Queued once for the whole table: no row runs a host pass, so the action is still pending in
    // each of them.
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    struct Row {
        const char* what;
        uint16_t state;
        uint16_t timerLeft;
        uint16_t retries;
        bool awaited;
    };
    // An answer is awaited while the timer is above zero in the receiving or idle state; the retry
    // count does not decide it. Receiving with 1 ms left waits, with 0 it does not, and a restart
    // does not count as waiting even with 250 ms left.
    for (const Row& row : {Row{"just sent", MAIN_SYSTEM_DAS_STATE_RECEIVING, 500, 0, true},
                           Row{"answer due", MAIN_SYSTEM_DAS_STATE_RECEIVING, 1, 0, true},
                           Row{"timed out", MAIN_SYSTEM_DAS_STATE_RECEIVING, 0, 0, false},
                           Row{"pause before a resend", MAIN_SYSTEM_DAS_STATE_IDLE, 50, 2, true},
                           Row{"holding back before the first send", MAIN_SYSTEM_DAS_STATE_IDLE, 250, 0, true},
                           Row{"answered", MAIN_SYSTEM_DAS_STATE_IDLE, 0, 0, false},
                           Row{"restarting", MAIN_SYSTEM_DAS_STATE_RESTART, 250, 0, false}}) {
        SCOPED_TRACE(row.what);
        waiting(row.state, row.timerLeft, row.retries);
        EXPECT_EQ(action.MachineAnswerIsAwaited(), row.awaited);
        EXPECT_EQ(das.UpdateSleep(), row.awaited ? kIdle1us : 0u);
        // With work queued, passing false leaves out work that waits on the machine, while passing
        // true counts it as well.
        EXPECT_EQ(action.MachineIsProcessing(false), !row.awaited);
        EXPECT_TRUE(action.MachineIsProcessing(true));
    }

    // The pass that handed a command over does not wait yet: the system layer queues it, and it
    // reaches the link with the next pass, whose pause waits for the answer.
    waiting(MAIN_SYSTEM_DAS_STATE_RECEIVING, 500);
    // Gives a type that is sure to differ from the last one and is never zero: 5 becomes 6, and 63
    // wraps to 1.
    engine.Header.Type = static_cast<uint8_t>(engine.Header.Type % 63 + 1);
    // Two calls on the same engine state differ: the first notices the changed header and returns
    // 0, the second finds it unchanged and takes the idle pause. An extra call between them would
    // break the check.
    EXPECT_EQ(das.UpdateSleep(), 0u);
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);

    // Nothing queued: an answer awaited changes nothing.
    waiting(MAIN_SYSTEM_DAS_STATE_IDLE, 0);
    ASSERT_TRUE(rig.host.settle());
    waiting(MAIN_SYSTEM_DAS_STATE_RECEIVING, 400);
    EXPECT_FALSE(action.MachineIsProcessing(false));
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);

    // A busy host takes the active pause, unless it waits on the machine.
    rig.host.host().SetActive(DAS_HOST_STATUS);
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);
    // Ending the wait is the one change between the two results, 9 before and 7 after.
    waiting(MAIN_SYSTEM_DAS_STATE_IDLE, 0);
    EXPECT_EQ(das.UpdateSleep(), kActive1us);
    rig.host.host().ClearActive(DAS_HOST_STATUS);

    // The same while the host reads a configuration the machine stopped answering.
    rig.host.node().ClearNodeValidFlags(DAS_VALID_CONFIG);
    // The invalid configuration does not lead to 15000 here, since the host is getting one: 0
    // while nothing is awaited, then the idle pause of 9.
    ASSERT_EQ(rig.host.host().RequestAction(DAS_ACTION_CONFIG, nullptr, nullptr), DAS_RESULT_PENDING);
    EXPECT_EQ(das.UpdateSleep(), 0u);
    waiting(MAIN_SYSTEM_DAS_STATE_RECEIVING, 500);
    EXPECT_EQ(das.UpdateSleep(), kIdle1us);
    EXPECT_FALSE(action.MachineIsProcessing(false));
}

TEST_F(KelvaneDasTest, InitResetsEveryComponentWithAFullReset) {
    // Values other than the defaults, so that the zeros read after the event prove a reset.
    das.mData.mStatusDelta1ms = 5;
    das.mData.mProductModelIndex = 3;
    das.mData.mZeroTime1us = 8;
    das.mData.mSignalFlagArray.set(KelvaneDasApi::KelvaneDasData::eSignalUpdateWeldTracking);
    uint32_t serial = 0;
    ASSERT_EQ(das.mHostAction.RequestSelectMemoryAction(3, serial), DAS_RESULT_PENDING);
    das.SignalEvent(DAS_EVENT_ID_INIT, 0);
    EXPECT_FALSE(das.mData.mConfigurationIsValid);
    EXPECT_FALSE(das.mData.mStatusIsValid);
    EXPECT_EQ(das.mData.mStatusDelta1ms, 0u);
    EXPECT_EQ(das.mData.mProductModelIndex, 0);
    EXPECT_EQ(das.mData.mZeroTime1us, 0u);
    EXPECT_TRUE(das.mData.mSignalFlagArray.none());
    // The action component heard RESET: its action data went, the requested slot stayed.
    EXPECT_EQ(das.mHostAction.GetHostActionData().SerialNumber, 0u);
    EXPECT_EQ(das.mHostAction.GetHostActionData().RequestedVirtualSlot, 3);
    EXPECT_EQ(das.mData.mDataValidCanary, 0xB14DFEEDu);
}

TEST_F(KelvaneDasTest, TableEventsMoveTheProgramListCounter) {
    rig.machine.valid[KelvaneMachine::eItemProgramList] = true;
    rig.machine.valid[KelvaneMachine::eItemLife] = true;
    // A reference to the live counter, so each later check reads the current count.
    const uint32_t& programs = rig.machine.mChangeCounter[KelvaneMachine::eItemProgramList];
    const AD_TABLE8_T programTable = rig.host.node().GetNodeConfig().Index.ProgramSlotTable;
    ASSERT_NE(programTable, 255);
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA, programTable);
    EXPECT_EQ(programs, 1u);
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA_BG, programTable);
    EXPECT_EQ(programs, 2u);
    // The number of another table leaves the count at 2.
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA, static_cast<uint16_t>(programTable - 1));
    EXPECT_EQ(programs, 2u);
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
    EXPECT_EQ(programs, 3u);
    // Only while the program list is valid.
    rig.machine.valid[KelvaneMachine::eItemProgramList] = false;
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
    EXPECT_EQ(programs, 3u);

    const uint32_t& life = rig.machine.mChangeCounter[KelvaneMachine::eItemLife];
    // The machine's life item is valid throughout; the node's own flag decides whether the event
    // counts.
    rig.host.node().ClearNodeValidFlags(DAS_VALID_LIFE);
    das.SignalEvent(DAS_EVENT_ID_LIFE_COUNTER, 0);
    EXPECT_EQ(life, 0u);
    rig.host.node().SetNodeValidFlags(DAS_VALID_LIFE);
    das.SignalEvent(DAS_EVENT_ID_LIFE_COUNTER, 0);
    EXPECT_EQ(life, 1u);
}

TEST_F(KelvaneDasTest, AContainerWithoutItsCanaryDoesNothing) {
    rig.machine.valid[KelvaneMachine::eItemProgramList] = true;
    // With the canary in place Update would copy this time into the record, so the zero read below
    // shows that the pass stopped early.
    rig.machine.zeroTime = 1234;
    das.mData.mDataValidCanary = 0;
    das.SignalEvent(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
    das.Update(false);
    EXPECT_EQ(rig.machine.mChangeCounter[KelvaneMachine::eItemProgramList], 0u);
    EXPECT_EQ(das.mData.mZeroTime1us, 0u);
}

TEST_F(KelvaneDasTest, UpdateTakesTheTimeBaseAndMirrorsTheSlotManager) {
    rig.machine.zeroTime = 1000;
    rig.machine.resetTime = 2000;
    das.Update(false);
    EXPECT_EQ(das.mData.mZeroTime1us, 1000u);
    // Chooses the source of the time base: 1000 from the zero time while false, 2000 from the
    // reset time once true.
    rig.machine.mOffsetByResetTime = true;
    das.mData.mSlotActionIsActive = true;
    das.Update(false);
    EXPECT_EQ(das.mData.mZeroTime1us, 2000u);
    EXPECT_TRUE(das.mData.mOffsetByResetTime);
    EXPECT_TRUE(rig.host.host().ExternalHostActionIsBusy());
    // The host's busy state follows the flag in both directions, but changes with the next Update,
    // not with the assignment.
    das.mData.mSlotActionIsActive = false;
    das.Update(false);
    EXPECT_FALSE(rig.host.host().ExternalHostActionIsBusy());
}

TEST_F(KelvaneDasTest, ItemRefreshOfTheStatusAsksForTheStatusTable) {
    const AD_TABLE8_T table = rig.host.node().GetNodeConfig().Index.StatusTable;
    const DasApi::DasDataSet& values = rig.host.node().GetDataSet();
    // The table must not be asked for yet, or the check after the request would prove nothing.
    ASSERT_FALSE(values.TableRefreshIsRequested(table));
    EXPECT_TRUE(das.RequestItemRefresh(KelvaneMachine::eItemStatus));
    EXPECT_TRUE(values.TableRefreshIsRequested(table));
    // The value eItems is refused with false.
    EXPECT_FALSE(das.RequestItemRefresh(KelvaneMachine::eItems));
}

}  // namespace
}  // namespace Kelvane::test
