// The slot manager's requests, results and state bookkeeping on a container whose machine node is
// played by the host rig: what is accepted or refused, the serials and result codes a poller
// sees, the log lines and a state out of range. The actions against the simulated machine are in
// KelvaneDasSlotLoopTest.
#include "KelvaneDas/KelvaneDasSlotManager.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "KelvaneDasRig.h"
#include "MainSystem/MainStatus.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineSlotList;
using Manager = KelvaneDasApi::KelvaneDasSlotManager;

// The built slots are numbered from 64514 up, so none of them can be mistaken for the slot the
// machine has selected.
constexpr uint16_t kActiveVirtualSlot = 64513;

// Builds a list in which every number can be told apart: slotList(2, 3) gives the slots 64514 and
// 64515, and the last field of each is token 1102, unit 512, value 2 and default 102. Value and
// default differ so that a test can see which of the two was copied.
KelvaneMachineSlotList slotList(size_t slots, size_t fields, uint16_t unit = 512) {
    KelvaneMachineSlotList list;
    list.mSlotVector.resize(slots);
    for (size_t s = 0; s < slots; ++s) {
        list.mSlotVector[s].mVirtualSlot = static_cast<uint16_t>(64514 + s);
        for (size_t f = 0; f < fields; ++f)
            list.mSlotVector[s].mFieldVector.push_back(
                {static_cast<uint16_t>(1100 + f), unit, static_cast<uint16_t>(f), static_cast<uint16_t>(100 + f)});
    }
    return list;
}

// Holds a container whose status is in place before a test starts, so that requests get past the
// check for a missing status and reach the rules under test.
class KelvaneDasSlotManagerTest : public ::testing::Test {
  protected:
    KelvaneDasSlotManagerTest() {
        // The clock is global and keeps its value from one test to the next; setting it here gives
        // each test the same start.
        MainStatusData.ElapsedTime1us = 20000;
        // The rig's own status is copied and one member changed, so the remaining members, such as
        // the plain slot in use, stay as the rig set them.
        DAS_DATA_STATUS_T status = rig.host.status;
        status.MemoryVirtualSlot = kActiveVirtualSlot;
        rig.setStatus(status);
    }
    struct Result {
        KelvaneApi::ActionResultEnum result;
        uint32_t code;
        uint32_t value;
    };
    // The code and value come back through the arguments, the result as the return value. With
    // release set, the call still returns the final result, and the next update then takes the
    // manager to idle. Serial 0 reads the current state without naming a request, which is how an
    // error that got no serial is fetched.
    Result poll(uint32_t serial, bool release = false) {
        Result r{};
        r.result = slots.GetRequestedActionResult(serial, r.code, r.value, release);
        return r;
    }

    KelvaneDasRig rig;
    // Must stay below rig: members are initialised in the order of their declaration, and this
    // reference is bound to a part of rig.
    Manager& slots = rig.das.mSlotManager;
};

