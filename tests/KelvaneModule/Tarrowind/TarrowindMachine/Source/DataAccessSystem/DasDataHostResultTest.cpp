// What the host makes of finished actions, with the engine played by the test: the status
// comparison and its STATUS events, the identity check, the effects of actions on memory slots and
// tables, and the judging of command answers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DasHostRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "PowerSourceDescription.h"
#include "PowerSourceNode.h"

using DasApi::DasDataHost;
using Kelvane::test::DasEventSeen;
using Kelvane::test::DasHostRig;
using Kelvane::test::HandedAction;

namespace {

// Values come back in order of arrival and other events are skipped, so values[0] is the first
// STATUS event since the caller last cleared the list.
std::vector<uint16_t> statusEvents(const std::vector<DasEventSeen>& events) {
    std::vector<uint16_t> values;
    for (const auto& seen : events) {
        if (seen.event == DAS_EVENT_ID_STATUS) values.push_back(seen.value);
    }
    return values;
}

// A settled node, then one status change: the STATUS event's value and what it asks for.
TEST(DasDataHostResult, StatusChanges) {
    // One row is one difference from the settled node. The change edits the rig's status record; a
    // null change stands for the display text, which does not live in that record. The expected
    // value 0xFFFF also switches on the trace checks at the end of the loop.
    struct Case {
        const char* name;
        std::function<void(DAS_DATA_STATUS_T&)> change;
        uint16_t expected;
        DAS_HOST_FLAGS_T requested;  // among what the change asks for
    } cases[] = {
        {"status 1 only", [](DAS_DATA_STATUS_T& s) { s.Status1Flags = 0x0003; }, 0x0002, 0},
        {"status 2", [](DAS_DATA_STATUS_T& s) { s.Status2Flags = 0x0010; }, 0x0002, 0},
        {"a fault", [](DAS_DATA_STATUS_T& s) { s.ActiveFaultID = 2561; }, 0x0004, 0},
        {"an event", [](DAS_DATA_STATUS_T& s) { s.EventCount = 3; }, 0x0008, 0},
        {"the display text", nullptr, 0x0100, 0},
        {"another memory slot", [](DAS_DATA_STATUS_T& s) { s.ActiveMemorySlot = 2; }, 0x0040,
         DAS_HOST_PRESET_TABLES},
        {"another process", [](DAS_DATA_STATUS_T& s) { s.PresetProcessID = 4610; }, 0x0020,
         DAS_HOST_PRESET_TABLES},
        {"another program page", [](DAS_DATA_STATUS_T& s) { s.ActiveProgramPage = 2; }, 0x0080,
         DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES},
        {"fewer memory slots", [](DAS_DATA_STATUS_T& s) { s.ValidMemorySlots = 3; }, 0x0040,
         DAS_HOST_MEMORY_SLOTS},
        {"a reset", [](DAS_DATA_STATUS_T& s) { s.ResetCount = 2; }, 0xFFFF,
         DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION | DAS_HOST_ALL_TABLES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps one row's change from showing up as part of the next row's
        // difference.
        DasHostRig rig;
        ASSERT_TRUE(rig.settle());
        rig.passes(20);
        bool answered = false;
        // The default answer still finishes the action. The hook adds a note that a STATUS action
        // was among them, which ends the waiting loop below.
        rig.answer = [&](const HandedAction& action) {
            rig.defaultAnswer(action);
            answered |= action.action == DAS_ACTION_STATUS;
        };
        // An empty std::function tests false, so the display text row goes through the data set
        // instead. Its length of 5 leaves out the closing zero of the literal.
        if (c.change) {
            c.change(rig.status);
        } else {
            const uint8_t text[] = "READY";
            rig.node().GetDataSet().SetDisplayText(text, 5);
        }
        // Events and trace lines from settling are dropped here; otherwise values[0] or the trace
        // search could match something older than the change.
        rig.events.clear();
        rig.takeLog(DAS_LOG_TRACE);
        // The status is read by interval, so the change is not seen at once. The limit of 1100
        // passes turns a read that does not come into a failed assertion instead of an endless
        // loop.
        for (int i = 0; i < 1100 && !answered; ++i) rig.pass();
        ASSERT_TRUE(answered);
        rig.pass();  // the status is judged; what it asks for waits or is being read
        // Waiting and active flags are joined because a request may already have moved from one
        // set to the other in the pass just made.
        const DAS_HOST_FLAGS_T asked = rig.host().GetRequestFlags() | rig.host().GetActiveFlags();
        // The event follows once what the status asked for is read (every table, in parts,
        // after a reset).
        rig.passes(20);
        // Waiting stops at the first STATUS event, and after 500 passes at the latest. The
        // assertion that follows guards values[0] against an empty list.
        for (int i = 0; i < 500 && statusEvents(rig.events).empty(); ++i) rig.pass();
        const std::vector<uint16_t> values = statusEvents(rig.events);
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values[0], c.expected);
        // This is a subset test: further requested flags are allowed, and a row with 0 passes
        // whatever was asked. For the program page row both the page and the table bits must be
        // present.
        EXPECT_EQ(asked & c.requested, c.requested);
        // The reset row must also leave both time lines and the status value in the trace.
        if (c.expected == 0xFFFF) {
            const std::string trace = rig.takeLog(DAS_LOG_TRACE);
            EXPECT_NE(trace.find("Time: PC is "), std::string::npos) << trace;
            EXPECT_NE(trace.find("Time: RTC is not set"), std::string::npos) << trace;
            EXPECT_NE(trace.find("Status: 0xFFFF"), std::string::npos) << trace;
        }
    }
}

// A status read while a SINGLE waits is not taken; it is read again as soon as the queue drains.
TEST(DasDataHostResult, AStatusWhileASingleWaitsIsReadAgain) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.passes(20);
    rig.status.Status1Flags = 0x0003;
    bool queued = false;
    rig.answer = [&](const HandedAction& action) {
        rig.defaultAnswer(action);
        // The SINGLE is queued after the status has been answered but before the host judges it in
        // a later pass. The queued flag limits this to the first read; without it the repeated
        // read would meet a waiting action again.
        if (action.action == DAS_ACTION_STATUS && !queued) {
            DAS_ACTION_ARG_T single;
            ResetDasActionArgument(&single, DAS_ACT_DATA_SINGLE_ACTION);
            single.Data.Single.ActionID = 5382;
            uint32_t serial = 0;
            // A failed ASSERT in a lambda leaves the lambda, not the test, and queued then stays
            // false.
            ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_SINGLE, &single, &serial), DAS_RESULT_PENDING);
            queued = true;
        }
    };
    rig.events.clear();
    // Clearing the list makes handed[0] the first action after the status change, which the index
    // checks below rely on.
    rig.handed.clear();
    rig.passes(1100);
    ASSERT_GE(rig.handed.size(), 3u);
    EXPECT_EQ(rig.handed[0].action, DAS_ACTION_STATUS);
    EXPECT_EQ(rig.handed[1].action, DAS_ACTION_SINGLE);
    EXPECT_EQ(rig.handed[2].action, DAS_ACTION_STATUS);
    // Both reads carried the same new flags, yet there is one event: the read that was not taken
    // announced nothing and did not use up the difference.
    EXPECT_EQ(statusEvents(rig.events), std::vector<uint16_t>{0x0002});
}

