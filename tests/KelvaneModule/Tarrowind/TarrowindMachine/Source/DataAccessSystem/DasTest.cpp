// The DAS message exchange: which requests a node's record accepts, and, with the module joined to
// the in-process simulated machine on the fake clock, how commands travel to the power source,
// are timed, retried, matched and given up.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"

using DasApi::DasData;

namespace {

// ---- Requests on a record alone ------------------------------------------------------------------

struct Record {
    // Builds a record without a network. The update with 0 ms elapsed takes it out of reset, and
    // the flags are written after it so that the pass cannot change the state a test asks for.
    explicit Record(uint16_t flags) {
        InitializeMainSystemDasData(&r);
        r.LinkSystemID = 0x0100;
        UpdateMainSystemDasNode(&r, 0);  // out of reset
        r.Flags = flags;
    }
    DAS_MAIN_SYSTEM_T r;
};

// The reset comes first because it sets the argument's type and clears the rest; fill then changes
// single fields. An empty function must be skipped, since calling one throws.
DAS_ACTION_ARG_T argumentOf(uint8_t type, const std::function<void(DAS_ACTION_ARG_T&)>& fill = {}) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, type);
    if (fill) fill(argument);
    return argument;
}

// Each case breaks one rule, and the order shows where two are broken: a busy record asked to
// SUBMIT 0 tables answers 19 for the argument, not 20 for busy. Table counts run from 1 to 254 and
// storage counts from 1 to 1024, with the values just outside refused. Action 7332 is accepted for
// a node that is online but not present, while 7331 is not.
TEST(DasRequest, WorkActionsAreCheckedInOrder) {
    const uint16_t ready = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    auto tables = [](uint8_t count) {
        return argumentOf(DAS_ACT_DATA_TABLE_LIST,
                          [count](DAS_ACTION_ARG_T& a) { a.Data.TableList.TableCount = count; });
    };
    auto storage = [](uint32_t count) {
        return argumentOf(DAS_ACT_DATA_STORAGE_DATA,
                          [count](DAS_ACTION_ARG_T& a) { a.Data.Storage.Count = count; });
    };
    auto single = [](uint16_t actionId) {
        return argumentOf(DAS_ACT_DATA_SINGLE_ACTION,
                          [actionId](DAS_ACTION_ARG_T& a) { a.Data.Single.ActionID = actionId; });
    };
    struct Case {
        const char* name;
        uint16_t flags;
        // The action already placed in the record before the request; 0 means it is idle.
        DAS_ACTION_T busyWith;
        DAS_ACTION_T action;
        // nullopt is passed on as a null pointer, which differs from an argument of the wrong
        // type, although both can be refused with 63.
        std::optional<DAS_ACTION_ARG_T> argument;
        DAS_RESULT_T expected;
    } cases[] = {
        {"action 18", ready, 0, 18, std::nullopt, 18},
        {"busy", ready, DAS_ACTION_STATUS, DAS_ACTION_CONFIG, std::nullopt, 20},
        {"offline", DAS_FLAG_PRESENT, 0, DAS_ACTION_STATUS, std::nullopt, 10},
        {"not present", DAS_FLAG_ONLINE, 0, DAS_ACTION_COMMAND, argumentOf(DAS_ACT_DATA_MESSAGE), 13},
        {"service button while not present", DAS_FLAG_ONLINE, 0, DAS_ACTION_SINGLE, single(7332), 2},
        {"other single while not present", DAS_FLAG_ONLINE, 0, DAS_ACTION_SINGLE, single(7331), 13},
        {"no tables", ready, 0, DAS_ACTION_SUBMIT, tables(0), 19},
        {"255 tables", ready, 0, DAS_ACTION_REFRESH, tables(255), 19},
        {"254 tables", ready, 0, DAS_ACTION_REFRESH, tables(254), 2},
        {"storage of 1025", ready, 0, DAS_ACTION_STORAGE_READ, storage(1025), 19},
        {"storage of 0", ready, 0, DAS_ACTION_STORAGE_WRITE, storage(0), 19},
        {"storage of 1024", ready, 0, DAS_ACTION_STORAGE_WRITE, storage(1024), 2},
        {"wrong argument type", ready, 0, DAS_ACTION_COMMAND, single(5382), 63},
        {"no argument", ready, 0, DAS_ACTION_MEMORY_LOAD, std::nullopt, 63},
        {"argument checked before busy", ready, DAS_ACTION_STATUS, DAS_ACTION_SUBMIT, tables(0), 19},
        {"information the node does not have", ready, 0, DAS_ACTION_SET_INFORMATION,
         argumentOf(DAS_ACT_DATA_INFORMATION), 19},
        {"accepted", ready, 0, DAS_ACTION_PROGRAM_SAVE, single(5394), 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record per case, so a result or action kept from one case cannot influence the
        // next.
        Record record(c.flags);
        record.r.Action = c.busyWith;
        DAS_ACTION_ARG_T* argument = c.argument ? &*c.argument : nullptr;
        EXPECT_EQ(RequestMainSystemDasAction(&record.r, c.action, argument), c.expected);
        // A refusal is kept as the result when there was none; an accepted action is pending.
        EXPECT_EQ(record.r.Result, c.expected);
        if (c.expected == DAS_RESULT_PENDING) {
            // An accepted request stores the action twice, in the record and in the copied
            // argument, and the two must agree.
            EXPECT_EQ(record.r.Action, c.action);
            EXPECT_EQ(record.r.ActionArg.Action, c.action);
        } else {
            // A refused request must not disturb the action the record is working on.
            EXPECT_EQ(record.r.Action, c.busyWith);
        }
    }
    // A null record has no place to keep a result, so the error comes back as the return value
    // alone.
    EXPECT_EQ(RequestMainSystemDasAction(nullptr, DAS_ACTION_STATUS, nullptr), DAS_RESULT_ERROR_NODE);

    // A refusal leaves a finished action's result as it is.
    Record done(ready);
    done.r.Result = DAS_RESULT_DONE;
    EXPECT_EQ(RequestMainSystemDasAction(&done.r, DAS_ACTION_SUBMIT, nullptr), DAS_RESULT_ERROR_ARGUMENT);
    EXPECT_EQ(done.r.Result, DAS_RESULT_DONE);
}

TEST(DasRequest, ConfigAndStatusClearTheStatusProgressBits) {
    // 0x00C0 are the progress bits that the request clears. 0x0100 is set as well to show that the
    // other flags survive.
    Record record(DAS_FLAG_ONLINE | DAS_FLAG_PRESENT | 0x00C0 | 0x0100);
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_STATUS, nullptr), DAS_RESULT_PENDING);
    EXPECT_EQ(record.r.Flags, DAS_FLAG_ONLINE | DAS_FLAG_PRESENT | 0x0100);
}