// A list may have 1 to 255 slots with 1 to 63 fields each. Both ends are tried from both sides:
// 255 slots pass and 256 do not, 63 fields pass and 64 do not.
TEST_F(KelvaneDasSlotManagerTest, SlotListLimits) {
    struct Case {
        const char* name;
        KelvaneMachineSlotList list;
        bool accepted;
    };
    KelvaneMachineSlotList emptySlot = slotList(2, 3);
    // The second slot is emptied, not the first, so a check that looks at the first slot alone
    // would let this list through.
    emptySlot.mSlotVector[1].mFieldVector.clear();
    const Case cases[] = {
        {"no slot", KelvaneMachineSlotList{}, false},
        {"256 slots", slotList(256, 1), false},
        {"a slot of 64 fields", slotList(1, 64), false},
        {"a slot without fields", emptySlot, false},
        {"255 slots of 63 fields", slotList(255, 63), true},
        {"one slot of one field", slotList(1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetSlotList, c.list);
        if (!c.accepted) {
            EXPECT_EQ(serial, 0u);
            EXPECT_EQ(slots.GetState(), Manager::eStateIdle);
            // A refused list leaves nothing behind: even index 0 is out of range, for the
            // requested slots (false) as well as the result slots (true).
            EXPECT_THROW(slots.GetConstSlot(0, false), std::out_of_range);
            EXPECT_THROW(slots.GetConstSlot(0, true), std::out_of_range);
            continue;
        }
        EXPECT_NE(serial, 0u);
        EXPECT_EQ(slots.GetSlotCount(), c.list.mSlotVector.size());
        // The result slots start as what is asked back: every field in all units, at its default.
        const KelvaneMachineSlot& last = slots.GetConstSlot(static_cast<uint32_t>(c.list.mSlotVector.size() - 1), true);
        const KelvaneMachineSlot& asked = c.list.mSlotVector.back();
        ASSERT_EQ(last.mFieldVector.size(), asked.mFieldVector.size());
        // The number asked for is not carried over; the result slot starts at 0.
        EXPECT_EQ(last.mVirtualSlot, 0);
        EXPECT_EQ(last.mFieldVector.back().Token, asked.mFieldVector.back().Token);
        EXPECT_EQ(last.mFieldVector.back().Unit, 1023);
        EXPECT_EQ(last.mFieldVector.back().Value, asked.mFieldVector.back().DefaultValue);
        EXPECT_EQ(slots.GetConstSlot(0, false).mFieldVector[0].Value, 0);
        // An accepted list leaves the manager busy, and without the reset the next list would be
        // refused for that reason.
        slots.Reset(0);
    }
}

// Index 2 is the first one past a list of two. The expected text is the wording libstdc++ uses for
// vector::at, so this test depends on that library.
TEST_F(KelvaneDasSlotManagerTest, GetConstSlotReportsAnIndexBeyondTheList) {
    ASSERT_NE(slots.RequestAction(KelvaneApi::eActionSetSlotList, slotList(2, 1)), 0u);
    try {
        slots.GetConstSlot(2, true);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 2) >= this->size() (which is 2)");
    }
}

TEST_F(KelvaneDasSlotManagerTest, RequestsThatAreRefusedOrFailAtOnce) {
    // Without the machine's status, actions 2-8 are refused and nothing changes.
    rig.das.mData.mStatusIsValid = false;
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionMemoryReset, 0, 0), 0u);
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionNetworkSerialNumberSet, "X"), 0u);
    EXPECT_EQ(slots.GetState(), Manager::eStateIdle);
    // A refusal for want of a status leaves no error to fetch, unlike the bad arguments below,
    // which keep the manager busy until they are released.
    EXPECT_EQ(poll(0).code, 0u);
    // A slot list is built but not started.
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetSlotList, slotList(1, 1)), 0u);
    EXPECT_EQ(slots.GetState(), Manager::eStateIdle);
    rig.das.mData.mStatusIsValid = true;

    struct Case {
        const char* name;
        KelvaneApi::ActionEnum action;
        uint32_t argument;
        uint32_t code;
        uint32_t value;
    };
    // Code 19 rejects the argument and hands it back as the value. Code 18 rejects the action and
    // hands back its number: 1 for the slot list, 8 for the text action, and 0 and 9 for the two
    // just outside the range.
    const Case cases[] = {
        {"a plain slot that is not active", KelvaneApi::eActionSetActiveSlot, 5, 19, 5},
        {"copy to the system settings", KelvaneApi::eActionMemoryCopy, 65281, 19, 65281},
        {"copy to the active slot", KelvaneApi::eActionMemoryCopy, 65535, 19, 65535},
        {"copy to a plain slot", KelvaneApi::eActionMemoryCopy, 3, 19, 3},
        {"copy to the selected virtual slot", KelvaneApi::eActionMemoryCopy, kActiveVirtualSlot, 19, kActiveVirtualSlot},
        {"the slot list through the numbers", KelvaneApi::eActionSetSlotList, 0, 18, 1},
        {"the text action through the numbers", KelvaneApi::eActionNetworkSerialNumberSet, 0, 18, 8},
        {"no action", KelvaneApi::eActionNone, 0, 18, 0},
        {"beyond the actions", KelvaneApi::eActions, 0, 18, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serial 0 here does not mean that nothing happened: the error is held in the manager and
        // fetched with poll(0).
        EXPECT_EQ(slots.RequestAction(c.action, c.argument, 0), 0u);
        rig.das.Update(false);
        const Result r = poll(0);
        EXPECT_EQ(r.result, KelvaneApi::eActionResultError);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.value, c.value);
        // Busy until the error is fetched and released.
        EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionMemoryReset, 0, 0), 0u);
        poll(0, true);
        rig.das.Update(false);
        // Stops the test if the error was not let go, since each later case would then be refused
        // as busy and fail for the wrong reason.
        ASSERT_EQ(slots.GetState(), Manager::eStateIdle);
    }

    // A null text counts as a bad argument: code 19, with 0 as the value because there is no
    // number to hand back.
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionNetworkSerialNumberSet, nullptr), 0u);
    rig.das.Update(false);
    EXPECT_EQ(poll(0).code, 19u);
    EXPECT_EQ(poll(0).value, 0u);
}

