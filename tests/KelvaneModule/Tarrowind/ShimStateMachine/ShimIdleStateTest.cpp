/*
 * Drives the idle state through a rig whose clock, machine and request queue the tests control.
 * The first fixture takes away idle's successor states, so polls stay queued and can be inspected
 * after a step; its tests cover when a poll is due, which virtual slots it names and what holds it
 * back. The second fixture turns polling off, queues requests itself and runs whole actions, then
 * checks the two trigger-disable bits in the control words recorded on the way. Both make the rig
 * ready before anything else.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimIdleState.h"
#include "ShimStateRig.h"

namespace {

using KelvaneApi::KelvaneMachineStatus;
using KelvaneTest::ShimStateRig;
using std::chrono::milliseconds;

constexpr uint16_t kLeftBit = 1 << 6;
constexpr uint16_t kRightBit = 1 << 7;

// The reset counter starts at 0 here, so a test provokes a settings reset simply by setting
// another value.
class ShimIdleStateTest : public ::testing::Test {
  protected:
    ShimIdleStateTest() {
        rig.makeReady();
        rig.setLifeResetCounter(0);
        // Hold the requests in the queue: the tests look at what idle queued.
        rig.idle.nextStates.clear();
    }

    // The virtual slots of the polls idle queued, taken out of the queue.
    std::vector<std::vector<uint16_t>> takePolls() {
        std::vector<std::vector<uint16_t>> polls;
        while (!rig.data->requestQueue.IsEmpty()) {
            // A request of another kind is recorded as a failure but still removed, so the loop
            // ends either way.
            EXPECT_EQ(rig.data->requestQueue.GetFrontRequestCode(), ShimActionRequest::POLL);
            polls.push_back(rig.data->requestQueue.Front().virtualSlots);
            rig.data->requestQueue.PopFront();
        }
        return polls;
    }

    ShimStateRig rig;
};

const std::vector<uint16_t> kActiveOnly = {0xFFFF};

// The interval is measured from the last poll: nothing at 0 or 999 ms, one poll at 1000, nothing
// 999 ms later. The final step comes 999 + 1500 = 2499 ms after that poll and still queues a
// single request, so missed seconds are not made up.
TEST_F(ShimIdleStateTest, PollsTheActiveSlotOnceASecond) {
    rig.step();
    EXPECT_TRUE(takePolls().empty());
    rig.clock.Advance(milliseconds(999));
    rig.step();
    EXPECT_TRUE(takePolls().empty());
    rig.clock.Advance(milliseconds(1));
    rig.step();
    EXPECT_EQ(takePolls(), std::vector<std::vector<uint16_t>>{kActiveOnly});
    rig.clock.Advance(milliseconds(999));
    rig.step();
    EXPECT_TRUE(takePolls().empty());
    rig.clock.Advance(milliseconds(1500));
    rig.step();
    EXPECT_EQ(takePolls().size(), 1u);
}

TEST_F(ShimIdleStateTest, ASettingsResetInPcModeWithADualFeederPollsAllSixteenSlots) {
    rig.machine->status.mFlagArray[KelvaneMachineStatus::eFlagWireFeederDual] = true;
    rig.machine->Deliver(KelvaneApi::KelvaneMachine::eItemStatus);
    rig.pushFlags();
    // Moving the counter from 0 to 4 is what idle sees as a settings reset. The size of the jump
    // does not matter; the next test uses 1.
    rig.setLifeResetCounter(4);
    rig.clock.Advance(milliseconds(1000));
    rig.step();
    const std::vector<uint16_t> all = {0xFC01, 0xFC02, 0xFC03, 0xFC04, 0xFC05, 0xFC06, 0xFC07, 0xFC08,
                                       0xFC81, 0xFC82, 0xFC83, 0xFC84, 0xFC85, 0xFC86, 0xFC87, 0xFC88};
    EXPECT_EQ(takePolls(), std::vector<std::vector<uint16_t>>{all});
    // Remembering the new counter value ends the full read: the poll a second later finds no
    // difference and names the active slot alone.
    EXPECT_EQ(rig.data->lastKnownSettingsResetCounter, 4u);

    rig.clock.Advance(milliseconds(1000));
    rig.step();
    EXPECT_EQ(takePolls(), std::vector<std::vector<uint16_t>>{kActiveOnly});
}

TEST_F(ShimIdleStateTest, ASettingsResetReadsTheLeftSlotsOfASingleFeederAndNothingMoreOutsidePcMode) {
    rig.pushFlags();
    rig.setLifeResetCounter(1);
    rig.clock.Advance(milliseconds(1000));
    rig.step();
    const auto polls = takePolls();
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].size(), 8u);
    EXPECT_EQ(polls[0].back(), 0xFC08);

    // pcMode has to be cleared before makeReady(), so this case needs a rig of its own.
    ShimStateRig cloud;
    cloud.pcMode = false;
    cloud.makeReady();
    cloud.idle.nextStates.clear();
    cloud.pushFlags();
    cloud.setLifeResetCounter(1);
    cloud.clock.Advance(milliseconds(1000));
    cloud.step();
    ASSERT_EQ(cloud.data->requestQueue.GetSize(), 1u);
    EXPECT_EQ(cloud.data->requestQueue.Front().virtualSlots, kActiveOnly);
}

TEST_F(ShimIdleStateTest, NoPollWhilePartClampedNotAdvancedUpdatingOrSwitchedOff) {
    const struct {
        const char* what;
        std::function<void(ShimStateRig&)> spoil;
    } cases[] = {
        {"part clamped", [](ShimStateRig& r) { r.data->flags.updatedKelvaneStatusIndicatorFlags = 1 << 3; }},
        {"slot not advanced", [](ShimStateRig& r) { r.machine->activeVirtualSlot = 0xFD21; }},
        {"updating", [](ShimStateRig& r) { r.data->updateScreen.RequestServiceMode(true); }},
        {"polling off", [](ShimStateRig& r) { r.data->pollingIsActive = false; }},
        {"feeder not advanced",
         [](ShimStateRig& r) {
             r.machine->status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 1;
             r.machine->Deliver(KelvaneApi::KelvaneMachine::eItemStatus);
         }},
    };
    // A fresh rig per case keeps one spoiled condition from hiding another. Five seconds is far
    // past the one-second interval, so an empty queue means the condition held the poll back, not
    // the clock. nextStates stays filled here, hence the check that idle is still the current
    // state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShimStateRig r;
        r.makeReady();
        r.setLifeResetCounter(0);
        c.spoil(r);
        r.clock.Advance(milliseconds(5000));
        r.step();
        EXPECT_TRUE(r.data->requestQueue.IsEmpty());
        EXPECT_EQ(r.current, &r.idle);
    }

    // A clamp whose third part bit is set does not hold the polls back.
    rig.data->flags.updatedKelvaneStatusIndicatorFlags = (1 << 3) | (1 << 5);
    rig.clock.Advance(milliseconds(1000));
    rig.step();
    EXPECT_EQ(takePolls().size(), 1u);
}

// The life item turns invalid before the poll falls due, so the failure arises while idle prepares
// the poll. The error state is reached even though the fixture emptied nextStates.
TEST_F(ShimIdleStateTest, APollWithoutLifeDataGoesToTheErrorState) {
    rig.machine->itemValid.reset(KelvaneApi::KelvaneMachine::eItemLife);
    rig.clock.Advance(milliseconds(1000));
    rig.step();
    EXPECT_EQ(rig.current, &rig.error);
    EXPECT_EQ(rig.data->stateErrors.back(), "ShimIdleState::Poll() -- kmt.GetLife() returned false.");
}

// One trigger is disabled and the other is not, which lets the tests tell restoring from clearing:
// after an action that raised both bits (0xC0) the masked word must return to 0x40, not to 0.
class ShimTriggerDisableTest : public ::testing::Test {
  protected:
    ShimTriggerDisableTest() {
        rig.makeReady();
        rig.setLifeResetCounter(0);
        rig.data->pollingIsActive = false;
        // The operator's left torch is disabled, the right one is not.
        rig.data->flags.SetSystemTriggerDisable(true, false, false);
        rig.pushFlags();
    }

    static uint16_t triggers(uint16_t word) { return word & (kLeftBit | kRightBit); }

    ShimStateRig rig;
};

TEST_F(ShimTriggerDisableTest, APollNeverTouchesTheTriggerDisables) {
    rig.queue(ShimActionRequest::POLL, {0xFFFF});
    rig.scriptReadBack({0xFC01}, ShimStateRig::imperialGlobals());
    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    for (uint16_t word : rig.wantedWords) {
        EXPECT_EQ(triggers(word), kLeftBit);
    }
    for (uint16_t word : rig.machine->controlWrites) {
        EXPECT_EQ(triggers(word), kLeftBit);
    }
}

TEST_F(ShimTriggerDisableTest, ARetrieveDisablesBothTriggersAndRestoresThem) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptReadBack({0xFC01});
    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    EXPECT_TRUE(rig.data->requestQueue.IsEmpty());
    // Disabled from leaving idle until the restore state.
    ASSERT_GE(rig.wantedWords.size(), 3u);
    EXPECT_EQ(triggers(rig.wantedWords.front()), kLeftBit | kRightBit);
    EXPECT_EQ(triggers(rig.wantedWords.back()), kLeftBit);
    // Another push shows that the restored value also reaches the word requested from the machine.
    rig.pushFlags();
    EXPECT_EQ(triggers(rig.machine->requestedControlWord), kLeftBit);
    EXPECT_FALSE(rig.data->isPerformingAction);
    EXPECT_EQ(rig.machine->activeSleep1us, 100u);
}

TEST_F(ShimTriggerDisableTest, TwoQueuedRequestsKeepTheTriggersDisabledBetweenThem) {
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.queue(ShimActionRequest::RETRIEVE_MEMORY_SLOTS, {0xFC01});
    rig.scriptReadBack({0xFC01});
    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    // The first action's restore state left them disabled for the second one.
    size_t restorePasses = 0;
    // visited[pass] is paired with wantedWords[pass - 1], so the loop must start at 1; at 0 the
    // unsigned index would wrap around.
    for (size_t pass = 1; pass < rig.visited.size(); ++pass) {
        if (rig.visited[pass] == &rig.restoreTriggerDisables) {
            ++restorePasses;
            EXPECT_EQ(triggers(rig.wantedWords[pass - 1]), kLeftBit | kRightBit);
        }
    }
    EXPECT_EQ(restorePasses, 1u);
    EXPECT_EQ(rig.data->requestQueue.GetSize(), 1u);

    // Dropping the first action's records makes front() and back() below refer to the second
    // action alone.
    rig.visited.clear();
    rig.wantedWords.clear();
    ASSERT_EQ(rig.runAction(), &rig.idle) << ::testing::PrintToString(rig.path());
    EXPECT_EQ(triggers(rig.wantedWords.front()), kLeftBit | kRightBit);
    EXPECT_EQ(triggers(rig.wantedWords.back()), kLeftBit);
    EXPECT_TRUE(rig.data->requestQueue.IsEmpty());
}

}  // namespace