TEST(DasRequest, ControlActions) {
    const uint16_t ready = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    Record record(ready);
    record.r.Action = DAS_ACTION_SINGLE;
    // Asking for the result of a running action returns its state and changes nothing, so it can
    // be polled.
    for (DAS_RESULT_T running : {DAS_RESULT_PENDING, DAS_RESULT_PROCESSING}) {
        SCOPED_TRACE(running);
        record.r.Result = running;
        EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_RESULT, nullptr), running);
        EXPECT_EQ(record.r.Action, DAS_ACTION_SINGLE);
    }
    // The return value says that the abort itself was done; the aborted action's own result
    // becomes ERROR_ABORT. A second abort finds a finished action and changes nothing.
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_ABORT, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record.r.Result, DAS_RESULT_ERROR_ABORT);
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_ABORT, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record.r.Result, DAS_RESULT_ERROR_ABORT);
    // The fetch hands the result out once and then clears both result and action, which is what
    // frees the record for the next request.
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_RESULT, nullptr), DAS_RESULT_ERROR_ABORT);
    EXPECT_EQ(record.r.Result, DAS_RESULT_NONE);
    EXPECT_EQ(record.r.Action, DAS_ACTION_NONE);

    // DATA fetched without an argument is DONE.
    record.r.Action = DAS_ACTION_COMMAND;
    record.r.Result = DAS_RESULT_DATA;
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_RESULT, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record.r.Action, DAS_ACTION_NONE);
    // Unlike a refused work action, this refusal is not kept as the record's result, which stays
    // NONE.
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_NONE, nullptr), DAS_RESULT_ERROR_ACTION);
    EXPECT_EQ(record.r.Result, DAS_RESULT_NONE);

    // The 7 makes the change visible: going offline sets the count to 65535.
    record.r.LastEventCount = 7;
    EXPECT_EQ(RequestMainSystemDasAction(&record.r, DAS_ACTION_OFFLINE, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record.r.Flags, 0);
    // The node is not idle after OFFLINE but waits to restart, which is why its status below reads
    // as reset.
    EXPECT_EQ(record.r.State, MAIN_SYSTEM_DAS_STATE_RESTART);
    EXPECT_EQ(record.r.LastEventCount, 65535);
    // The 99 must be overwritten, so a caller gets a defined action even for a null record.
    DAS_ACTION_T action = 99;
    EXPECT_EQ(GetMainSystemDasStatus(&record.r, &action), DAS_RESULT_ERROR_RESET);
    EXPECT_EQ(GetMainSystemDasStatus(nullptr, &action), DAS_RESULT_ERROR_RESET);
    EXPECT_EQ(action, ADS_ACT_NONE);
}