TEST_F(KelvaneDasSlotManagerTest, SerialsAndWhatAPollerSees) {
    EXPECT_EQ(poll(0).code, 0u);
    const uint32_t first = slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActiveVirtualSlot, 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActiveVirtualSlot, 0), 0u) << "busy";
    // Before the update the action is being processed with its value.
    Result r = poll(first);
    EXPECT_EQ(r.code, 3u);
    EXPECT_EQ(r.value, kActiveVirtualSlot);
    // A serial other than the current one gets an error of its own, code 26, with the current
    // serial as the value. The running action is not disturbed by it.
    r = poll(first + 1);
    EXPECT_EQ(r.code, 26u);
    EXPECT_EQ(r.value, first);
    EXPECT_EQ(r.result, KelvaneApi::eActionResultError);

    // The slot selected already: done after one update.
    rig.das.Update(false);
    r = poll(first);
    EXPECT_EQ(r.result, KelvaneApi::eActionResultDone);
    EXPECT_EQ(r.value, kActiveVirtualSlot);
    EXPECT_TRUE(rig.das.mData.mSlotActionIsActive) << "until released";
    // The releasing poll is the last to see code 4. Until the next update the result is locked and
    // the value reads 0xFFFFFFFF; after that update there is no result and the action flag is
    // down.
    r = poll(first, true);
    EXPECT_EQ(r.code, 4u);
    r = poll(first);
    EXPECT_EQ(r.result, KelvaneApi::eActionResultLocked);
    EXPECT_EQ(r.value, 0xFFFFFFFFu);
    rig.das.Update(false);
    EXPECT_EQ(poll(first).result, KelvaneApi::eActionResultNone);
    EXPECT_FALSE(rig.das.mData.mSlotActionIsActive);

    // The system-settings and active slots and the plain slot in use complete at once too.
    for (uint32_t slot : {65281u, 65535u, 1u}) {
        const uint32_t serial = slots.RequestAction(KelvaneApi::eActionSetActiveSlot, slot, 0);
        EXPECT_NE(serial, 0u) << slot;
        rig.das.Update(false);
        r = poll(serial, true);
        EXPECT_EQ(r.code, 4u) << slot;
        EXPECT_EQ(r.value, slot);
        rig.das.Update(false);
    }
    // A reset forgets the serial: the next one is 1 again.
    slots.Reset(65535);
    // A serial is good until the next reset: 1 named the first request of this test and now names
    // a new one.
    EXPECT_EQ(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActiveVirtualSlot, 0), 1u);
}