// With the active-state hold on, a status leaving the active state is held back once, read again
// at once, and then taken even though the node is still inactive; later changes are taken as usual.
TEST(DasDataHostResult, LeavingTheActiveStateIsHeldBackOnce) {
    DasHostRig rig;
    // The hold is switched on before settling, so it is in force from the first status on.
    rig.host().SetActiveTableRefreshHold(true);
    ASSERT_TRUE(rig.settle());
    rig.passes(20);
    std::vector<uint32_t> reads;
    rig.answer = [&](const HandedAction& action) {
        // The time of each read is kept so that the gap between a dropped read and its repeat can
        // be measured.
        if (action.action == DAS_ACTION_STATUS) reads.push_back(GetDasUpCounter1ms());
        rig.defaultAnswer(action);
    };
    rig.status.Status1Flags = 0x0003;  // active
    rig.events.clear();
    // The step is 1 ms, fine enough for the 5 ms limit used further down.
    rig.passes(1100, 1);
    ASSERT_EQ(statusEvents(rig.events), std::vector<uint16_t>{0x0002});
    ASSERT_EQ(rig.host().GetActiveStatus().Status1Flags, 0x0003);

    rig.status.Status1Flags = 0x0001;  // inactive again
    rig.events.clear();
    reads.clear();
    rig.passes(1100, 1);
    // Two reads are needed: the one that is held back and the one that is taken. The single event
    // after them shows that the held-back read was silent.
    ASSERT_GE(reads.size(), 2u);
    EXPECT_LE(reads[1] - reads[0], 5u);  // the dropped status is read again at once
    EXPECT_EQ(statusEvents(rig.events), std::vector<uint16_t>{0x0002});
    EXPECT_EQ(rig.host().GetActiveStatus().Status1Flags, 0x0001);

    // The node stays inactive here and another status word changes, so a second hold would show up
    // as a missing event or as a run of extra reads.
    rig.status.Status2Flags = 0x0004;
    rig.events.clear();
    reads.clear();
    rig.passes(5000, 1);
    EXPECT_EQ(statusEvents(rig.events), std::vector<uint16_t>{0x0002});
    // Reading again in every pass would give thousands of reads in 5000 passes of 1 ms; at most 6
    // means the normal interval is back.
    EXPECT_LE(reads.size(), 6u);
}