TEST(DasRequest, OnlineResetsAnOfflineNodeAndDropsItsStatusData) {
    // The record and its data node exist only once a link and the node on it are opened, so these
    // steps come before the lookups. OpenExternalLink returns the number of the link it opened.
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0100, serial));
    DasApi::DasDataNode* node = DasData::sInstance.GetSystemNode(1, 0);
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    // The lowest ten bits are set, so that the check below can tell which of them ONLINE drops.
    node->SetNodeValidFlags(0x3FF);
    record->ResponseCount = 12;
    record->LastEventCount = 9;
    MainNetworkData[1].Route = AN_ROUTE_CLIENT_LOOP;
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr), DAS_RESULT_DONE);
    // The high-speed flag comes from the link's route: the loop client sets it, and route 3
    // further down does not.
    EXPECT_EQ(record->Flags, DAS_FLAG_ONLINE | DAS_FLAG_HIGH_SPEED);
    EXPECT_EQ(record->ResponseCount, 0u);
    EXPECT_EQ(record->LastEventCount, 0);
    EXPECT_EQ(record->State, MAIN_SYSTEM_DAS_STATE_IDLE);
    // ONLINE starts a pause of 250 ms, which has to run out before the first command goes out.
    EXPECT_EQ(record->Timer1ms, 250);
    // 0x3FF without 0x3DC leaves 0x023: the status data must be read again, while the other three
    // bits stay valid.
    EXPECT_EQ(node->GetNodeValidFlags(), 0x3FFu & ~0x3DCu);

    // Online again: no reset, the route read again.
    record->ResponseCount = 3;
    MainNetworkData[1].Route = 3;
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record->Flags, DAS_FLAG_ONLINE);
    // The node was already online, so its counter is kept; a reset here would lose it.
    EXPECT_EQ(record->ResponseCount, 3u);
    // MainNetworkData is global, so the route is put back for the tests that follow.
    MainNetworkData[1].Route = AN_ROUTE_NONE;
}