TEST_F(KelvaneDasSlotManagerTest, TheNetworkSerialTextIsCutAtSixteenOrAControlCharacter) {
    // Twenty letters go in and the first sixteen, up to P, are kept. A text that is too long is
    // shortened, not refused.
    EXPECT_NE(slots.RequestAction(KelvaneApi::eActionNetworkSerialNumberSet, "ABCDEFGHIJKLMNOPQRST"), 0u);
    EXPECT_STREQ(slots.GetRequestText(), "ABCDEFGHIJKLMNOP");
    // Besides clearing the text, the reset makes the manager idle again, without which the second
    // request would be refused as busy.
    slots.Reset(0);
    EXPECT_STREQ(slots.GetRequestText(), "");
    EXPECT_NE(slots.RequestAction(KelvaneApi::eActionNetworkSerialNumberSet, "AB\tCD"), 0u);
    EXPECT_STREQ(slots.GetRequestText(), "AB");
}

TEST_F(KelvaneDasSlotManagerTest, StateChangesAreLoggedAtLevelFour) {
    // The container takes the machine's level at each update.
    rig.machine.mLogLevel = KelvaneApi::KelvaneMachineCommon::eLogLevelVerbose;
    rig.das.Update(false);
    testing::internal::CaptureStdout();
    ASSERT_NE(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActiveVirtualSlot, 0), 0u);
    rig.das.Update(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("SLOT: "), std::string::npos) << "below level 4";
    // The first action has to be released and updated to idle, or the request at the debug level
    // would be refused.
    poll(0, true);
    rig.das.Update(false);

    rig.machine.mLogLevel = KelvaneApi::KelvaneMachineCommon::eLogLevelDebug;
    // This update is needed before the request, because the new level reaches the container during
    // an update and the request's own state change must be logged too.
    rig.das.Update(false);
    testing::internal::CaptureStdout();
    ASSERT_NE(slots.RequestAction(KelvaneApi::eActionSetActiveSlot, kActiveVirtualSlot, 0), 0u);
    rig.das.Update(false);
    // A state without a name is forced in to see how it is printed: both states of that line then
    // appear as numbers, 40 being eStateFinalActionResult.
    slots.SetState(static_cast<Manager::SlotManagerStateEnum>(45));
    const std::string out = testing::internal::GetCapturedStdout();
    // The date and time may be missing and the milliseconds are not compared, so the match does
    // not depend on the clock. The word groups accept names and plain numbers alike.
    const std::regex line("(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d )?SLOT: State (\\w+) from (\\w+) \\(\\d+ ms\\)\n");
    std::vector<std::pair<std::string, std::string>> changes;
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        changes.emplace_back((*it)[2], (*it)[3]);
    // Oldest first. Since the slot is selected already, the request and a single update pass
    // through three states without waiting for the machine.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"eStateActionComplete", "eStateIdle"},
        {"eStateFinalActionResultCode", "eStateActionComplete"},
        {"eStateFinalActionResult", "eStateFinalActionResultCode"},
        {"45", "40"},
    };
    EXPECT_EQ(changes, expected) << out;
}

TEST_F(KelvaneDasSlotManagerTest, AStateOutOfRangeEndsInAnErrorOrAReset) {
    // Without any serial handed out, the manager starts over.
    slots.SetState(static_cast<Manager::SlotManagerStateEnum>(41));
    EXPECT_FALSE(slots.UpdateState());
    EXPECT_EQ(slots.GetState(), Manager::eStateIdle);

    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionLifeReset, 0, 0);
    ASSERT_NE(serial, 0u);
    // With a serial handed out, a poller may be waiting, so the bad state ends as an error it can
    // read: code 49 with the state number, 60, as the value.
    slots.SetState(static_cast<Manager::SlotManagerStateEnum>(60));
    rig.das.Update(false);
    const Result r = poll(serial);
    EXPECT_EQ(r.code, 49u);
    EXPECT_EQ(r.value, 60u);
    EXPECT_EQ(r.result, KelvaneApi::eActionResultError);
}

