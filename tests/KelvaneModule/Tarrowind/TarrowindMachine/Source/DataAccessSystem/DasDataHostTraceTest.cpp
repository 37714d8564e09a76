// The node's trace settings and their answer, the reassembly of scope-data blocks and their average,
// and the frame-log line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DasHostRig.h"
#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "MainSystem/MainStatus.h"

using DasApi::DasDataHost;
using Kelvane::test::DasHostRig;
using Kelvane::test::HandedAction;

namespace {

// The trace settings go out after the configuration; the node's answer sets the sample period,
// sources and largest set.
TEST(DasDataHostTrace, TraceSetAnswers) {
    // Multi-byte values in the payload are low byte first: 0x10, 0x27, 0, 0 is 0x2710, a period of
    // 10000 ns. A node error or a period of zero leaves 50000.
    struct Case {
        const char* name;
        uint8_t error;  // a node error instead of an answer
        std::vector<uint8_t> payload;
        uint32_t period;
        // Taken from the seventh byte and held to the four asked for: the full answer says 9 and 4
        // is expected, while 3 stays 3.
        uint8_t sources;
        // Bytes five and six together, so 0xD0, 0x07 gives 2000. The five-byte answer carries just
        // half of the value, and its 9 is not used.
        uint16_t maxSamples;
        bool logged;
    } cases[] = {
        {"unknown command", 1, {}, 50000, 0, 0, false},
        {"busy", 6, {}, 50000, 0, 0, true},
        {"period only", 0, {0x10, 0x27, 0, 0}, 10000, 2, 0, false},
        {"five bytes", 0, {0x10, 0x27, 0, 0, 9}, 10000, 2, 0, false},
        {"no period", 0, {0, 0, 0, 0, 0}, 50000, 2, 0, false},
        {"full", 0, {0xE8, 0x03, 0, 0, 0xD0, 0x07, 9, 0}, 1000, 4, 2000, false},
        {"three sources", 0, {0xE8, 0x03, 0, 0, 0x64, 0x00, 3, 0}, 1000, 3, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the period and sources of one answer from passing as the
        // result of the next.
        DasHostRig rig;
        // Four sources asked for; an older node (under 7 bytes) takes two.
        rig.host().SetTrace(0, 10, 0, 1, 2, 3, 255, 0, 128, 0, 0);
        std::vector<uint8_t> sent;
        // Runs for each action handed to the engine. Command 33 carries the trace settings; the
        // others get the rig's usual answer so that the host can get as far as sending them.
        rig.answer = [&](const HandedAction& action) {
            if (action.command != 33) return rig.defaultAnswer(action);
            const DAS_SYSTEM_MESSAGE_T& message = rig.engine().ActionArg.Data.Message;
            // Copied while the action is being answered, because the engine's argument area is
            // shared by the actions that follow.
            sent.assign(message.CommandFrame.Payload, message.CommandFrame.Payload + message.CommandPaySize);
            if (c.error != 0) return rig.finishNodeError(33, c.error);
            rig.finishCommand(c.payload, 33);
        };
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(sent, (std::vector<uint8_t>{0, 0, 10, 0, 0, 1, 2, 3, 255, 0, 128, 0, 0, 0, 0, 0}));
        EXPECT_EQ(rig.host().GetTraceSamplePeriod1ns(), c.period);
        EXPECT_EQ(rig.host().GetTraceSources(), c.sources);
        // Without a maximum from the node it is the configuration's (0 here).
        EXPECT_EQ(rig.host().GetTraceMaxSamples(), c.maxSamples);
        const std::string frames = rig.takeLog(DAS_LOG_FRAME);
        EXPECT_EQ(frames.find("** Trace Set Error: ") != std::string::npos, c.logged) << frames;
        // Holds for the error cases too: a refused setting is finished, not left waiting to be
        // sent again.
        EXPECT_FALSE(rig.host().IsRequested(DAS_HOST_TRACE_SET) || rig.host().IsActive(DAS_HOST_TRACE_SET));
    }
}

// Builds a scope answer: four header bytes, a 16-bit head, then the values, low byte first. The
// head has the offset in its lower 15 bits and the last-block mark in the top one, so offset 40
// with last set is 0x8028, sent as 0x28, 0x80. Offsets must stay below 0x8000 or they would read
// as the mark.
std::vector<uint8_t> scopeBlock(uint16_t offset, bool last, const std::vector<uint16_t>& values) {
    std::vector<uint8_t> frame = {0x45, 0, 1, 120};
    const uint16_t head = static_cast<uint16_t>(offset | (last ? 0x8000 : 0));
    frame.push_back(static_cast<uint8_t>(head));
    frame.push_back(static_cast<uint8_t>(head >> 8));
    for (uint16_t v : values) {
        frame.push_back(static_cast<uint8_t>(v));
        frame.push_back(static_cast<uint8_t>(v >> 8));
    }
    return frame;
}

// Hands the frame over as received on link 1. The size passed counts the payload without the four
// header bytes, so the frame needs at least four bytes or the subtraction wraps.
void deliver(const std::vector<uint8_t>& frame) {
    DasDataHostRawMessageRx(1, frame.data(), static_cast<uint16_t>(frame.size() - 4));
}

TEST(DasDataHostTrace, ScopeBlocksAreReassembled) {
    DasHostRig rig;
    rig.host().SetTrace(70, 1, 0, 255, 255, 255, 255, 0, 128, 0, 0);
    rig.answer = [&](const HandedAction& action) {
        if (action.command != 33) return rig.defaultAnswer(action);
        // Answers with a period of 1000 ns, a maximum of 0x1000 = 4096 samples and one source.
        rig.finishCommand({0xE8, 0x03, 0, 0, 0x00, 0x10, 1, 0}, 33);
    };
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.host().GetTraceMaxSamples(), 4096);

    // A first set shorter than the trace less 4 is dropped without a word.
    std::vector<uint16_t> values(40, 7);
    // Settling raises events of its own; they are cleared so that what follows counts scope events
    // alone.
    rig.events.clear();
    // Offset 0 with the last mark makes a complete set in one block, but its 40 values are under
    // 70 - 4 = 66.
    deliver(scopeBlock(0, true, values));
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.host().GetTraceSampleSetCounter(), 1u);

