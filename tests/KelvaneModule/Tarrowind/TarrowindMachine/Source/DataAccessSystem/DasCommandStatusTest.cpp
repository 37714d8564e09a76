// STATUS against a described node on the simulated machine: which commands a fresh and a known
// node get, when the node's clock is set, how events are converted and bounded, and what a busy
// host leaves out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Hardware/Rtc.h"

namespace {

using namespace Kelvane::test;

constexpr AN_LS_ID_T kNode = DasNodeRig::kNode;
constexpr uint8_t kStatusTable = 0;
// Positions in the status table where count() places its numbers; they must match the fields the
// fixture node describes.
constexpr uint8_t kEventCountField = 2;
constexpr uint8_t kFaultCountField = 3;

// Gives the command numbers in sending order, separated by blanks, so a whole exchange can be
// compared as one string such as "17 7 7 7".
std::string commandsOf(const std::vector<std::vector<uint8_t>>& frames) {
    std::string text;
    for (const auto& frame : frames) {
        if (!text.empty()) text += " ";
        text += std::to_string(frame[3]);
    }
    return text;
}

std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& frame) {
    // Skips the four head bytes; a shorter frame would put the start behind the end.
    return std::vector<uint8_t>(frame.begin() + 4, frame.end());
}

// The rig's module clock at `minutes` since 2000 (the node's real-time clock reloaded at once).
void setModuleClock(DasNodeRig& rig, uint32_t minutes) {
    // 946684800 is the Unix time of 1 January 2000 in seconds. 12000000 minutes are 720000000
    // seconds, so the clock is set to 1666684800 seconds, given in microseconds; that product
    // needs 64 bits.
    rig.rig().clock.setSystemTime1us((946684800LL + int64_t{minutes} * 60) * 1000000);
    GetRealTime(true);
}

// A configured node with life and statistics counters, its status counting `events` and `faults`.
class DasStatus : public ::testing::Test {
  protected:
    // Builds a new rig from the description and runs CONFIG, so anything that must hold from the
    // beginning goes into the node beforehand. Changes through rig, the clock or the record must
    // come after start(), because it replaces the rig.
    void start(DasNodeDescription node = smallDasNode(true)) {
        rig.emplace(std::move(node));
        ASSERT_TRUE(rig->joined());
        ASSERT_EQ(rig->run(DAS_ACTION_CONFIG), DAS_RESULT_DONE);
        rig->commands.clear();
    }
    // Sets the counts in the simulated node, not in the model; the model learns them with the next
    // STATUS.
    void count(uint16_t events, uint16_t faults) {
        rig->role().values[PowerSourceRole::key(kStatusTable, 0, kEventCountField)] = events;
        rig->role().values[PowerSourceRole::key(kStatusTable, 0, kFaultCountField)] = faults;
    }
    DAS_RESULT_T status() {
        // Cleared before the run, so afterwards the list holds the frames of this one STATUS.
        rig->commands.clear();
        return rig->run(DAS_ACTION_STATUS);
    }
    std::optional<DasNodeRig> rig;
};