// A record waiting for an answer that does not come, on node 0 of the loop link: the pause before
// each resend, and what is counted, by route speed and presence.
TEST(DasExchange, RetryPausesAndCounters) {
    struct Case {
        const char* name;
        // Must be set before the record is built, because the presence rule reads it during the
        // update.
        uint8_t nodeCount;  // of link 1; 1 leaves the online node not present
        bool highSpeed;
        std::vector<uint16_t> pauses;  // after time-outs 1 to 5
        uint16_t finalPause;           // after the sixth
        // With the node present, the first five time-outs count as retries and the sixth as the
        // one time-out of the command. A node that is not present has neither counted.
        uint32_t retries;
        uint32_t timeouts;
    } cases[] = {
        {"high speed", 4, true, {0, 0, 0, 0, 0}, 0, 5, 1},
        {"low speed", 4, false, {50, 100, 150, 200, 250}, 0, 5, 1},
        {"not present", 1, true, {50, 50, 50, 50, 50}, 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainNetworkData[1].SystemNodeCount = c.nodeCount;
        Record record(DAS_FLAG_ONLINE | (c.highSpeed ? DAS_FLAG_HIGH_SPEED : 0));
        // The 9 tells two cases apart: a node that becomes present starts again from 0 and ends at
        // 5, and one that does not keeps the 9.
        record.r.RetryCount = 9;                // restarts when the node becomes present
        UpdateMainSystemDasNode(&record.r, 0);  // the presence rule
        EXPECT_EQ((record.r.Flags & DAS_FLAG_PRESENT) != 0, c.nodeCount > 1);
        // Runs six times, once for each of the five pauses and once for the final one.
        for (size_t timeout = 0; timeout <= c.pauses.size(); timeout++) {
            // The waiting state is set by hand with 1 ms left, and the update below passes 5 ms,
            // so each round is exactly one time-out without anything being sent.
            record.r.State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
            record.r.Timer1ms = 1;
            UpdateMainSystemDasNode(&record.r, 5);
            EXPECT_EQ(record.r.State, MAIN_SYSTEM_DAS_STATE_IDLE);
            // At low speed the pause grows by 50 ms with each time-out, from 50 to 250. At high
            // speed there is none. A node that is not present gets a steady 50 ms and then 500 ms
            // after the sixth.
            EXPECT_EQ(record.r.Timer1ms, timeout < c.pauses.size() ? c.pauses[timeout] : c.finalPause)
                << timeout;
        }
        // The sixth time-out ends the series, so the next command starts with its full number of
        // tries.
        EXPECT_EQ(record.r.Retries, 0);
        EXPECT_EQ(record.r.RetryCount, c.nodeCount > 1 ? c.retries : 9u);
        EXPECT_EQ(record.r.TimeoutCount, c.timeouts);
    }
    // Sets the shared node count back to 0, as later tests read the same link.
    MainNetworkData[1].SystemNodeCount = 0;
}

TEST(DasRequest, ErrorCodesOfResponses) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        // Counts the payload alone, without the four header bytes, so the full eight-byte frame
        // has size 4.
        uint16_t size;
        // In a valid error response 0x40 is set in byte 0 and the command in byte 3 is 0; the code
        // is then the second payload byte, 8 here. Frames that break one of these rules, or are
        // too short, give 0, which means no error.
        uint8_t code;
    } cases[] = {
        {"error response", {0x41, 0, 1, 0, 32, 8, 0, 0}, 4, 8},
        {"short", {0x41, 0, 1, 0, 32, 8, 0, 0}, 3, 0},
        {"not a response", {0x01, 0, 1, 0, 32, 8, 0, 0}, 4, 0},
        {"another command", {0x41, 0, 1, 32, 32, 8, 0, 0}, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetMainSystemDasErrorCode(c.frame.data(), c.size), c.code);
    }
    EXPECT_EQ(GetMainSystemDasErrorCode(nullptr, 4), 0);
}

// ---- On the simulated machine --------------------------------------------------------------------

struct LoggedFrame {
    uint64_t at1us;
    uint8_t link;
    std::vector<uint8_t> frame;  // empty: a time-out
    uint16_t timeout;            // of the node the frame went to
    // Decided by address: the frame lies in the scratch message of the record it is sent to.
    bool fromEngine;             // built in a node's record (not another frame of the system layer)
};
std::vector<LoggedFrame> gLogged;
// Points into the current rig, so it is valid only between join and TearDown.
Kelvane::test::FakeNodeClock* gClock = nullptr;

// Stores a copy of the frame, since the record reuses its scratch message for the next send. The
// size passed in leaves out the header, hence the 4 added to it. The time-out is taken at the same
// moment because it can differ from one send to the next.
void logFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    LoggedFrame logged{gClock->elapsed1us(), link, {}, 0, false};
    if (frame != nullptr) {
        logged.frame.assign(frame, frame + 4 + size);
        if (DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(link, frame[2]))) {
            logged.timeout = record->Timeout;
            logged.fromEngine = frame == reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame);
        }
    }
    gLogged.push_back(logged);
}

// The module joined to the machine, whose master counts `nodes` addresses and whose node 0 answers
// data-access commands; link 1 open over the loop with the nodes' records.
class DasOnTheMachine : public ::testing::Test {
  protected:
    static Kelvane::test::MachineSimulator::Options machine(uint8_t nodes) {
        Kelvane::test::MachineSimulator::Options options;
        // The router and the master send status every 250 ms, well inside the 5 seconds that join
        // waits for it.
        options.router.statusPeriod1us = 250000;
        options.master.enabled = true;
        options.master.idCount = nodes;
        options.master.statusPeriod1us = 250000;
        options.powerSource.enabled = true;
        return options;
    }