    // A block out of order discards what was held.
    deliver(scopeBlock(0, false, values));
    // The first block left 40 values held, so the next offset has to be 40.
    deliver(scopeBlock(5, true, values));
    EXPECT_EQ(rig.host().GetScopeDataSize(), 0u);
    const std::string frames = rig.takeLog(DAS_LOG_FRAME);
    EXPECT_NE(frames.find("Raw Data: Unexpected value offset 5 (expected 40)"), std::string::npos) << frames;
    // The rejected block was not kept either, so the same block is now measured against offset 0.
    deliver(scopeBlock(5, true, values));
    EXPECT_NE(rig.takeLog(DAS_LOG_FRAME).find("Raw Data: Unexpected value offset 5 (expected 0)"),
              std::string::npos);

    // Two blocks make a set, announced with its size.
    deliver(scopeBlock(0, false, values));
    deliver(scopeBlock(40, true, values));
    // Events were last cleared before the short set, so a count of one also shows that the dropped
    // and out-of-order blocks announced nothing.
    ASSERT_EQ(rig.events.size(), 1u);
    EXPECT_EQ(rig.events[0].event, DAS_EVENT_ID_SCOPE_DATA);
    EXPECT_EQ(rig.events[0].value, 80);

    // Frames that are not scope answers of this node empty the set.
    deliver(scopeBlock(0, false, values));
    std::vector<uint8_t> other = scopeBlock(0, false, values);
    // Same payload, but the fourth header byte no longer holds the 120 of a scope answer. The 40
    // values held from the block before must go.
    other[3] = 17;
    deliver(other);
    EXPECT_EQ(rig.host().GetScopeDataSize(), 0u);
}

