/*
 * Checks the host's flag bookkeeping on bare DasDataHost objects, then its action queue and
 * request entry point on a rig whose engine answers are scripted. The flag tests set bits and read
 * them back without any passes. Most queue tests settle the node, request actions, and then step
 * pass by pass to see what reaches the engine and which events and log lines follow. The lock, the
 * logs, the links and the event signal function are shared beyond a single host, so a test that
 * installs a signal function removes it at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DasHostRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"

using DasApi::DasDataHost;
using Kelvane::test::DasHostRig;

namespace {

TEST(DasDataHost, AForegroundEntryRefreshAbsorbsABackgroundOne) {
    DasDataHost host;
    host.SetRequest(DAS_HOST_TABLE_ENTRIES_BG);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    // STATUS is set in the same call to show that absorbing the background bit does not disturb
    // other requests.
    host.SetRequest(DAS_HOST_TABLE_ENTRIES | DAS_HOST_STATUS);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_TABLE_ENTRIES));
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    // A background request while a foreground one waits is absorbed at once.
    host.SetRequest(DAS_HOST_TABLE_ENTRIES_BG);
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES_BG));
    // Clearing takes away the named bit alone, so the STATUS request from before must still be
    // there.
    host.ClearRequest(DAS_HOST_TABLE_ENTRIES);
    EXPECT_TRUE(host.IsRequested(DAS_HOST_STATUS));
    EXPECT_FALSE(host.IsRequested(DAS_HOST_TABLE_ENTRIES));
}

TEST(DasDataHost, FlagChangesAreSkippedWhileTheLockIsHeld) {
    DasDataHost host;
    // The lock belongs to the class, not to this host, so it has to be released again before other
    // tests run.
    ASSERT_TRUE(DasDataHost::sMutex.Lock());
    host.SetStatus(DAS_HOST_STATUS_EXTERNAL_BUSY);
    host.SetActive(DAS_HOST_STATUS);
    ASSERT_TRUE(DasDataHost::sMutex.Unlock());
    // The flags are read after the unlock and are still clear: a change made while the lock is
    // held is lost, not applied later.
    EXPECT_FALSE(host.AnyLoaderIsBusy());
    EXPECT_FALSE(host.IsActive(DAS_HOST_STATUS));
}

// One host is used throughout and its flags add up, so the order of the steps matters: the display
// request set early is the one that the later hold covers.
TEST(DasDataHost, BusyTests) {
    DasDataHost host;
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetRequest(DAS_HOST_SCOPE_DATA);  // beyond the low 16 bits: not a waiting request
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetRequest(DAS_HOST_MENU_DISPLAY);
    EXPECT_TRUE(host.AnyHostActionIsBusy());
    host.SetDelayed(DAS_HOST_ALL_TABLES);  // any held bit holds them all
    EXPECT_FALSE(host.AnyHostActionIsBusy());
    host.SetActive(DAS_HOST_SCOPE_DATA);
    EXPECT_FALSE(host.AnyHostActionIsBusy());  // scope data is not a host action here
    // An active action counts as busy even though the hold is still on; the hold silences waiting
    // requests, not running work.
    host.SetActive(DAS_HOST_STATUS);
    EXPECT_TRUE(host.AnyHostActionIsBusy());

    EXPECT_FALSE(host.IsBusy());
    // The plain busy bit and the loader bits are asked about separately, so BUSY alone must not
    // look like a loader at work.
    host.SetStatus(DAS_HOST_STATUS_BUSY);
    EXPECT_TRUE(host.IsBusy());
    EXPECT_FALSE(host.AnyLoaderIsBusy());
    host.SetStatus(DAS_HOST_STATUS_FIRMWARE_BUSY);
    EXPECT_TRUE(host.AnyLoaderIsBusy());
}

// Clearing for a node resets its work but keeps the status interval.
TEST(DasDataHost, ClearKeepsTheInterval) {
    DasDataHost host;
    host.SetStatusInterval(250);
    host.SetRequest(DAS_HOST_CONFIGURATION);
    host.SetStatus(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_FORCE_STATUS);
    // The high byte of the id is the link and the low byte the node, so 0x0103 is node 3 on link
    // 1.
    host.Clear(0x0103);
    EXPECT_EQ(host.GetLinkSystemID(), 0x0103);
    EXPECT_EQ(host.GetStatusInterval(), 250);
    // The mask 0x3FFFF spans the low 18 bits, so the requests are checked together and not just
    // the configuration one.
    EXPECT_FALSE(host.IsRequested(0x3FFFF));
    EXPECT_TRUE(host.StatusIsSet(DAS_HOST_STATUS_INIT));
    EXPECT_FALSE(host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_FORCE_STATUS));
    EXPECT_EQ(host.GetActionQueueSize(), 0u);
    EXPECT_EQ(host.GetActiveStatus().ModeID, ADS_MODE_NONE);
    EXPECT_EQ(host.GetActiveStatus().PresetSequenceID, ADS_SEQUENCE_NONE);

    // A confirmed reset request clears the host on the next event.
    host.SetRequest(DAS_HOST_CONFIGURATION);
    // Clear took both the request and the reset bits away, so they are set anew. This time nothing
    // calls Clear directly; the event has to trigger it.
    host.SetStatus(DAS_HOST_STATUS_RESET_REQUEST | DAS_HOST_STATUS_RESET_CONFIRM);
    host.SignalEvent(DAS_EVENT_ID_TICK, 0);
    EXPECT_FALSE(host.IsRequested(DAS_HOST_CONFIGURATION));
    EXPECT_FALSE(host.StatusIsSet(DAS_HOST_STATUS_RESET_REQUEST));
    // The host keeps its id through this reset, so it still belongs to the same node.
    EXPECT_EQ(host.GetLinkSystemID(), 0x0103);
}

// Kept at file level because the signal function gets no context argument through which it could
// reach a test's local variables.
std::vector<std::pair<AN_LS_ID_T, uint8_t>> gSignals;

// The value is left out; the broadcast test compares the id and the event.
void recordSignal(AN_LS_ID_T id, uint8_t event, uint16_t) { gSignals.emplace_back(id, event); }

TEST(DasDataHost, BroadcastSignalsEveryEventAndLogsSome) {
    DasDataHost host;
    host.Clear(0x0103);
    SetDasEventSignalFunction(recordSignal);
    struct Case {
        const char* name;
        uint8_t event;
        uint16_t value;
        const char* line;  // null: none
    } cases[] = {
        {"tick", DAS_EVENT_ID_TICK, 1, nullptr},
        {"life counters", DAS_EVENT_ID_LIFE_COUNTER, 1, nullptr},
        {"status change", DAS_EVENT_ID_STATUS, 0x0105, "Status: 0x105"},
        {"status without bit 0", DAS_EVENT_ID_STATUS, 0x0104, nullptr},
        {"configuration", DAS_EVENT_ID_CONFIGURATION, 3, "Event: \"Configuration\" 8, 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signals and trace are both emptied before the broadcast, so the count of 1 and the text
        // below belong to this row.
        gSignals.clear();
        CxString log;
        DasApi::DasData::sInstance.GetLog(DAS_LOG_TRACE, log, true);
        host.Broadcast(c.event, c.value);
        // One signal is expected in every row, also where nothing is logged: logging is decided
        // apart from signalling.
        ASSERT_EQ(gSignals.size(), 1u);
        EXPECT_EQ(gSignals[0], std::make_pair(AN_LS_ID_T{0x0103}, c.event));
        DasApi::DasData::sInstance.GetLog(DAS_LOG_TRACE, log, true);
        std::string text(log.begin(), log.end());
        if (c.line == nullptr) {
            EXPECT_TRUE(text.empty()) << text;
        } else {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
    }
    // The function is shared by all hosts, so leaving it in place would make later tests record
    // here.
    SetDasEventSignalFunction(nullptr);
}

// ---- The queue and the request entry point, on a configured node with the engine played by the test.

DAS_ACTION_ARG_T singleAction(symbol16_t actionId) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
    argument.Data.Single.ActionID = actionId;
    return argument;
}

// Builds command 17, the same number that the scripted engine answer uses further down. Four
// payload bytes are sent, of which the table number is the first; the other three stay as the
// reset left them.
DAS_ACTION_ARG_T getGroup(uint8_t table) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
    argument.Data.Message.CommandFrame.Header = DAS_FRAME_HEADER_T{1, 0, 0, 17};
    argument.Data.Message.CommandFrame.Payload[0] = table;
    argument.Data.Message.CommandPaySize = 4;
    return argument;
}

TEST(DasDataHostQueue, HoldsFiveActionsInOrderAndRefusesTheSixth) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    std::vector<uint32_t> serials;
    for (int i = 0; i < 5; ++i) {
        // The record is built anew in each round because a successful request empties it.
        DAS_ACTION_ARG_T argument = singleAction(5382);
        uint32_t serial = 0;
        ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_SINGLE, &argument, &serial), DAS_RESULT_PENDING);
        // The caller's record is spent by the queue.
        EXPECT_EQ(argument.Type, DAS_ACT_DATA_NONE);
        EXPECT_NE(serial, 0u);
        serials.push_back(serial);
    }
    // A refused request leaves the serial at 0 and the queue at five entries, so the caller can
    // tell from either the result or the serial that nothing was queued.
    DAS_ACTION_ARG_T sixth = singleAction(5382);
    uint32_t serial = 0;
    EXPECT_EQ(rig.host().RequestAction(DAS_ACTION_SINGLE, &sixth, &serial), DAS_RESULT_ERROR_ALLOC);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(rig.host().GetActionQueueSize(), 5u);
    EXPECT_TRUE(rig.host().ActionIsQueued(DAS_ACTION_SINGLE));
    EXPECT_FALSE(rig.host().ActionIsQueued(DAS_ACTION_REFRESH));
    EXPECT_FALSE(rig.host().ActionIsQueued(18));
    EXPECT_TRUE(rig.host().ActionSerialIsQueued(serials[4]));
    // Zero means no serial, so it must not match even while the queue is full.
    EXPECT_FALSE(rig.host().ActionSerialIsQueued(0));

    // They go to the engine one at a time, in request order; nobody claims them, so the host
    // fetches each and logs it.
    rig.handed.clear();
    // An action takes two passes, one to be handed over and one to be judged, so five need ten and
    // twelve leave some room.
    rig.passes(12);
    std::vector<uint32_t> order;
    for (const auto& handed : rig.handed) {
        // Other actions, such as a status read, may go out in between; the filter keeps them out
        // of the order check.
        if (handed.action == DAS_ACTION_SINGLE) order.push_back(handed.serial);
    }
    EXPECT_EQ(order, serials);
    EXPECT_FALSE(rig.host().ActionSerialIsQueued(serials[4]));
    const std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("** Host Action Error: No view claimed \"Action\" action result \"Done\""),
              std::string::npos)
        << frames;
}

TEST(DasDataHostQueue, RequestsAreCheckedInOrder) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    DasDataHost& host = rig.host();

    // A new request with a serial already in the pointer is warned about and gets a fresh one.
    DAS_ACTION_ARG_T argument = singleAction(5382);
    // 77 stands for a leftover from an earlier request; reusing it could mix up two results.
    uint32_t serial = 77;
    EXPECT_EQ(host.RequestAction(DAS_ACTION_SINGLE, &argument, &serial), DAS_RESULT_PENDING);
    EXPECT_NE(serial, 77u);
    uint32_t none = 0;
    // A result can be asked for by serial alone, so a zero serial gives NONE and a log line.
    EXPECT_EQ(host.RequestAction(DAS_ACTION_RESULT, nullptr, &none), DAS_RESULT_NONE);
    std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("** ACTION REQUEST - Non-zero serial number!"), std::string::npos) << frames;
    EXPECT_NE(frames.find("** ACTION RESULT - Serial number is zero!"), std::string::npos) << frames;

    // Rows meant to fail for their action or argument keep both engine bits set, so the engine
    // state cannot be the cause. The rows with engine bits 0 or 1 then vary that state.
    struct Case {
        const char* name;
        DAS_ACTION_T action;
        uint8_t type;          // of the argument given; 255: none
        uint8_t tables;        // of a table list
        uint16_t engineFlags;  // the engine's online and present bits
        DAS_RESULT_T expected;
    } cases[] = {
        {"unknown action", 18, 255, 0, 3, DAS_RESULT_ERROR_ACTION},
        {"none", DAS_ACTION_NONE, 255, 0, 3, DAS_RESULT_DONE},
        {"refresh without argument", DAS_ACTION_REFRESH, 255, 0, 3, DAS_RESULT_ERROR_ARGUMENT},
        {"command with a single action", DAS_ACTION_COMMAND, DAS_ACT_DATA_SINGLE_ACTION, 0, 3,
         DAS_RESULT_ERROR_ARGUMENT},
        {"memory load with a memory record", DAS_ACTION_MEMORY_LOAD, DAS_ACT_DATA_MEMORY, 0, 3,
         DAS_RESULT_PENDING},
        {"offline", DAS_ACTION_STATUS, 255, 0, 0, DAS_RESULT_ERROR_OFFLINE},
        {"not present, needs the configuration", DAS_ACTION_STATUS, 255, 0, 1, DAS_RESULT_ERROR_QUERY},
        {"not present, a command", DAS_ACTION_COMMAND, DAS_ACT_DATA_MESSAGE, 0, 1, DAS_RESULT_PENDING},
        {"empty table list", DAS_ACTION_REFRESH, DAS_ACT_DATA_TABLE_LIST, 0, 3, DAS_RESULT_ERROR_ACTION_DATA},
        {"table list", DAS_ACTION_SUBMIT, DAS_ACT_DATA_TABLE_LIST, 1, 3, DAS_RESULT_PENDING},
    };
    // The flags are saved because the rows overwrite the two low bits; the rest of the word is
    // carried over and the whole is put back at the end.
    const uint16_t flags = rig.engine().Flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The abort empties the queue, so the size checked at the end of each row counts that
        // row's request alone.
        host.RequestAction(DAS_ACTION_ABORT, nullptr, nullptr);
        // Bit 0 is online and bit 1 is present: a row with 1 gives an engine that is online
        // without a present node.
        rig.engine().Flags = static_cast<uint16_t>((flags & ~3u) | c.engineFlags);
        DAS_ACTION_ARG_T given;
        // 255 marks a row without argument. The record is still reset, to type 0, but a null
        // pointer is passed in its place.
        ResetDasActionArgument(&given, c.type == 255 ? 0 : c.type);
        given.Data.TableList.TableCount = c.tables;
        uint32_t got = 0;
        EXPECT_EQ(host.RequestAction(c.action, c.type == 255 ? nullptr : &given, &got), c.expected);
        // A serial is handed out exactly when the request is pending, and the queue then holds one
        // entry; a refusal or an immediate result leaves both at 0.
        EXPECT_EQ(got != 0, c.expected == DAS_RESULT_PENDING);
        EXPECT_EQ(host.GetActionQueueSize(), c.expected == DAS_RESULT_PENDING ? 1u : 0u);
    }
    rig.engine().Flags = flags;
}

TEST(DasDataHostQueue, OnlineOnlyForTheLoopLinksNodes) {
    DasHostRig rig;
    // The own node (link 0): nothing to do.
    DAS_SERIAL_T serial = 0;
    // Opening returns the node's own index on success, and kDasIndex8None when the link opens
    // none.
    ASSERT_EQ(DasApi::DasData::sLinkVector[0].OpenLinkNode(4, serial), 4);
    DasDataHost& own = DasApi::DasData::sLinkVector[0].GetNode(4)->GetHost();
    // A waiting request is placed first to show that ONLINE on the own node neither drops it nor
    // adds the trace request.
    own.SetRequest(DAS_HOST_MENU_DISPLAY);
    EXPECT_EQ(own.RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_DONE);
    EXPECT_TRUE(own.IsRequested(DAS_HOST_MENU_DISPLAY));
    EXPECT_FALSE(own.IsRequested(DAS_HOST_TRACE_SET));
    // A link beyond the loop: the model opens none, so its nodes are never open.
    DasApi::DasData::sLinkVector.resize(3);
    EXPECT_EQ(DasApi::DasData::sLinkVector[2].OpenLinkNode(1, serial), kDasIndex8None);
    // As no node can be opened there, a bare host is given the id of link 2, node 1 to reach the
    // check.
    DasDataHost beyond;
    beyond.Clear(0x0201);
    EXPECT_EQ(beyond.RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr), DAS_RESULT_ERROR_NODE);
    // A node address beyond the loop link's nodes.
    ASSERT_EQ(DasApi::DasData::sLinkVector[1].OpenLinkNode(3, serial), 3);
    // The node did open, so the refusal comes from its address and not from a closed node.
    EXPECT_EQ(DasApi::DasData::sLinkVector[1].GetNode(3)->GetHost().RequestAction(DAS_ACTION_ONLINE, nullptr,
                                                                                  nullptr),
              DAS_RESULT_ERROR_NODE);
}

TEST(DasDataHostQueue, AbortEmptiesTheQueueAndTheRequests) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    for (int i = 0; i < 3; ++i) {
        DAS_ACTION_ARG_T argument = singleAction(5382);
        uint32_t serial = 0;
        ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_SINGLE, &argument, &serial), DAS_RESULT_PENDING);
    }
    // Flag requests are added beside the queued actions, because an abort has to drop both kinds
    // of work.
    rig.host().SetRequest(DAS_HOST_MENU_DISPLAY | DAS_HOST_ALL_TABLES);
    rig.events.clear();
    // An abort needs neither an argument nor a serial, so both pointers may be null.
    EXPECT_EQ(rig.host().RequestAction(DAS_ACTION_ABORT, nullptr, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(rig.host().GetActionQueueSize(), 0u);
    EXPECT_FALSE(rig.host().IsRequested(0x3FFFF));
    // Three actions are dropped, yet there is one event, and it names the abort itself.
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_ACTION);
    EXPECT_EQ(rig.events[0].value, DAS_ACTION_ABORT);
    rig.handed.clear();
    rig.passes(3);
    // Passes after the abort may still hand over other work; what must not appear is a dropped
    // SINGLE.
    for (const auto& handed : rig.handed) EXPECT_NE(handed.action, DAS_ACTION_SINGLE);
}

// A component's COMMAND result: claimed during the ACTION event by its serial, or, when nobody does,
// fetched and logged by the host; either way the next queued action starts on the following pass.
TEST(DasDataHostQueue, ComponentResultsAreClaimedOrFetched) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    // The signal function below is a lambda without captures, so what it shares with the test has
    // to be static.
    static DasHostRig* sRig = &rig;
    static uint32_t sClaimSerial = 0;
    static DAS_RESULT_T sClaimed = 0;
    static DAS_ACTION_ARG_T sResponse;
    // This takes the place of the rig's own recording, so it adds to rig.events itself, with 0 for
    // the requested flags.
    SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
        sRig->events.push_back({id, event, value, 0});
        // The claim is made inside the event, while the result is still held. During the first
        // action's event the serial does not match, so that result is left for the host to fetch.
        if (event == DAS_EVENT_ID_ACTION && sRig->host().ActionSerialIsActive(sClaimSerial)) {
            sClaimed = sRig->host().RequestAction(DAS_ACTION_RESULT, &sResponse, &sClaimSerial);
        }
    });
    DAS_ACTION_ARG_T first = getGroup(0), second = getGroup(2);
    uint32_t unclaimed = 0;
    ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_COMMAND, &first, &unclaimed), DAS_RESULT_PENDING);
    ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_COMMAND, &second, &sClaimSerial), DAS_RESULT_PENDING);
    // A successful claim sets sClaimSerial back to 0, so the number is copied for the later
    // comparison.
    const uint32_t claimedSerial = sClaimSerial;
    // Both commands get the same four-byte answer, so the two runs differ in nothing but the
    // claim.
    rig.answer = [&rig](const Kelvane::test::HandedAction&) { rig.finishCommand({1, 2, 3, 4}, 17); };
    rig.handed.clear();
    rig.pass();  // the first goes to the engine
    ASSERT_EQ(rig.handed.size(), 1u);
    EXPECT_EQ(rig.handed[0].serial, unclaimed);
    rig.pass();  // its result is fetched unclaimed, the second goes out on the next pass
    EXPECT_EQ(rig.handed.size(), 1u);
    std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("** Host Action Error: No view claimed \"Command\" action result \"Done\""),
              std::string::npos)
        << frames;
    rig.pass();
    ASSERT_EQ(rig.handed.size(), 2u);
    EXPECT_EQ(rig.handed[1].serial, claimedSerial);
    rig.pass();
    // Nothing calls for the result here; it was fetched by the signal function during the pass
    // just made.
    EXPECT_EQ(sClaimed, DAS_RESULT_DATA);
    EXPECT_EQ(sClaimSerial, 0u);
    EXPECT_EQ(sResponse.Data.Message.ResponsePaySize, 4);
    EXPECT_EQ(sResponse.Data.Message.ResponseFrame.Payload[3], 4);
    frames = rig.takeLog(DAS_LOG_FRAME);
    // The earlier message was taken out of the log with the first result, so a match here could
    // only come from the claimed one.
    EXPECT_EQ(frames.find("No view claimed"), std::string::npos) << frames;
    // The function reaches the rig through sRig, so it is removed before the rig goes out of
    // scope.
    SetDasEventSignalFunction(nullptr);
}

// A hold of 100 ms counts at most 65 ms of each pass.
TEST(DasDataHostQueue, AHoldCountsAtMost65MillisecondsAPass) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.host().SetStatusInterval(60000);  // no status read in between
    rig.host().DelayTableRefresh(100);
    // The request is made during the hold and is not a table read, yet it has to wait as well.
    rig.host().SetRequest(DAS_HOST_MENU_DISPLAY);
    rig.pass(500);  // 65 counted: 35 left
    rig.pass(500);  // 0 left
    // 1000 ms have gone by, ten times the hold, and it is still on: 100 - 65 leaves 35, the second
    // pass takes that to 0, and the end is noticed one pass later.
    EXPECT_FALSE(rig.host().IsActive(DAS_HOST_MENU_DISPLAY));
    EXPECT_TRUE(rig.host().IsDelayed(DAS_HOST_MENU_DISPLAY));
    rig.pass(1);  // found at 0: the hold ends and the display read is queued
    EXPECT_FALSE(rig.host().IsDelayed(0x3FFFF));
    EXPECT_TRUE(rig.host().IsActive(DAS_HOST_MENU_DISPLAY));
}

}  // namespace
