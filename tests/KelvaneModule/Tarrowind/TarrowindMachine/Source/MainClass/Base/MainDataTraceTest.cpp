/*
 * Drives the node's trace recorder through its whole cycle: a command sets the sampling period,
 * the number of sets and the sources, the node samples while the rig runs, and the finished
 * recording is read out in runs. The state moves from sampling to transfer when the count or the
 * trigger ends the recording, and reading the last run starts the next one. The response to a
 * command shows the limits applied to the request. A reader therefore has to take runs until a
 * size of 0 comes back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MachineDatagramCodec.h"
#include "MainClass/Base/MainDataTrace.h"
#include "MainSystem/MainMode.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// Puts the set count and the period in microseconds, both low byte first, in front of the source
// bytes. In the longer commands below, 255 fills unused source places, and then come the trigger's
// field, mode and delay and, from the ninth byte on, its compare value.
std::vector<uint8_t> traceCommand(uint16_t samples, uint16_t scale1us, std::vector<uint8_t> rest) {
    rest.insert(rest.begin(), {static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8),
                               static_cast<uint8_t>(scale1us), static_cast<uint8_t>(scale1us >> 8)});
    return rest;
}

class MainDataTraceTest : public ::testing::Test {
  protected:
    void SetUp() override { rig.run(100); }
    NodeRig rig{false};
    uint8_t response[AD_SYS_RESPONSE_TRACE_SIZE] = {};
    uint8_t run[2 + 2 * MD_TRACE_RUN_SAMPLES] = {};
};

TEST_F(MainDataTraceTest, RecordsTheRequestedSetsThenHandsThemOut) {
    const auto command = traceCommand(10, 2000, {0, 1});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    // The period is returned in nanoseconds, low byte first: 0x001E8480 = 2000000, for the 2000 us
    // asked for.
    EXPECT_EQ(hexText(std::vector<uint8_t>(response, response + 7)), "80 84 1E 00 0A 00 02")
        << "2 ms, 10 sets, 2 sources";
    // Ten sets 2 ms apart need about 20 ms, so the state is checked at 18 and at 22 ms.
    rig.run(18);
    EXPECT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_SAMPLE);
    rig.run(4);
    ASSERT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_TRANSFER);
    ASSERT_EQ(GetMainDataTraceBuffer(run), 2 + 2 * 20);
    // The first two bytes of a run are its offset, and bit 15 marks the last run.
    EXPECT_EQ(run[1], 0x80) << "one run: the last";
    EXPECT_EQ(run[2], GetMainModeIndex()) << "source 0 is the mode index";
    EXPECT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_SAMPLE) << "sampling starts again";
    EXPECT_EQ(GetMainDataTraceBuffer(run), 0);
}

TEST_F(MainDataTraceTest, LimitsTheValuesAndTheShortestPeriod) {
    const auto command = traceCommand(3000, 10, {0, 1, 2, 255, 255, 0, 0, 0, 0, 0, 0, 0});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    // 0x000F4240 is 1000000 ns, so the 10 us asked for were raised to 1 ms. The 3000 sets of 3
    // sources would be 9000 values; the limit of 4000 leaves 4000 / 3 = 1333 = 0x0535 sets.
    EXPECT_EQ(hexText(std::vector<uint8_t>(response, response + 7)), "40 42 0F 00 35 05 03")
        << "1 ms, 4000 / 3 sets";
}

TEST_F(MainDataTraceTest, ATriggerStopsAfterItsDelay) {
    // Trigger on field 0 (the mode index) greater than 1, delay 128/256 of the 8 sets.
    const auto command = traceCommand(8, 1000, {0, 255, 255, 255, 0, 4, 128, 0, 1, 0, 0, 0});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    // A plain recording of 8 sets at 1 ms would be over by now. With the trigger, sampling goes on
    // for half of the 8 sets, 4 ms, after it is taken.
    rig.run(11);
    EXPECT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_SAMPLE);
    rig.run(3);
    EXPECT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_TRANSFER);
    const uint16_t size = GetMainDataTraceBuffer(run);
    EXPECT_EQ(size, 2 + 2 * 8);
}

TEST_F(MainDataTraceTest, ATriggerTakenByHandStopsARecordingWaitingForItsCondition) {
    EXPECT_FALSE(TriggerMainDataTrace()) << "nothing is recording";
    // Without a trigger mode the count alone ends the recording: there is no trigger to take.
    auto command = traceCommand(8, 1000, {0, 255});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    EXPECT_FALSE(TriggerMainDataTrace());

    // Mode index equal to 40 never holds; no delay.
    command = traceCommand(8, 1000, {0, 255, 255, 255, 0, 6, 0, 0, 40, 0, 0, 0});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    // The time for 8 sets passes several times over, which shows that the count does not end a
    // recording that has a trigger mode.
    rig.run(30);
    ASSERT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_SAMPLE) << "still waiting for its condition";
    EXPECT_TRUE(TriggerMainDataTrace());
    EXPECT_FALSE(TriggerMainDataTrace()) << "already triggered";
    rig.run(2);
    ASSERT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_TRANSFER);
    EXPECT_FALSE(TriggerMainDataTrace()) << "not while the samples wait to be handed out";
    EXPECT_EQ(GetMainDataTraceBuffer(run), 2 + 2 * 8);
    EXPECT_TRUE(TriggerMainDataTrace()) << "once read, the next recording waits for its trigger";
}

TEST_F(MainDataTraceTest, LongRecordingsComeInRuns) {
    const auto command = traceCommand(300, 1000, {0, 1});
    SetMainDataTrace(command.data(), static_cast<uint16_t>(command.size()), response);
    rig.run(305);
    ASSERT_EQ(GetMainDataTraceState(), MD_TRACE_STATE_TRANSFER);
    std::vector<uint16_t> offsets;
    uint32_t samples = 0;
    // Offsets count values, not bytes: 300 sets of 2 sources are 600 values, handed out as 271,
    // 271 and 58. The limit of five reads keeps a recorder that never returns 0 from hanging the
    // test.
    for (int i = 0; i < 5; i++) {
        const uint16_t size = GetMainDataTraceBuffer(run);
        if (size == 0) {
            break;
        }
        offsets.push_back(static_cast<uint16_t>(run[0] | (run[1] << 8)));
        samples += (size - 2) / 2;
    }
    EXPECT_EQ(samples, 600u);
    EXPECT_EQ(offsets, (std::vector<uint16_t>{0, 271, 0x8000 | 542}));
}

}  // namespace