    // Brings up a new rig, waits for the link and its status, then opens each node's record and
    // takes it online. The ASSERT macros leave only this function when they fail; the calling test
    // goes on.
    void join(uint8_t nodes, std::initializer_list<AD_ADDRESS_T> addresses) {
        rig.emplace(true, machine(nodes));
        gClock = &rig->clock;
        gLogged.clear();
        SetMainSystemDasAutoConnect(1);
        // The node count has to be there before nodes go online, because a record is present only
        // if the link counts its address.
        ASSERT_TRUE(rig->run(5000, [&] {
            return DasData::sInstance.ExternalLinkIsOpen(1, 0) &&
                   MainNetworkData[1].SystemNodeCount == nodes && MainNetworkData[1].Status1ms != 0;
        }));
        for (AD_ADDRESS_T address : addresses) {
            DAS_SERIAL_T serial = 0;
            ASSERT_TRUE(DasData::sInstance.OpenSystemNode(MakeDasLinkSystemId(1, address), serial));
            // The exchange is driven directly: a host that belongs to no node stays out of it.
            DasData::sInstance.GetSystemNode(1, address)->GetHost().Clear(kDasLinkSystemIdNone);
            ASSERT_TRUE(online(address));
        }
        // Installed last, so gLogged starts without the frames of the joining phase.
        SetMainSystemDasLogFunction(logFrame);
    }

    void TearDown() override {
        // The log function uses gClock without a check, so it has to be removed before the pointer
        // is cleared. The rig is a member and is destroyed later still.
        SetMainSystemDasLogFunction(nullptr);
        gClock = nullptr;
    }

    bool online(AD_ADDRESS_T address) {
        DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(1, address));
        if (record == nullptr) return false;
        RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr);
        // Waiting for the timer as well lets the 250 ms pause after ONLINE run out. Otherwise it
        // would delay the first command and shift the times the tests measure.
        return rig->run(1000,
                        [&] { return (record->Flags & DAS_FLAG_PRESENT) != 0 && record->Timer1ms == 0; });
    }

    // Runs until the action's result is final; false when it is not within `milliseconds`.
    bool finish(DAS_MAIN_SYSTEM_T* record, uint32_t milliseconds) {
        return rig->run(milliseconds, [&] {
            return record->Result != DAS_RESULT_PENDING && record->Result != DAS_RESULT_PROCESSING;
        });
    }

    // The DAS commands sent on link 1 (not time-outs), with their times and node time-outs.
    std::vector<LoggedFrame> commandsSent() const {
        std::vector<LoggedFrame> out;
        for (const LoggedFrame& logged : gLogged) {
            // Time-outs are left out without a test of their own, since a null frame is logged
            // with fromEngine false.
            if (logged.fromEngine) {
                out.push_back(logged);
            }
        }
        return out;
    }
    size_t timeOuts() const {
        size_t count = 0;
        for (const LoggedFrame& logged : gLogged) count += logged.frame.empty() ? 1 : 0;
        return count;
    }

    // Built in join and not with the fixture, because the number of nodes differs from test to
    // test.
    std::optional<Kelvane::test::NodeRig> rig;
};

// The first byte of the list is the command number and the rest is its payload, so the list must
// not be empty. The source is the module's address at the time of the call, which means the
// network must be joined before.
DAS_ACTION_ARG_T commandTo(AD_ADDRESS_T node, std::vector<uint8_t> command) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
    argument.Data.Message.CommandFrame.Header =
        DAS_FRAME_HEADER_T{0, MainNetworkData[1].SystemNodeID, node, command[0]};
    argument.Data.Message.CommandPaySize = static_cast<uint16_t>(command.size() - 1);
    memcpy(argument.Data.Message.CommandFrame.Payload, command.data() + 1, command.size() - 1);
    return argument;
}

const std::vector<uint8_t> kGetGroup = {17, 0, 0, 0, 0};  // table 0, field 0, entry 0