TEST(DasDataHostTrace, ScopeAverages) {
    // For samples 1 and 2 the mean of 1.5 rounds up to 2, while the sixteenfold average keeps the
    // fraction as 24. With fewer than 64 samples the edge averages use what there is. At full
    // scale the sum times 16 no longer fits 32 bits, so a narrower calculation would show up here.
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        DAS_VALUE16_AVERAGE_T expected;
    } cases[] = {
        {"64 samples: the edges are the average",
         std::vector<uint16_t>(64, 100),
         {0, 100, 1600, 100, 100, 100, 100, 64, 5}},
        {"rounded", {1, 2}, {0, 2, 24, 2, 1, 2, 2, 2, 5}},
        {"full scale",
         std::vector<uint16_t>(65535, 65535),
         {0, 65535, 1048560, 65535, 65535, 65535, 65535, 65535, 5}},
    };
    std::vector<uint16_t> ramp;
    // Twice 64 samples, so the start and end averages cover separate halves and cannot be mistaken
    // for each other or for the whole.
    for (uint16_t i = 0; i < 128; ++i) ramp.push_back(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DAS_VALUE16_AVERAGE_T got{};
        DasDataHost::ComputeScopeAverage(c.samples, got);
        EXPECT_EQ(got.Average, c.expected.Average);
        EXPECT_EQ(got.AverageX16, c.expected.AverageX16);
        EXPECT_EQ(got.Maximum, c.expected.Maximum);
        EXPECT_EQ(got.Minimum, c.expected.Minimum);
        EXPECT_EQ(got.StartAverage, c.expected.StartAverage);
        EXPECT_EQ(got.EndAverage, c.expected.EndAverage);
        EXPECT_EQ(got.Samples, c.expected.Samples);
        EXPECT_EQ(got.Result, DAS_RESULT_DATA);
    }
    DAS_VALUE16_AVERAGE_T got{};
    DasDataHost::ComputeScopeAverage(ramp, got);
    EXPECT_EQ(got.StartAverage, 32);  // (0 + ... + 63 + 32) / 64
    // The values 64 to 127 add up to 6112, and (6112 + 32) / 64 is 96.
    EXPECT_EQ(got.EndAverage, 96);
    EXPECT_EQ(got.Average, 64);
}

// An empty frame becomes a null pointer with size 0, which is printed as a time-out. Otherwise the
// size is that of the payload, without the four header bytes.
CxString frameLine(uint8_t link, const std::vector<uint8_t>& frame) {
    CxString text;
    DasDataHost::PrintMessage(text, link, frame.empty() ? nullptr : frame.data(),
                              static_cast<uint16_t>(frame.empty() ? 0 : frame.size() - 4));
    return text;
}

std::string str(const CxString& text) { return std::string(text.begin(), text.end()); }