// The identity read: a node answering with the stored part number keeps its configuration until
// the configuration read; another magic drops it; a part number that cannot be read drops the
// configuration read too.
TEST(DasDataHostResult, PartNumberRead) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.passes(20);
    // The long interval keeps periodic status reads out of the few passes each step makes.
    rig.host().SetStatusInterval(60000);
    int configReads = 0;
    bool configuredWhenRead = false;
    bool otherMagic = false;
    rig.answer = [&](const HandedAction& action) {
        if (action.action == DAS_ACTION_CONFIG) {
            configReads++;
            // The flag is sampled before the description is loaded, because the question is what
            // the part number step left of the old configuration.
            configuredWhenRead = (rig.node().GetNodeValidFlags() & DAS_VALID_CONFIG) != 0;
            Kelvane::test::loadPowerSourceDescription(rig.node(), Kelvane::test::powerSourceDescription());
        }
        // Bytes 2 and 3 of the answer hold the other magic. The early return matters: the default
        // answer would finish the same action a second time.
        if (action.action == DAS_ACTION_COMMAND && action.command == 3 && otherMagic) {
            rig.finishCommand({0x04, 0x01, 0x11, 0x11}, 3);  // magic text 0x1111
            return;
        }
        rig.defaultAnswer(action);
    };
    // The matching part goes first, while the configuration from settling is still in place. Both
    // rounds expect one configuration read; they differ in whether the old configuration was still
    // valid when it came.
    for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "another magic" : "the same part");
        otherMagic = other;
        configReads = 0;
        rig.host().SetRequest(DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION);
        rig.passes(10);
        EXPECT_EQ(configReads, 1);
        EXPECT_EQ(configuredWhenRead, !other);
    }
    configReads = 0;

    // A node error: logged, and the configuration request goes with it.
    rig.answer = [&](const HandedAction& action) {
        if (action.command == 3) return rig.finishNodeError(3, 5);
        rig.defaultAnswer(action);
    };
    // Older frame lines are dropped, so the error text found below comes from this read.
    rig.takeLog(DAS_LOG_FRAME);
    rig.host().SetRequest(DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION);
    rig.passes(4);
    const std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("** Read Part Number Error: System Error - Internal error S="), std::string::npos)
        << frames;
    EXPECT_FALSE(rig.host().IsRequested(DAS_HOST_CONFIGURATION));
    EXPECT_EQ(configReads, 0);
    const std::string trace = rig.takeLog(DAS_LOG_TRACE);
    // The 5 that ends the expected line is the error code handed to finishNodeError above.
    EXPECT_NE(trace.find("Error [1.0]  \"Command\":7 = \"System Error - Internal error\":5"),
              std::string::npos)
        << trace;
}

TEST(DasDataHostResult, AConfigurationWithoutMagicIsWarnedAbout) {
    DasHostRig rig;
    // The hook is set before settling, because the configuration is read while the node settles.
    rig.answer = [&](const HandedAction& action) {
        if (action.action == DAS_ACTION_CONFIG) {
            // The constants are copied, the two magic fields set to 0 and the record written back,
            // so the other constants keep their values. This happens before the action is
            // finished, so the host judges the configuration without its magic.
            DAS_DATA_CONSTANT_T constant = rig.node().GetNodeConfig().Constant;
            constant.MagicText = 0;
            constant.MagicValue = 0;
            rig.node().SetConfigConstant(constant);
        }
        rig.defaultAnswer(action);
    };
    ASSERT_TRUE(rig.settle());
    const std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(
        frames.find("WARNING: The firmware in this system device is incorrect.\r\nPlease contact technical "
                    "support for a firmware upgrade."),
        std::string::npos)
        << frames;
}