TEST_F(KelvaneDasSlotManagerTest, LosingTheStatusEndsTheActionWithANodeError) {
    const uint32_t serial = slots.RequestAction(KelvaneApi::eActionMemoryReset, 0, 0);
    ASSERT_NE(serial, 0u);
    // The status is taken away after the request, because a request made without it would be
    // refused at once.
    rig.das.mData.mStatusIsValid = false;
    // The host rig runs no interface client: the button waits until its second is up, and the
    // error found then is reported as the lost node.
    for (int i = 0; i < 100 && slots.GetState() != Manager::eStateFinalActionResult; ++i) rig.das.Update(false);
    EXPECT_EQ(static_cast<int>(slots.GetState()), Manager::eStateFinalActionResult);
    const Result r = poll(serial);
    EXPECT_EQ(r.code, 8u);
    EXPECT_EQ(r.result, KelvaneApi::eActionResultError);
}

TEST_F(KelvaneDasSlotManagerTest, AResetEventReturnsToIdleAndHoldsNothingBack) {
    ASSERT_NE(slots.RequestAction(KelvaneApi::eActionLifeReset, 0, 0), 0u);
    EXPECT_TRUE(rig.das.mData.mSlotActionIsActive);
    // The reset arrives as an event through the container here, not by a direct call to Reset, and
    // it comes before any update. The request alone has already raised the action flag.
    rig.das.SignalEvent(DAS_EVENT_ID_RESET, 0);
    EXPECT_EQ(slots.GetState(), Manager::eStateIdle);
    EXPECT_FALSE(rig.das.mData.mSlotActionIsActive);
    EXPECT_EQ(slots.GetCount(Manager::eCountActionRequestSerial), 0u);
}

// These functions are static and need no container. Token 1100 has no place in the cache and must
// not disturb the others, and the two halves of the part number, 0x12 and 0x5678, are kept apart.
TEST(KelvaneDasSlotCache, ProgramFieldsAreTakenFromWrittenFieldsOnly) {
    KelvaneMachineSlot slot;
    slot.mFieldVector = {{1060, 0, 4, 0},    {1537, 0, 4642, 0}, {1584, 0, 1, 0},  {1872, 0, 0x5678, 0},
                         {1873, 0, 0x12, 0}, {1874, 0, 33, 0},   {1100, 0, 9, 0}};
    KelvaneDasApi::SlotCache cache{};
    ASSERT_TRUE(Manager::UpdateRequestSlotCache(slot, cache));
    EXPECT_EQ(cache.ProgramSlot, 4);
    EXPECT_EQ(cache.ProcessID, 4642);
    EXPECT_TRUE(cache.Synergic);
    EXPECT_EQ(cache.ProgramPartNumberLow, 0x5678);
    EXPECT_EQ(cache.ProgramPartNumberHigh, 0x12);
    EXPECT_EQ(cache.ProgramPartRevision, 33);
    EXPECT_FALSE(Manager::SlotIsReadOnly(slot));

    // Unit 1023 turns every field into one that is read back, so none of the values counts as
    // written. The cache still holds the earlier values, and the zeros below show that it is
    // cleared first. The call succeeds even though it takes nothing.
    for (auto& field : slot.mFieldVector) field.Unit = 1023;
    ASSERT_TRUE(Manager::UpdateRequestSlotCache(slot, cache));
    EXPECT_EQ(cache.ProgramSlot, 0);
    EXPECT_EQ(cache.ProcessID, 0);
    EXPECT_FALSE(cache.Synergic);
    EXPECT_TRUE(Manager::SlotIsReadOnly(slot));
}

}  // namespace
}  // namespace Kelvane::test