TEST(DasDataHostTrace, FrameLogLines) {
    // Not used by name below, yet needed: PrintMessage is static and gets just a link and a frame,
    // so names such as "Preset" and "Trim" come from the tables set up here.
    DasHostRig rig;  // node 1.0 with the power source's tables
    // One payload byte more than the 32 that are printed.
    std::vector<uint8_t> thirtyThree(4 + 33, 0xAB);
    thirtyThree[0] = 0x05;
    thirtyThree[1] = 1;
    thirtyThree[2] = 0;
    thirtyThree[3] = 24;
    // The order of the cases matters: the error answer 0x47 shows 0ms because the action 0x07 was
    // printed just before it. The 0x4A answer matches no such command and shows no time.
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        bool broadcastLog;
        std::string expected;
    } cases[] = {
        {"time-out", {}, false, "[1.*>*]  Message timeout"},
        {"get field with its table and field",
         {0x03, 1, 0, 16, 2, 1, 0, 0},
         false,
         "[1.1>0]  sCMD Tx03 \"Get Field16\":16 \"Preset\":2[0].\"Trim\":1 $4 [ 02 01 00 00 ]"},
        {"get group",
         {0x03, 1, 0, 17, 0, 0, 0, 0},
         false,
         "[1.1>0]  sCMD Tx03 \"Get Group16\":17 \"Status\":0[0] $4 [ 00 00 00 00 ]"},
        {"action",
         {0x07, 1, 0, 32, 0x09, 0x15, 1, 0, 0, 0, 0, 0},
         false,
         "[1.1>0]  sCMD Tx07 \"Action\":32 \"Select Memory\":5385 $8 [ 09 15 01 00 00 00 00 00 ]"},
        {"error answer, in time",
         {0x47, 0, 1, 0, 32, 8, 0, 0},
         false,
         "[1.0>1]  sRSP Tx07 \"Error\":0 $4 0ms *ERROR* [ 20 08 00 00 ]"},
        {"end of list is no error",
         {0x4A, 0, 1, 0, 3, 4, 0, 0},
         false,
         "[1.0>1]  sRSP Tx0A \"Error\":0 $4 [ 03 04 00 00 ]"},
        {"32 bytes shown", thirtyThree, false, ""},
        {"node's own protocol", {0xC2, 1, 2, 5}, false, "[1.1>2]  iRSP Tx02 5 $0"},
        {"broadcast, log off", {0x00, 3, 24, 98, 1, 2}, false, ""},
        {"broadcast",
         {0x00, 3, 24, 98, 1, 2},
         true,
         "[1.3>*]  sBRD (\"System Control\":24) Tx00 \"Feedback16\":98 $2 [ 01 02 ]"},
        {"own broadcast", {0x80, 3, 24, 7}, true, "[1.3>*]  iBRD 24 Tx00 7 $0"},
        {"slot", {0x40, 6, 0, 0, 9}, true, "[1.*>*]  sSLT (6) Tx00 $1 [ 09 ]"},
        {"slot, log off", {0x40, 6, 0, 0, 9}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableDasBroadcastLog(c.broadcastLog);
        const std::string line = str(frameLine(1, c.frame));
        // Picks out the 33-byte case by its 4 + 33 bytes; its empty expected text is not compared.
        if (c.frame.size() == 37) {
            EXPECT_NE(line.find(" $33 [ AB AB"), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 4), "AB ]");
            // Each shown byte takes three characters, "AB ", and the closing bracket one more: 32
            // * 3 + 1 = 97.
            EXPECT_EQ(line.size() - line.find("[ ") - 2, 32u * 3 + 1);
        } else {
            EXPECT_EQ(line, c.expected);
        }
    }
    // The switch outlives this test, and the message log test below counts on it being off.
    EnableDasBroadcastLog(false);

    // The response time goes on the answer to the last command only.
    str(frameLine(1, {0x09, 1, 0, 17, 0, 0, 0, 0}));
    // Moving the millisecond counter by hand makes the response time exact. The answer 0x48 does
    // not match command 0x09 and shows none; it also leaves the command remembered, so 0x49 still
    // gets its 12ms.
    MainStatusData.UpCounter1ms += 12;
    EXPECT_EQ(str(frameLine(1, {0x48, 0, 1, 17})), "[1.0>1]  sRSP Tx08 \"Get Group16\":17 $0");
    EXPECT_EQ(str(frameLine(1, {0x49, 0, 1, 17})), "[1.0>1]  sRSP Tx09 \"Get Group16\":17 $0 12ms");
}

TEST(DasDataHostTrace, MessageLogWritesEveryFrameToLogZero) {
    DasHostRig rig;
    EXPECT_FALSE(DasMessageLogIsEnabled());
    EnableDasMessageLog(true);
    EXPECT_TRUE(DasMessageLogIsEnabled());
    const std::vector<uint8_t> frame = {0x03, 1, 0, 17, 0, 0, 0, 0};
    LogMainSystemDasFrame(1, frame.data(), 4);
    // The same log function reached through its pointer; no frame and size 0 stand for a time-out.
    GetMainSystemDasLogFunction()(1, nullptr, 0);
    const std::vector<uint8_t> broadcast = {0x00, 3, 24, 98};
    LogMainSystemDasFrame(1, broadcast.data(), 0);  // the broadcast log is off: nothing
    // Comparing the whole log proves that the broadcast left no trace. The line ends are added on
    // this path; PrintMessage alone does not write them.
    EXPECT_EQ(rig.takeLog(DAS_LOG_FRAME),
              "[1.1>0]  sCMD Tx03 \"Get Group16\":17 \"Status\":0[0] $4 [ 00 00 00 00 ]\r\n"
              "[1.*>*]  Message timeout\r\n");
    EnableDasMessageLog(false);
    EXPECT_FALSE(DasMessageLogIsEnabled());
}

}  // namespace
