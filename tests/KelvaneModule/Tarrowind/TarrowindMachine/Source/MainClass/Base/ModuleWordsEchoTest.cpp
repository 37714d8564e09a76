// The node's own status words against the simulated machine's control node and wire feeder: the
// machine records what the node says of itself, sends its control word back (or a scripted one),
// and the feeder's trigger and torch words land in the node's wire-feeder store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainClass/Base/MainDataControl.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "ModuleWordsRole.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

class ModuleWordsEchoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
        ASSERT_TRUE(rig.run(5000, [] {
            return GetMainModeIndex() == MAIN_MODE_READY && MainNetworkData[0].SystemNodeCount >= 5;
        }));
    }
    ModuleWordsRole& words() { return rig.machine().moduleWords(); }
    // The control word the node holds from the machine's control burst, if any.
    static std::optional<uint16_t> heldControlWord() {
        uint16_t value = 0;
        // An empty result means that no word is held, which differs from a held word of 0.
        // Comparing an empty optional with a value gives false, so the waits below simply go on
        // until the word arrives.
        return GetMainDataControlField16(kTokenSystemControl, &value) ? std::optional<uint16_t>(value)
                                                                       : std::nullopt;
    }
    static std::optional<uint16_t> feederField(uint16_t token) {
        uint16_t value = 0;
        return GetMainDataFeedbackField16(MAIN_DATA_FEEDBACK_WIRE_FEEDER, token, &value)
                   ? std::optional<uint16_t>(value)
                   : std::nullopt;
    }

    NodeRig rig{true, machineWithServiceTool()};
};

TEST_F(ModuleWordsEchoTest, TheNodesWordsAreRecordedAndTheControlWordComesBack) {
    std::vector<std::pair<uint16_t, uint16_t>> changes;
    words().onChange = [&](uint16_t token, uint16_t value) { changes.emplace_back(token, value); };
    // The indicators and the count are set before the flags, so that they are in place when the
    // flag change sends the words out.
    MainDataClassData.KelvaneQuorvantineIndicator = 0x0005;
    MainDataClassData.KelvaneVirnIndicator = 0x0009;
    MainDataClassData.KelvaneIdCount = 2;
    SetMainDataSystemControlFlags(0, 0x0003);
    // Bit 1 of the flags chooses the indicator that is sent: 0x0003 has it set and sends 0x0005,
    // while 0x2001 has it clear and sends 0x0009.
    ASSERT_TRUE(rig.run(1000, [&] { return words().controlWord == 0x0003; }));
    EXPECT_EQ(words().quorvantineIndicator, 0x0005) << "PC mode: the PC indicator";
    EXPECT_EQ(words().virnIndicator, 0) << "as the node said it in cloud mode, before";
    EXPECT_EQ(words().operatorIdCount, 2);
    EXPECT_EQ(words().lastCommand, 81);
    EXPECT_FALSE(heldControlWord()) << "no control node plays yet";

    words().controlEnabled = true;
    // The machine now plays the control node and sends back the word it recorded, so the node
    // receives its own flags as a control word.
    ASSERT_TRUE(rig.run(500, [] { return heldControlWord() == 0x0003; }));

    // Cloud mode: bit 1 clear, so the cloud indicator goes instead, and the echo follows.
    SetMainDataSystemControlFlags(0, 0x2001);
    ASSERT_TRUE(rig.run(1000, [] { return heldControlWord() == 0x2001; }));
    EXPECT_EQ(words().controlWord, 0x2001);
    EXPECT_EQ(words().virnIndicator, 0x0009);
    EXPECT_EQ(words().quorvantineIndicator, 0x0005) << "kept as last received";
    // Token 1123 is the control word, 1093 and 1095 the two indicators and 1120 the count. The
    // count stays 2 after the mode change and therefore has no second entry, although the words
    // keep being repeated.
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {1123, 0x0003}, {1093, 0x0005}, {1120, 2}, {1123, 0x2001}, {1095, 0x0009}};
    EXPECT_EQ(changes, expected) << "each word once per new value";

    words().controlEnabled = false;
    // The wait must exceed the 2000 ms for which a received control word is held.
    rig.run(2100);
    EXPECT_FALSE(heldControlWord()) << "the control burst stopped: the hold ran out";
}