// What a finished action asks of the host, whoever requested it.
TEST(DasDataHostResult, ActionEffects) {
    // Each row gives an action and what it must leave requested. Argument1 travels as a field of a
    // SINGLE, or as payload byte 2 of a message.
    struct Case {
        const char* name;
        DAS_ACTION_T action;
        uint8_t type;
        uint16_t symbol;
        uint16_t argument1;
        DAS_HOST_FLAGS_T requested;
        bool statusRefresh;  // the status table marked to be read again
    } cases[] = {
        {"select memory", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5385, 0, 0x1800, true},
        {"reset memory 0", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5387, 0, 0x1800, true},
        {"set memory process of a slot beyond", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5388, 9,
         0x1900, true},
        {"set memory program by message", DAS_ACTION_COMMAND, DAS_ACT_DATA_MESSAGE, 5389, 2, 0x1900, true},
        {"set programs", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5392, 0, 0xE00, true},
        {"load program", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5393, 0, 0x800, true},
        {"edit program", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5396, 0, 0x1A00, false},
        {"reset all", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5629, 0, 0x80, false},
        {"set symbol", DAS_ACTION_SINGLE, DAS_ACT_DATA_SINGLE_ACTION, 5382, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DasHostRig rig;
        ASSERT_TRUE(rig.settle());
        rig.passes(20);
        rig.host().SetStatusInterval(60000);
        DAS_ACTION_ARG_T argument;
        ResetDasActionArgument(&argument, c.type);
        // The same kind of action can arrive as a SINGLE record or packed in a command frame, and
        // the host has to find the symbol in either.
        if (c.type == DAS_ACT_DATA_SINGLE_ACTION) {
            argument.Data.Single.ActionID = c.symbol;
            argument.Data.Single.Argument1 = c.argument1;
        } else {
            DAS_SYSTEM_MESSAGE_T& message = argument.Data.Message;
            message.CommandFrame.Header = DAS_FRAME_HEADER_T{1, 0, 0, 32};
            // The symbol goes low byte first: 5389 is 0x150D, so the payload starts with 0x0D,
            // 0x15, followed by the slot number 2.
            message.CommandFrame.Payload[0] = static_cast<uint8_t>(c.symbol);
            message.CommandFrame.Payload[1] = static_cast<uint8_t>(c.symbol >> 8);
            message.CommandFrame.Payload[2] = static_cast<uint8_t>(c.argument1);
            message.CommandPaySize = 8;
        }
        uint32_t serial = 0;
        ASSERT_EQ(rig.host().RequestAction(c.action, &argument, &serial), DAS_RESULT_PENDING);
        // Events are cleared after the request and before the passes, so the last event belongs to
        // this action.
        rig.events.clear();
        rig.passes(2);  // handed, then judged and announced
        ASSERT_FALSE(rig.events.empty());
        EXPECT_EQ(rig.events.back().event, DAS_EVENT_ID_ACTION);
        // The mask keeps bits 7 to 15 and ignores the lower ones. For example, 0x1900 means bits
        // 8, 11 and 12, one more than the 0x1800 of a plain memory selection.
        EXPECT_EQ(rig.events.back().requested & 0xFF80, c.requested);
        const AD_TABLE8_T statusTable = rig.node().GetNodeConfig().Index.StatusTable;
        // The table index comes from the node's own configuration. The comparison works both ways,
        // so rows with false prove that the status table was left alone.
        EXPECT_EQ(rig.node().GetDataSet().TableRefreshIsRequested(statusTable), c.statusRefresh);
    }
}

// A refresh of every table is announced once; a refresh of some tables table by table.
TEST(DasDataHostResult, RefreshAnnouncements) {
    DasHostRig rig;
    ASSERT_TRUE(rig.settle());
    rig.passes(20);
    rig.host().SetStatusInterval(60000);
    // Requests a refresh of the given tables and runs the two passes that hand it over and judge
    // it. Events are cleared in between, so indexes into rig.events count from this refresh.
    auto refresh = [&rig](std::vector<uint8_t> tables, uint16_t flags) {
        DAS_ACTION_ARG_T argument;
        ResetDasActionArgument(&argument, DAS_ACT_DATA_TABLE_LIST);
        argument.Data.TableList.ActionFlags = flags;
        for (uint8_t t : tables) {
            // TableCount serves as the write position and is raised with each entry, so it ends as
            // the number of tables listed.
            argument.Data.TableList.Table[argument.Data.TableList.TableCount++] = DAS_TABLE_T{0, t, 1};
        }
        uint32_t serial = 0;
        ASSERT_EQ(rig.host().RequestAction(DAS_ACTION_REFRESH, &argument, &serial), DAS_RESULT_PENDING);
        rig.events.clear();
        rig.passes(2);
    };
    std::vector<uint8_t> all;
    // The list has to cover the whole description, numbers 0 to size - 1; one table less would be
    // a partial refresh.
    for (uint8_t t = 0; t < Kelvane::test::powerSourceDescription().tables.size(); ++t) all.push_back(t);
    refresh(all, 0);
    ASSERT_EQ(rig.events.size(), 2u);  // the announcement, then the unclaimed action
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_TABLE_DATA_ALL);
    refresh({2, 5}, 0);
    ASSERT_GE(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_TABLE_DATA);
    // The announcements follow the order of the list, 2 and then 5, each with the table number as
    // its value.
    EXPECT_EQ(rig.events[0].value, 2);
    EXPECT_EQ(rig.events[1].value, 5);
    // With flag value 2 the same table is announced by the background event instead.
    refresh({2}, 2);
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_TABLE_DATA_BG);
    refresh({2}, 1);  // while a loader works: none
    // With no announcement ahead of it, the ACTION event moves up to the first place.
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_ACTION);
}

