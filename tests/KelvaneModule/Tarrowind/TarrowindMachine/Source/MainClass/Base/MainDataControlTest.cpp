// Control and feedback words on a joined node: held stores, the own Feedback16 broadcast and the
// facade's manual fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MachineDatagramCodec.h"
#include "MainClass/Base/MainDataControl.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// A control word's payload: the step {node 255, 0, mode 4096, command, 0, 0, 0} and the pairs.
std::vector<uint8_t> controlWord(uint16_t command, std::vector<std::pair<uint16_t, uint16_t>> pairs = {}) {
    // The 16-bit fields go low byte first: 0x00, 0x10 is mode 0x1000 = 4096, and command 5120 =
    // 0x1400 becomes 00 14. The step takes 12 bytes, and the pairs start right behind it.
    std::vector<uint8_t> payload = {
        255, 0, 0x00, 0x10, static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8), 0, 0,
        0,   0, 0,    0};
    // Each pair adds four bytes, so {1100, 7} becomes 4C 04 07 00. The last argument of
    // MainDataControl16Rx in the tests is the number of these pairs, and has to be changed
    // together with the list.
    for (const auto& [token, value] : pairs) {
        payload.insert(payload.end(), {static_cast<uint8_t>(token), static_cast<uint8_t>(token >> 8),
                                       static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    return payload;
}

// The node's own broadcasts (command 80 or 81) sent since `from`: time and payload.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> ownBroadcasts(NodeRig& rig, size_t from,
                                                                     uint8_t command) {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> out;
    for (size_t i = from; i < rig.network.sent.size(); i++) {
        const auto& bytes = rig.network.sent[i].bytes;
        // The size is tested first so that the fixed offsets can be read: 34 bytes are the 22 in
        // front of the payload and a 12-byte step without pairs. Shorter datagrams are passed
        // over.
        if (bytes.size() >= 34 && bytes[18] == 0x00 && bytes[19] == 1 && bytes[21] == command) {
            out.push_back({rig.network.sent[i].at1us, std::vector<uint8_t>(bytes.begin() + 22, bytes.end())});
        }
    }
    return out;
}

class MainDataControlTest : public ::testing::Test {
  protected:
    // A failed assertion in SetUp makes gtest skip the test body, so the tests can rely on a node
    // that is ready and sees at least five nodes.
    void SetUp() override {
        // The data-access host binds the loop link; the node's messages are delivered there.
        ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
        ASSERT_TRUE(rig.run(5000, [] {
            return GetMainModeIndex() == MAIN_MODE_READY && MainNetworkData[0].SystemNodeCount >= 5;
        }));
    }
    // gtest builds a new fixture for each test, so each one starts with its own rig and joins
    // again.
    NodeRig rig{true, machineWithServiceTool()};
};

TEST_F(MainDataControlTest, ControlIsHeldByItsCommand) {
    struct Case {
        uint16_t command;
        uint32_t held1ms;
    };
    // The hold depends on the command in the step: 250 ms for 6000 and 2000 ms for 5120. The word
    // is sent once and read 5 ms before and 5 ms after its limit, at 245 and 255 ms or at 1995 and
    // 2005 ms; the reads in between must not prolong it.
    for (const auto& c : {Case{6000, 250}, Case{5120, 2000}}) {
        SCOPED_TRACE(c.command);
        const auto word = controlWord(c.command, {{1100, 7}});
        ASSERT_TRUE(MainDataControl16Rx(0, 96, 2, 24, word.data(), 1));
        uint16_t value = 0;
        EXPECT_TRUE(GetMainDataControlField16(1100, &value));
        EXPECT_EQ(value, 7);
        rig.run(c.held1ms - 5);
        EXPECT_TRUE(GetMainDataControlField16(1100, &value));
        rig.run(10);
        EXPECT_FALSE(GetMainDataControlField16(1100, &value));
    }
}

// Both words have command 96 and class 24 and differ in the sending node, 2 or 3, and in the
// value. While node 2's word is held, node 3's goes to the OTHER feedback store and leaves the
// control value at 1.
TEST_F(MainDataControlTest, ASecondControlNodeIsFeedbackWhileTheFirstIsHeld) {
    const auto word = controlWord(5120, {{1100, 1}});
    ASSERT_TRUE(MainDataControl16Rx(0, 96, 2, 24, word.data(), 1));
    const auto other = controlWord(5120, {{1100, 2}});
    ASSERT_TRUE(MainDataControl16Rx(0, 96, 3, 24, other.data(), 1));
    uint16_t value = 0;
    ASSERT_TRUE(GetMainDataFeedbackField16(MAIN_DATA_FEEDBACK_OTHER, 1100, &value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(GetMainDataControlField16(1100, &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(GetMainDataFeedbackField16(5, 1100, &value));
}

TEST_F(MainDataControlTest, TheControlWordsModeAndTheFeedbackStepsWhileHeld) {
    EXPECT_FALSE(MainDataControlHasActiveFault()) << "no control word held";
    // Step {node 7, counter 0, mode 4105 (fault), command 5120}.
    auto fault = controlWord(5120);
    fault[0] = 7;
    // Just the low byte of the mode is replaced; the high byte 0x10 set by controlWord stays,
    // which gives 0x1009 = 4105.
    fault[2] = 0x09;
    ASSERT_TRUE(MainDataControl16Rx(0, 96, 2, 24, fault.data(), 0));
    EXPECT_TRUE(MainDataControlHasActiveFault());
    EXPECT_FALSE(MainDataControlIsActive());
    // Command 5120 is held for 2000 ms, so 2010 ms lets the fault word lapse before the next word
    // is sent.
    rig.run(2010);
    EXPECT_FALSE(MainDataControlHasActiveFault()) << "the hold ran out";
    auto run = controlWord(5120);
    run[2] = 0x06;  // mode 4102
    ASSERT_TRUE(MainDataControl16Rx(0, 96, 2, 24, run.data(), 0));
    EXPECT_FALSE(MainDataControlHasActiveFault());
    EXPECT_TRUE(MainDataControlIsActive());
    rig.run(2010);

    // A user interface's feedback (class 31) with step {node 255, counter 9, mode 4101, command 6000}.
    auto feedback = controlWord(6000);
    feedback[1] = 9;
    feedback[2] = 0x05;
    ASSERT_TRUE(MainDataControl16Rx(0, 98, 5, 31, feedback.data(), 0));
    AD_SYS_CONTROL16_STEP_T step{};
    ASSERT_TRUE(GetMainDataFeedbackStep(MAIN_DATA_FEEDBACK_USER_INTERFACE, &step));
    EXPECT_EQ(step.Node, 255);
    EXPECT_EQ(step.ChangeCounter, 9);
    EXPECT_EQ(step.SystemMode, 4101);
    EXPECT_EQ(step.Command, 6000);
    // Seven different values make it visible if a failed read writes to the caller's step.
    const AD_SYS_CONTROL16_STEP_T untouched{1, 2, 3, 4, 5, 6, 7};
    // The two refusals differ: the wire feeder's store exists but has received nothing, while the
    // COUNT index lies one past the last store.
    for (uint8_t store : {static_cast<uint8_t>(MAIN_DATA_FEEDBACK_WIRE_FEEDER), static_cast<uint8_t>(MAIN_DATA_FEEDBACK_COUNT)}) {
        SCOPED_TRACE(store);
        step = untouched;
        EXPECT_FALSE(GetMainDataFeedbackStep(store, &step)) << "not held, or no such store";
        EXPECT_EQ(step.Node, 1);
        EXPECT_EQ(step.SystemMode, 3);
    }
    EXPECT_FALSE(GetMainDataFeedbackStep(MAIN_DATA_FEEDBACK_USER_INTERFACE, nullptr));

    // The step arrived with node 255, the same value a release leaves, so another node is written
    // into the store first; otherwise the release would show no effect.
    MainDataFeedback[MAIN_DATA_FEEDBACK_USER_INTERFACE].Control16.Step.Node = 4;
    EXPECT_TRUE(ReleaseMainDataFeedbackNode(MAIN_DATA_FEEDBACK_USER_INTERFACE));
    ASSERT_TRUE(GetMainDataFeedbackStep(MAIN_DATA_FEEDBACK_USER_INTERFACE, &step));
    EXPECT_EQ(step.Node, 255);
    EXPECT_EQ(step.Command, 6000) << "only the node is released";
    EXPECT_FALSE(ReleaseMainDataFeedbackNode(MAIN_DATA_FEEDBACK_COUNT));
    rig.run(4010);
    EXPECT_FALSE(GetMainDataFeedbackStep(MAIN_DATA_FEEDBACK_USER_INTERFACE, &step)) << "the hold ran out";
}

TEST_F(MainDataControlTest, AWireFeederFeedbackIsReadFromItsStoreWhileHeld) {
    MachineSimulator::BroadcastRole feeder;
    feeder.node = 3;
    feeder.nodeClass = 28;
    feeder.command = 98;
    feeder.pairs = {{1200, 55}};
    feeder.next1us = rig.clock.elapsed1us();
    // A second broadcast would renew the hold, so the period of 60 s puts it far behind the end of
    // the test.
    feeder.period1us = 60 * 1000000ull;  // once
    rig.machine().broadcasters().push_back(feeder);
    uint16_t value = 0;
    ASSERT_TRUE(rig.run(
        50, [&] { return GetMainDataFeedbackField16(MAIN_DATA_FEEDBACK_WIRE_FEEDER, 1200, &value); }));
    EXPECT_EQ(value, 55);
    // Time counts from the pass in which the value first showed: at 1990 ms it is still held, and
    // 20 ms later the 2000 ms are over.
    rig.run(1990);
    EXPECT_TRUE(GetMainDataFeedbackField16(MAIN_DATA_FEEDBACK_WIRE_FEEDER, 1200, &value))
        << "idle: held 2000 ms";
    rig.run(20);
    EXPECT_FALSE(GetMainDataFeedbackField16(MAIN_DATA_FEEDBACK_WIRE_FEEDER, 1200, &value));
}

TEST_F(MainDataControlTest, OwnBroadcastEvery400MsAndFastAfterAFlagChange) {
    MainDataClassData.KelvaneQuorvantineIndicator = 5;
    MainDataClassData.KelvaneIdCount = 2;
    SetMainDataSystemControlFlags(0, 2);
    // A flag change causes a quick series of broadcasts; this second lets it pass so that the
    // spacing measured next is the regular one.
    rig.run(1000);
    size_t from = rig.network.sent.size();
    rig.run(2100);
    auto sent = ownBroadcasts(rig, from, 81);
    ASSERT_GE(sent.size(), 5u);
    // The step reads node 255, mode 0x1005 = 4101 and command 0x1400 = 5120. The pairs follow:
    // 0x0463 = 1123 with the flags 2, 0x0445 = 1093 with the indicator 5, and 0x0460 = 1120 with
    // the count 2.
    EXPECT_EQ(hexText(sent.back().second),
              "FF 00 05 10 00 14 00 00 00 00 00 00 63 04 02 00 45 04 05 00 60 04 02 00");
    for (size_t i = 1; i < sent.size(); i++) {
        EXPECT_NEAR(static_cast<double>(sent[i].first - sent[i - 1].first), 400000.0, 2000.0);
    }

    // Passes of 100 us are needed to tell apart broadcasts that may be at most 600 us from each
    // other.
    rig.pass1us = 100;
    from = rig.network.sent.size();
    SetMainDataSystemControlFlags(0, 3);
    rig.run(50);
    sent = ownBroadcasts(rig, from, 81);
    // The assertion also protects the loop below, which reads entries 0 to 4. Exactly five are
    // expected because the next broadcast, 400 ms later, falls outside the 50 ms window.
    ASSERT_GE(sent.size(), 5u);
    for (size_t i = 1; i < 5; i++) {
        EXPECT_LE(sent[i].first - sent[i - 1].first, 600u) << i;
    }
    EXPECT_EQ(sent.size(), 5u) << "then the 400 ms spacing again";
}

TEST_F(MainDataControlTest, ManualFaultRaisesTheModeFaultAndAFault16Broadcast) {
    rig.run(3100);  // faults are taken after the self-test time
    MainDataClassData.ManualFaultCode = 1900;
    rig.run(10);
    // Code 1900 appears in three forms: bit 19 of the active faults, fault ID 2580, and the code
    // itself in the broadcast.
    EXPECT_EQ(GetMainModeActiveFaults(), 1u << 19);
    EXPECT_EQ(GetMainModeFaultID(0), 2580);
    const size_t from = rig.network.sent.size();
    rig.run(450);
    const auto sent = ownBroadcasts(rig, from, 80);
    ASSERT_FALSE(sent.empty());
    const std::string payload = hexText(sent.back().second);
    // Pairs of the payload: 1032 and 1033 hold the low and high half of the fault bits, and 1 <<
    // 19 = 0x00080000 gives 0 and 8. Then 1307 holds 0x0A14 = 2580 and 1308 holds 0x076C = 1900.
    EXPECT_NE(payload.find("08 04 00 00 09 04 08 00 1B 05 14 0A 1C 05 6C 07"), std::string::npos) << payload;
    MainDataClassData.ManualFaultCode = 0;
    rig.run(10);
    EXPECT_EQ(GetMainModeFaultCode(), 0);
}

}  // namespace