TEST_F(ModuleWordsEchoTest, AScriptedControlWordGoesForItsBurstsThenTheEcho) {
    SetMainDataSystemControlFlags(0, 0x0003);
    ASSERT_TRUE(rig.run(1000, [&] { return words().controlWord == 0x0003; }));
    words().controlEnabled = true;
    words().scriptedControl = 0x1234;
    words().scriptedBursts = 1;
    // Waits for any word instead of 0x1234, so that an echo sent first would be caught by the next
    // check.
    ASSERT_TRUE(rig.run(200, [] { return heldControlWord().has_value(); }));
    EXPECT_EQ(heldControlWord(), 0x1234) << "the foreign word first";
    ASSERT_TRUE(rig.run(300, [] { return heldControlWord() == 0x0003; }));
    // The count proves that the change came with the very next burst: one scripted, one echoed.
    EXPECT_EQ(words().controlBursts, 2u) << "one scripted burst, then the echo a period later";

    words().scriptedControl = 0x4000;
    // A count of 0 keeps the scripted word for as long as it is set, whereas 1 above let it go
    // after a single burst. The second of running below would show a return to the echo.
    words().scriptedBursts = 0;  // held
    words().echo = false;
    ASSERT_TRUE(rig.run(200, [] { return heldControlWord() == 0x4000; }));
    rig.run(1000);
    EXPECT_EQ(heldControlWord(), 0x4000);
    EXPECT_EQ(words().controlWord, 0x0003) << "the node's own word is unchanged";
}

TEST_F(ModuleWordsEchoTest, TheFeedersScriptedTriggerAndTorchWordsReachTheWireFeederStore) {
    const uint64_t now = rig.clock.elapsed1us();
    // Script times are absolute on the rig's clock, hence the offset from now. Two steps are due
    // at once, and the third releases the trigger half a second later while the torch word has to
    // stay as it was.
    words().script = {{now, kTokenFeederActuator, 0x0008},
                      {now, kTokenLtdInputFlags, 0x0303},
                      {now + 500000, kTokenFeederActuator, 0x0000}};
    ASSERT_TRUE(rig.run(100, [] { return feederField(1300) == 0x0008; }));
    EXPECT_EQ(feederField(1127), 0x0303);
    ASSERT_TRUE(rig.run(700, [] { return feederField(1300) == 0x0000; })) << "the trigger released";
    EXPECT_EQ(feederField(1127), 0x0303);
    // Steps are removed from the script once they are played.
    EXPECT_TRUE(words().script.empty());

    // The feeder goes on repeating the words that have a value, which keeps the store held. Both
    // must be reset before the 2000 ms hold can run out.
    words().feederActuator.reset();
    words().torchInputs.reset();
    rig.run(2100);
    EXPECT_FALSE(feederField(1300)) << "the feeder went quiet: its store ran out";
}

TEST(ModuleWordsScriptTest, ParsesTimelinesAndRefusesTheRest) {
    // A step without a time is due at 0, values may be hexadecimal or decimal, and the result is
    // sorted by time: written as 2.5 s, none and 1 s, the steps come out at 0, 1000000 and 2500000
    // us.
    const auto steps = parseModuleWordsScript("1300=0x08@2.5,1127=771,1300=0@1");
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].at1us, 0u);
    EXPECT_EQ((*steps)[0].token, 1127);
    EXPECT_EQ((*steps)[0].value, 771);
    EXPECT_EQ((*steps)[1].at1us, 1000000u);
    EXPECT_EQ((*steps)[2].at1us, 2500000u);
    EXPECT_EQ((*steps)[2].value, 0x08);
    // One bad step refuses the whole script. The list covers missing parts, a token that is not
    // accepted, a value above 16 bits, negative numbers, a time with a unit and an empty step
    // between two commas.
    for (const char* bad : {"", "1300", "1300=", "1301=1", "1300=0x10000", "1300=1@", "1300=1@-1",
                            "1300=1@2s", "1300=1,,1127=2", "=1", "1300=-1"}) {
        EXPECT_FALSE(parseModuleWordsScript(bad)) << bad;
    }
}

TEST(ModuleWordsScriptTest, PairsAfterTheStepAndOnlyWholeOnes) {
    // Eleven bytes cannot hold the 12-byte step and give no result, while exactly twelve are a
    // valid word with an empty list of pairs.
    EXPECT_FALSE(decodeControl16Pairs(std::vector<uint8_t>(11)));
    EXPECT_EQ(decodeControl16Pairs(std::vector<uint8_t>(12)), TokenPairs{});
    auto payload = encodeControl16Payload(255, 4096, 5120, {{1123, 0x2003}, {1120, 4}});
    EXPECT_EQ(hexText(payload), "FF 00 00 10 00 14 00 00 00 00 00 00 63 04 03 20 60 04 04 00");
    // Without its last byte the payload has 19 bytes: 12 for the step, 4 for the first pair and 3
    // left over. The incomplete pair is dropped and the first one kept.
    payload.resize(payload.size() - 1);
    EXPECT_EQ(decodeControl16Pairs(payload), (TokenPairs{{1123, 0x2003}}));
}

}  // namespace