TEST_F(DasOnTheMachine, AGroupIsReadFromThePowerSource) {
    join(2, {0});
    auto& powerSource = rig->machine().powerSource();
    // Table 0 has three fields. Fields 0 and 2 are given values below, and field 1 is left out to
    // show that it is read as 0.
    powerSource.fieldCounts = {{0, 3}};
    powerSource.values[powerSource.key(0, 0, 0)] = 0x1005;
    powerSource.values[powerSource.key(0, 0, 2)] = 7;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    DAS_ACTION_ARG_T argument = commandTo(0, kGetGroup);
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
    ASSERT_TRUE(finish(record, 1000));
    EXPECT_EQ(record->Result, DAS_RESULT_DATA);
    EXPECT_EQ(record->ResponseCount, 1u);
    EXPECT_EQ(commandsSent().size(), 1u);

    DAS_ACTION_ARG_T response;
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, &response), DAS_RESULT_DATA);
    // Three fields of two bytes each.
    ASSERT_EQ(response.Data.Message.ResponsePaySize, 6);
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(&response.Data.Message.ResponseFrame);
    // Source 0, the module's address 1 and command 17, then the values low byte first: 0x1005 as
    // 05 10, 0 for the field without a value, and 7 as 07 00.
    EXPECT_EQ(std::vector<uint8_t>(frame + 1, frame + 10),
              (std::vector<uint8_t>{0, 1, 17, 0x05, 0x10, 0, 0, 7, 0}));
    // An answer repeats the tag of its command with 0x40 added; that is how the record recognises
    // it.
    EXPECT_EQ(frame[0], 0x40 | record->Header.Type);
}

// SINGLE actions on the power source, with the access mode they open and close, judged by what
// the node answers.
TEST_F(DasOnTheMachine, SingleActionsOnThePowerSource) {
    join(2, {0});
    auto& powerSource = rig->machine().powerSource();
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    struct Case {
        const char* name;
        // With 448 the action goes out alone. Another mode is opened before the action and closed
        // after it, which makes three commands.
        uint16_t access;
        uint16_t actionId;
        uint8_t scriptedResult;  // for the action itself
        uint8_t errorCode;       // for every command
        // A refusal by the node is reported as 65 plus its code: 25 gives 90 and 8 gives 73.
        DAS_RESULT_T result;
        // When the action itself is refused the mode is still closed, so it stays at 3. When
        // opening the mode is refused, neither the action nor the closing follows, which leaves 1.
        size_t commands;
    } cases[] = {
        {"set symbol", 448, 5382, 0, 0, DAS_RESULT_DONE, 1},
        {"reset stored faults in information mode", 452, 5380, 0, 0, DAS_RESULT_DONE, 3},
        {"an action the node refuses", 452, 5380, 25, 0, 65 + 25, 3},
        {"every command refused for its access mode", 456, 5382, 0, 8, 73, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the whole map drops the result scripted for the case before.
        powerSource.actionResults = {{c.actionId, c.scriptedResult}};
        powerSource.errorCode = c.errorCode;
        gLogged.clear();
        DAS_ACTION_ARG_T argument;
        ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
        argument.Data.Single.AccessID = c.access;
        argument.Data.Single.ActionID = c.actionId;
        ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_SINGLE, &argument), DAS_RESULT_PENDING);
        ASSERT_TRUE(finish(record, 1000));
        EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), c.result);
        EXPECT_EQ(commandsSent().size(), c.commands);
        // The node must be left in mode 448 in each case, also after a refusal.
        EXPECT_EQ(powerSource.accessMode, 448);  // closed again, or never opened
    }
}

TEST_F(DasOnTheMachine, ASilentNodeIsAskedSixTimesThenTakenOffline) {
    join(2, {0});
    rig->machine().powerSource().silent = true;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    DAS_ACTION_ARG_T argument = commandTo(0, kGetGroup);
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
    ASSERT_TRUE(finish(record, 3000));
    const uint64_t endedAt1us = rig->clock.elapsed1us();
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_TIMEOUT);
    // Giving up does more than end the action: the node is taken offline as well.
    EXPECT_EQ(record->Flags & DAS_FLAG_ONLINE, 0);

    const std::vector<LoggedFrame> sent = commandsSent();
    ASSERT_EQ(sent.size(), 6u);
    const uint64_t first = sent[0].at1us;
    // In milliseconds. The first two tries wait 75 ms each and the later ones 500 ms: 75 + 75 =
    // 150, then 650, 1150 and 1650. The last wait ends at 2150, which is checked below.
    const uint64_t expected[] = {0, 75, 150, 650, 1150, 1650};
    for (size_t i = 0; i < sent.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(static_cast<double>(sent[i].at1us - first) / 1000, expected[i], 1.0);
        EXPECT_EQ(sent[i].frame[3], 17);
        // A new tag on each send keeps a late answer to an earlier try from being taken for the
        // current one.
        if (i > 0) {
            EXPECT_NE(sent[i].frame[0], sent[i - 1].frame[0]);  // every send a new tag
        }
    }
    EXPECT_NEAR(static_cast<double>(endedAt1us - first) / 1000, 2150, 1.0);
    EXPECT_EQ(timeOuts(), 6u);
    // Every send reached the machine.
    size_t atMachine = 0;
    // Picks out the group command by its number and its size of 8, four header and four payload
    // bytes, because the machine also records other frames.
    for (const auto& frame : rig->machine().systemFrames())
        atMachine += frame.size() == 8 && frame[3] == 17 ? 1 : 0;
    EXPECT_EQ(atMachine, 6u);

    // Fetched, then refused while the node is offline.
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_ERROR_OFFLINE);
}