// The first STATUS after CONFIG reads everything once; the second sends command 17 alone; the
// third adds event reads because the event count moved from 0 to 2.
TEST_F(DasStatus, AFreshNodeIsReadWhole) {
    start();
    count(0, 2);
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    // No command 7 appears, as the event count is 0. The two faults take three requests of command
    // 9, with indexes 0 to 2.
    EXPECT_EQ(commandsOf(rig->commands), "17 5 6 6 8 24 24 24 9 9 9 27");
    EXPECT_EQ(payloadOf(rig->commands[0]), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(payloadOf(rig->commands[2]).empty());
    EXPECT_EQ(payloadOf(rig->commands[3]), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(payloadOf(rig->commands[7]), (std::vector<uint8_t>{2}));
    EXPECT_EQ(payloadOf(rig->commands[10]), (std::vector<uint8_t>{2, 0}));
    EXPECT_EQ(payloadOf(rig->commands[11]), (std::vector<uint8_t>{0x41, 0x1B}));
    EXPECT_EQ(rig->record()->Flags & 0xC0, 0);

    const DAS_DATA_STATUS_T* stored = GetDasStatus(kNode);
    EXPECT_EQ(stored->FaultCount, 2);
    const DAS_DATA_TIME_COUNTER_T* time = GetDasTimeCounter(kNode);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Counter1ms, 3600000);
    // The offset is the module time at which the node's counter stood at zero: 3600000 ms are 3600
    // s before now.
    EXPECT_EQ(time->Offset1s, time->SystemTime1s - 3600);
    EXPECT_EQ(time->RealTime.CountMinutes, 11000000u);
    EXPECT_EQ(GetDasLifeCounter(kNode, 2), 86400u);
    EXPECT_EQ(GetDasDeltaCounter(kNode, 0), 60u);
    EXPECT_EQ(GetDasStatCounter(kNode, 1), 250u);
    char text[32] = {};
    symbol16_t symbol = 0;
    GetDasInformation(kNode, 0, text, sizeof(text), &symbol);
    EXPECT_STREQ(text, "SN 0042");  // trailing blanks cut
    EXPECT_EQ(symbol, 1548);
    EXPECT_EQ(GetDasFaultEventCount(kNode), 2);
    EXPECT_EQ(GetDasFaultEventEntry(kNode, 0)->EventID, 2562);
    // Seven flags, bits 3 to 9, must all be set once everything has been read.
    EXPECT_EQ(GetDasDataValidFlags(kNode) & 0x3F8, 0x3F8u);

    // Known now: only the status, and the events once their count moves.
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    EXPECT_EQ(commandsOf(rig->commands), "17");
    rig->node().events = {{11000001, 5, 2305, 0, 571, 1}, {11000002, 0, 2306, 0, 571, 2}};
    count(2, 2);
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    // Reading takes an event out of the node, so two events need three requests, the last of which
    // finds the log empty. The fault count is still 2, so command 9 is not sent again.
    EXPECT_EQ(commandsOf(rig->commands), "17 7 7 7");
    AD_SYS_EVENT_LOG_ENTRY_T entry{};
    ASSERT_TRUE(PopDasEventLogEntry(kNode, &entry));
    EXPECT_EQ(entry.EventID, 2305);
    EXPECT_EQ(rig->record()->LastEventCount, 2);
}

// The node's clock is corrected when it is more than 20 minutes off, which the cases at 20 and 21
// minutes pin down. It is left alone if the module's own time is too early, if the node gives no
// time, or if it refuses access mode 456. None of these makes STATUS fail.
TEST_F(DasStatus, TheNodesClockIsSetWhenItIsWrong) {
    struct Case {
        const char* name;
        uint32_t module;  // minutes; 0: the clock not running
        uint32_t node;
        bool clock;            // the node answers the time command
        uint8_t refuseAccess;  // error code for the time access, 0: taken
        bool set;
    } cases[] = {
        {"21 minutes ahead", 12000000, 12000021, true, 0, true},
        {"20 minutes ahead", 12000000, 12000020, true, 0, false},
        {"never set", 12000000, 400000, true, 0, true},
        {"the module's clock too early", 11570878, 400000, true, 0, false},
        {"a node without a clock", 12000000, 0, false, 0, false},
        {"the time access refused", 12000000, 400000, true, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DasNodeDescription node = smallDasNode(true);
        node.clockMinutes = c.node;
        node.hasClock = c.clock;
        if (c.refuseAccess != 0) node.refusedAccess[456] = c.refuseAccess;
        start(node);
        setModuleClock(*rig, c.module);
        ASSERT_EQ(status(), DAS_RESULT_DONE);
        std::vector<std::vector<uint8_t>> clockCommands;
        for (const auto& frame : rig->commands) {
            // Picks out the access commands (32) and the time command (26), so the other reads of
            // a fresh node do not matter here.
            if (frame[3] == 32 || frame[3] == 26) clockCommands.push_back(frame);
        }
        if (c.set) {
            ASSERT_EQ(clockCommands.size(), 3u);
            // Action 5378 (0x1502) with argument 456 (0x01C8), the mode the time command needs.
            EXPECT_EQ(payloadOf(clockCommands[0]),
                      (std::vector<uint8_t>{0x02, 0x15, 0xC8, 0x01, 0, 0, 0, 0}));
            const std::vector<uint8_t> setTime = payloadOf(clockCommands[1]);
            ASSERT_EQ(setTime.size(), 8u);
            // 12000000 is 0x00B71B00, sent low byte first. Only these four of the eight bytes are
            // compared.
            EXPECT_EQ(std::vector<uint8_t>(setTime.begin(), setTime.begin() + 4),
                      (std::vector<uint8_t>{0x00, 0x1B, 0xB7, 0x00}));
            EXPECT_EQ(payloadOf(clockCommands[2]),
                      (std::vector<uint8_t>{0x02, 0x15, 0xC0, 0x01, 0, 0, 0, 0}));
            EXPECT_EQ(rig->node().clockMinutes, 12000000u);
            // The stored time must follow the correction, or the model would keep the wrong time
            // read just before.
            EXPECT_EQ(GetDasTimeCounter(kNode)->RealTime.CountMinutes, 12000000u);
        } else {
            EXPECT_LE(clockCommands.size(), 1u);  // at most the refused access
            EXPECT_NE(rig->node().clockMinutes, 12000000u);
            EXPECT_EQ(rig->role().accessMode, 448);
        }
        if (!c.clock) {
            const DAS_DATA_TIME_COUNTER_T* time = GetDasTimeCounter(kNode);
            EXPECT_EQ(time->Counter1ms, 0);
            // With a counter of 0 the offset formula leaves the module time itself.
            EXPECT_EQ(time->Offset1s, time->SystemTime1s);
            EXPECT_EQ(time->RealTime.CountMinutes, 0u);
        }
        EXPECT_EQ(rig->record()->Flags & (DAS_FLAG_SET_TIME | DAS_FLAG_STATUS_MORE), 0);
        rig.reset();
    }
}

TEST_F(DasStatus, ANodeUpLongerThanTheModulesClockReachesGetsOffsetZero) {
    start();
    rig->rig().clock.setSystemTime1us(int64_t{1000} * 1000000);  // 1970, an hour less than the node's up-time
    GetRealTime(true);
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    const DAS_DATA_TIME_COUNTER_T* time = GetDasTimeCounter(kNode);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->SystemTime1s, 1000);
    // 1000 - 3600 would be -2600; a start before the clock's zero is stored as 0.
    EXPECT_EQ(time->Offset1s, 0);
}

// Two limits of event reading: the short form is brought into the full log entry, and one STATUS
// takes at most 66 events however many are waiting.
TEST_F(DasStatus, ShortEventsAreWidenedAndAtMost66AreReadAtOnce) {
    DasNodeDescription node = smallDasNode(true);
    node.shortEvents = true;
    node.events = {{2, 500, 2563, 0, 571, 9}, {3, 0, 3000, 0, 571, 4}};
    start(node);
    count(2, 0);
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    AD_SYS_EVENT_LOG_ENTRY_T entry{};
    ASSERT_TRUE(PopDasEventLogEntry(kNode, &entry));
    EXPECT_EQ(entry.EventID, 2563);
    // The node was given 0 as this event's extended code, so 200 comes from the widening; event
    // 3000 below keeps 0.
    EXPECT_EQ(entry.ExtendedCode, 200);
    EXPECT_EQ(entry.CountMinutes, 2u);
    EXPECT_EQ(entry.Milliseconds, 500);
    EXPECT_EQ(entry.Value, 9u);
    ASSERT_TRUE(PopDasEventLogEntry(kNode, &entry));
    EXPECT_EQ(entry.EventID, 3000);
    EXPECT_EQ(entry.ExtendedCode, 0);

    rig->node().events.assign(70, DasNodeEvent{5, 0, 2305, 0, 571, 1});
    // The count goes from 2 to 72, which matches the 70 new events. 66 are read and 4 stay in the
    // node, yet LastEventCount becomes 72, not 68.
    count(72, 0);
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    size_t events = 0;
    for (const auto& frame : rig->commands) events += frame[3] == 7 ? 1 : 0;
    EXPECT_EQ(events, 66u);
    EXPECT_EQ(rig->node().events.size(), 4u);
    EXPECT_EQ(rig->record()->LastEventCount, 72);
}

// A busy host still gets the status, the time with its correction, and the information texts.
// Events, faults, statistics and display are left out, although the node counts one event and two
// faults.
TEST_F(DasStatus, ABusyHostReadsOnlyTheStatusClockAndMissingInformation) {
    start();
    setModuleClock(*rig, 12000000);
    // 100 minutes ahead of the module, so the three commands that set the clock are due as well.
    rig->node().clockMinutes = 12000100;
    rig->node().events = {{11000001, 5, 2305, 0, 571, 1}};
    count(1, 2);
    // Life counters read before and due again wait; never read, they are read all the same (the
    // node is not followed without them).
    SetDasDataValidFlags(kNode, DAS_VALID_LIFE);
    SetDasDataRefreshFlags(kNode, DAS_VALID_LIFE);
    rig->record()->Flags |= DAS_FLAG_HOST_BUSY;
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    EXPECT_EQ(commandsOf(rig->commands), "17 5 32 26 32 24 24 24");
    // What was left out is taken as read and empty.
    EXPECT_EQ(GetDasDataValidFlags(kNode) & (DAS_VALID_LIFE | DAS_VALID_DELTA | DAS_VALID_STAT), 0x70u);
    EXPECT_EQ(GetDasLifeCount(kNode), 0);
    EXPECT_EQ(GetDasDataValidFlags(kNode) & (DAS_VALID_FAULT_EVENTS | DAS_VALID_DISPLAY), 0u);

    // With the flag cleared the life counters have never been read, so command 6 goes out even
    // though the test leaves the busy flag as it was.
    ClearDasDataValidFlags(kNode, DAS_VALID_LIFE);
    rig->commands.clear();
    ASSERT_EQ(status(), DAS_RESULT_DONE);
    EXPECT_EQ(commandsOf(rig->commands), "17 6");
    EXPECT_GT(GetDasLifeCount(kNode), 0);
}

// Each case spoils the answer to one command. A wrong length gives 67, an answer to another
// command 66, and an error answer 65 plus the node's code, here 65 + 6 = 71.
TEST_F(DasStatus, ShortAndWrongAnswersEndTheAction) {
    struct Case {
        const char* name;
        uint8_t command;
        DasNodeAnswer answer;
        DAS_RESULT_T result;
    } cases[] = {
        {"a time of 3 bytes", 5, {5, {1, 2, 3}}, 67},
        {"an event of 9 bytes", 7, {7, std::vector<uint8_t>(9, 1)}, 67},
        {"a fault of 15 bytes", 9, {9, std::vector<uint8_t>(15, 1)}, 67},
        {"information of one byte", 24, {24, {1}}, 67},
        {"a busy node", 6, {0, {6, 6, 0, 0}}, 65 + 6},
        {"another command", 8, {17, {}}, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DasNodeDescription node = smallDasNode(true);
        node.events = {{1, 0, 2305, 0, 571, 1}};
        const uint8_t command = c.command;
        const DasNodeAnswer answer = c.answer;
        // Installed before start(), so it is already active during CONFIG. That does no harm,
        // since CONFIG uses commands 33 and 3 and no case names either.
        node.script = [command, answer](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
            if (frame[3] == command) return answer;
            return std::nullopt;
        };
        start(node);
        // The event count must differ from zero or command 7 would not be sent. Command 9 is sent
        // to a fresh node even with a fault count of 0.
        count(1, 0);
        EXPECT_EQ(status(), c.result);
        rig.reset();
    }
}

}  // namespace