TEST(DasDataHostResult, JudgingACommandAnswer) {
    // No settling is needed: the check is called directly on records built here, without passes or
    // queue.
    DasHostRig rig(0, false);
    // Builds a finished message record. The sent command and the answering command are separate
    // arguments so that a row can make them disagree.
    auto message = [](uint8_t sentCommand, uint8_t type, uint8_t command, std::vector<uint8_t> payload) {
        DAS_ACTION_ARG_T argument;
        ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
        // The sent command sits in the top byte: 29 becomes 0x1D000000. It is widened to unsigned
        // before the shift, so a command of 128 or more would not run into the sign bit.
        argument.ActionValue = uint32_t{sentCommand} << 24;
        argument.Data.Message.ResponseFrame.Header = DAS_FRAME_HEADER_T{type, 0, 1, command};
        argument.Data.Message.ResponsePaySize = static_cast<uint16_t>(payload.size());
        for (size_t i = 0; i < payload.size(); ++i)
            argument.Data.Message.ResponseFrame.Payload[i] = payload[i];
        return argument;
    };
    // Four payload bytes put this answer right on the limit: a minimum of 4 passes and a minimum
    // of 5 fails.
    const DAS_ACTION_ARG_T good = message(29, 0x41, 29, {1, 2, 3, 4});
    DAS_ACTION_ARG_T single;
    ResetDasActionArgument(&single, DAS_ACT_DATA_SINGLE_ACTION);
    // The check both returns a verdict and may rewrite the result, so each row holds the result
    // before and after. A result that is already a failure, such as 17, has to come through
    // unchanged.
    struct Case {
        const char* name;
        DAS_RESULT_T result;
        DAS_ACTION_ARG_T argument;
        uint16_t minimum;
        bool passes;
        DAS_RESULT_T after;
    } cases[] = {
        {"data", DAS_RESULT_DATA, good, 4, true, DAS_RESULT_DATA},
        {"a failure stays", 17, good, 0, false, 17},
        {"not a message", DAS_RESULT_DATA, single, 0, false, DAS_RESULT_ERROR_ARGUMENT},
        {"done without data", DAS_RESULT_DONE, good, 0, false, DAS_RESULT_DONE},
        {"still running", DAS_RESULT_PENDING, good, 0, false, DAS_RESULT_ERROR_ACTION_DATA},
        {"node error", DAS_RESULT_DATA, message(29, 0x41, 0, {29, 8, 0, 0}), 0, false, 73},
        {"another command", DAS_RESULT_DATA, message(29, 0x41, 27, {1, 2}), 0, false, 48},
        {"not a response", DAS_RESULT_DATA, message(29, 0x01, 29, {1, 2}), 0, false, 48},
        {"too short", DAS_RESULT_DATA, good, 5, false, DAS_RESULT_ERROR_NEED_MORE_DATA},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is passed because the check writes through the pointer; the row keeps its input.
        DAS_RESULT_T result = c.result;
        EXPECT_EQ(rig.host().CheckDasDataHostResultMessage(&result, &c.argument, c.minimum), c.passes);
        EXPECT_EQ(result, c.after);
    }
}

}  // namespace