TEST_F(DasOnTheMachine, TheResponseTimeOutFollowsTheCommand) {
    join(6, {0, 5});
    // Without answers the commands are repeated until the tries are used up, so the time-outs of
    // later sends can be seen.
    rig->machine().powerSource().silent = true;
    struct Case {
        const char* name;
        AD_ADDRESS_T node;
        std::vector<uint8_t> command;
        // Reading a field from node 0 starts with two short waits of 75 ms before the 500 ms; node
        // 5 gets 500 ms from the first send. For command 32 the wait depends on the action inside:
        // bytes 12 15 are 0x1512 = 5394 and get 10000 ms, while 06 15 are 0x1506 = 5382 and get
        // 5000 ms.
        std::vector<uint16_t> timeouts;  // of the first sends
    } cases[] = {
        {"get field from node 0", 0, {16, 0, 0, 0, 0}, {75, 75, 500, 500, 500, 500}},
        {"get field from node 5", 5, {16, 0, 0, 0, 0}, {500, 500, 500, 500, 500, 500}},
        {"set field", 0, {18, 0, 0, 0, 0, 1, 0}, {5000}},
        {"save program", 0, {32, 0x12, 0x15, 0, 0, 0, 0, 0, 0}, {10000}},
        {"another action", 0, {32, 0x06, 0x15, 0, 0, 0, 0, 0, 0}, {5000}},
        {"erase storage", 0, {35, 0x23, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {20000}},
        {"storage size", 0, {35, 0x20, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {500}},
        {"read storage", 0, {35, 0x21, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {10000}},
        {"file access", 0, {38, 0}, {11000}},
        {"boot loader", 0, {37}, {30000}},
        {"trace", 0, {33, 0, 0, 0, 0, 0, 0}, {500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AN_LS_ID_T id = MakeDasLinkSystemId(1, c.node);
        DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(id);
        // Each round ends by taking its node offline, so the node has to be brought online again
        // first.
        ASSERT_TRUE(online(c.node));
        gLogged.clear();
        DAS_ACTION_ARG_T argument = commandTo(c.node, c.command);
        ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
        // Waits for the sends to be checked, not for the end of the action, which could take
        // minutes with a wait of 30000 ms per try. The longest case, node 5, has its sixth send
        // after 2500 ms.
        ASSERT_TRUE(rig->run(3000, [&] { return commandsSent().size() >= c.timeouts.size(); }));
        const std::vector<LoggedFrame> sent = commandsSent();
        for (size_t i = 0; i < c.timeouts.size(); i++) EXPECT_EQ(sent[i].timeout, c.timeouts[i]) << i;
        // Drops the action that is still running; going online again then starts from a clean
        // record.
        RequestMainSystemDasAction(record, DAS_ACTION_OFFLINE, nullptr);
    }
}

TEST_F(DasOnTheMachine, AnswersThatDoNotFitAreNotMatched) {
    join(4, {0});
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    auto& powerSource = rig->machine().powerSource();
    struct Case {
        const char* name;
        std::function<void()> script;
    } cases[] = {
        {"from another source", [&] { powerSource.source = 2; }},
        {"tag 0", [&] { powerSource.tagZero = true; }},
        {"another tag", [&] { powerSource.tagOffset = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new role drops the script of the case before, but it has to be enabled again to take
        // part at all.
        powerSource = Kelvane::test::PowerSourceRole{};
        powerSource.enabled = true;
        c.script();
        // The time-out at the end of the case before took the node offline.
        ASSERT_TRUE(online(0));
        DAS_ACTION_ARG_T argument = commandTo(0, kGetGroup);
        ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
        ASSERT_TRUE(finish(record, 3000));
        // The node did answer, but since no answer fitted, the action ends as if it had been
        // silent, and no response is counted.
        EXPECT_EQ(record->Result, DAS_RESULT_ERROR_TIMEOUT);
        EXPECT_EQ(record->ResponseCount, 0u);
        // Fetches the result to free the record for the next request.
        RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);
    }

    // While the record waits: the same answer on link 0, or a query answer, is not taken; on link 1
    // it is.
    powerSource.silent = true;
    ASSERT_TRUE(online(0));
    DAS_ACTION_ARG_T argument = commandTo(0, kGetGroup);
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
    // The answers below can be judged only while the record waits, and its tag is the one of the
    // frame just sent. No pass runs between here and the calls, so neither the tag nor the state
    // can change.
    ASSERT_TRUE(rig->run(100, [&] { return record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING; }));
    const uint8_t own = MainNetworkData[1].SystemNodeID;
    // Both frames carry the right tag, source and destination. What is wrong is just the link in
    // the first call and the command, 2 instead of 17, in the second.
    std::vector<uint8_t> answer = {static_cast<uint8_t>(0x40 | record->Header.Type), 0, own, 17, 1, 0};
    std::vector<uint8_t> query = {static_cast<uint8_t>(0x40 | record->Header.Type), 0, own, 2, 0};
    EXPECT_EQ(MainSystemDasRxResponse(0, answer.data(), 2), 0);
    EXPECT_EQ(MainSystemDasRxResponse(1, query.data(), 1), 0);
    // The two refused frames must not have ended the wait; otherwise the fitting answer would be
    // refused as well.
    EXPECT_EQ(record->State, MAIN_SYSTEM_DAS_STATE_RECEIVING);
    EXPECT_EQ(MainSystemDasRxResponse(1, answer.data(), 2), 1);
    EXPECT_EQ(record->Result, DAS_RESULT_DATA);
    EXPECT_EQ(record->State, MAIN_SYSTEM_DAS_STATE_IDLE);
}

TEST_F(DasOnTheMachine, ANodeTheLinkNoLongerCountsGoesOffline) {
    // With four nodes counted the addresses are 0 to 3, so node 3 is the first to fall out when
    // the count drops to 3.
    join(4, {3});
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0103);
    DAS_ACTION_ARG_T argument = commandTo(3, kGetGroup);
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
    ASSERT_TRUE(rig->run(100, [&] { return record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING; }));
    // As the network layer would count it; the next step sees it.
    MainNetworkData[1].SystemNodeCount = 3;
    // One pass is enough: the lost node is noticed at once and not after the six time-outs.
    rig->pass();
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_OFFLINE);
    ASSERT_TRUE(finish(record, 1000));
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_OFFLINE);
    // Both flags go, so the node does not return by itself when the count rises; it needs a new
    // ONLINE.
    EXPECT_EQ(record->Flags & (DAS_FLAG_ONLINE | DAS_FLAG_PRESENT), 0);
    EXPECT_EQ(record->State, MAIN_SYSTEM_DAS_STATE_IDLE);
}

TEST_F(DasOnTheMachine, AnAbortedActionBuildsNoFurtherCommand) {
    join(2, {0});
    auto& powerSource = rig->machine().powerSource();
    // An answer takes 20 ms, which leaves time to abort while the access command is still
    // unanswered.
    powerSource.latency1us = 20000;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    DAS_ACTION_ARG_T argument = commandTo(0, kGetGroup);
    // A mode other than 448 has to be opened first, so the group command would be the second one
    // sent.
    argument.Data.Message.AccessID = 456;
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &argument), DAS_RESULT_PENDING);
    ASSERT_TRUE(rig->run(100, [&] { return record->Result == DAS_RESULT_PROCESSING; }));
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_ABORT, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_ABORT);
    // Long enough for the pending answer to arrive and for a further command to go out if the
    // abort had not stopped it.
    rig->run(500);
    EXPECT_EQ(commandsSent().size(), 1u);  // the access mode only
    EXPECT_EQ(record->ResponseCount, 1u);  // its answer still came
    // The abort also drops the closing command, so the node stays in the mode that was opened.
    EXPECT_EQ(powerSource.accessMode, 456);
    // The late answer did not overwrite the abort: the result is still there to be fetched.
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), DAS_RESULT_ERROR_ABORT);
}

}  // namespace
