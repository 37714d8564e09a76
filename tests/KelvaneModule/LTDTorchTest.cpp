/*
 * Feeds scripted input bytes to the torch object one at a time and checks which button requests
 * come out on a recording publisher. The table-driven tests run every case through both the left
 * and the right update method, with a new publisher and torch each time, so no history passes from
 * one run to the next. Other tests interleave the two sides, clear the histories halfway through a
 * gesture, or leave the publisher unset and read the torch's own counters and fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/LTDTorch.h"
#include "RecordingPublisher.h"

namespace {

using KelvaneTest::RecordingPublisher;

// Gives the event numbers of the whole recording in publishing order, so a caller that wants only
// the new ones must skip those it has already counted.
std::vector<uint32_t> eventsOf(const RecordingPublisher& bus) {
    std::vector<uint32_t> events;
    for (const auto& message : bus.on("ltd_torch_button_request")) {
        events.push_back(message.as<Kelvane::LtdTorchButtonRequest>().get_EventEnum());
    }
    return events;
}

// Checks after every sample, not just at the end, so an event that comes a sample early or is
// published twice fails at that sample. In the trigger case the bytes 01 05 07 05 01 must give 2
// on the fifth sample and nothing before it, and no 1 although the advance bit is released there
// too.
TEST(LTDTorchTest, GesturesInTheHistoryBecomeButtonEvents) {
    struct Case {
        const char* name;
        std::vector<uint8_t> samples;
        // The events published after each sample, in order.
        std::vector<std::vector<uint32_t>> after;
    };
    const Case cases[] = {
        {"advance pressed and released", {0x01, 0x05, 0x01}, {{}, {}, {1}}},
        {"trigger tapped while advance held", {0x01, 0x05, 0x07, 0x05, 0x01}, {{}, {}, {}, {}, {2}}},
        {"ignore switch toggled", {0x01, 0x09}, {{}, {3}}},
        {"invalid bytes count but never match", {0x00, 0x00, 0x00, 0x00, 0x00}, {{}, {}, {}, {}, {}}},
        {"a repeated valid byte does not count", {0x01, 0x05, 0x05, 0x01}, {{}, {}, {}, {1}}},
        {"advance released with the trigger held is no gesture", {0x01, 0x07, 0x03}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        for (bool left : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (left ? " (left)" : " (right)"));
            RecordingPublisher bus;
            LTDTorch torch;
            torch.mpClient = &bus;
            std::vector<uint32_t> seen;
            for (size_t i = 0; i < c.samples.size(); ++i) {
                if (left) {
                    torch.UpdateLeftLTDTorchInputState(c.samples[i]);
                } else {
                    torch.UpdateRightLTDTorchInputState(c.samples[i]);
                }
                // The recording only grows, so what lies past the size of the previous list is
                // what this sample caused. With nothing seen and {1} recorded after the third
                // sample, the tail is {1}.
                const std::vector<uint32_t> events = eventsOf(bus);
                EXPECT_EQ(std::vector<uint32_t>(events.begin() + seen.size(), events.end()), c.after[i])
                    << "after sample " << i + 1;
                seen = events;
            }
            EXPECT_EQ(bus.messages.size(), seen.size()) << "only button requests go out";
        }
    }
}

// The machine is lost and comes back: the samples from before must not complete a gesture with
// the first ones after. Each case would give its event without the clearing.
TEST(LTDTorchTest, ClearedHistoriesCompleteNoGestureFromBeforeTheClearing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
        std::vector<uint32_t> events;  // published after the clearing
    };
    const Case cases[] = {
        {"advance released after the loss", {0x01, 0x05}, {0x01}, {}},
        {"trigger tap finished after the loss", {0x01, 0x05, 0x07, 0x05}, {0x01}, {}},
        {"ignore switch seen again after the loss", {0x01}, {0x09}, {}},
        {"a whole gesture after the loss still counts", {0x01, 0x05}, {0x01, 0x05, 0x01}, {1}},
    };
    for (const Case& c : cases) {
        for (bool left : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (left ? " (left)" : " (right)"));
            RecordingPublisher bus;
            LTDTorch torch;
            torch.mpClient = &bus;
            auto feed = [&](const std::vector<uint8_t>& samples) {
                for (uint8_t sample : samples) {
                    if (left) {
                        torch.UpdateLeftLTDTorchInputState(sample);
                    } else {
                        torch.UpdateRightLTDTorchInputState(sample);
                    }
                }
            };
            // This part must publish nothing by itself, because the final comparison reads the
            // whole recording and would count an earlier event as one from after the clearing.
            feed(c.before);
            ASSERT_TRUE(bus.messages.empty());
            torch.ClearHistories();
            feed(c.after);
            EXPECT_EQ(eventsOf(bus), c.events);
        }
    }
}

// In a shared history the first four bytes would read 01 05 05 01, which the repeated-byte case
// above shows to be an advance gesture. Kept apart, left holds 01 05 and right 05 01, and only the
// next left 01 completes one.
TEST(LTDTorchTest, SidesKeepTheirOwnHistory) {
    RecordingPublisher bus;
    LTDTorch torch;
    torch.mpClient = &bus;
    torch.UpdateLeftLTDTorchInputState(0x01);
    torch.UpdateRightLTDTorchInputState(0x05);
    torch.UpdateLeftLTDTorchInputState(0x05);
    torch.UpdateRightLTDTorchInputState(0x01);
    EXPECT_TRUE(bus.messages.empty());
    EXPECT_EQ(torch.mNumberOfLeftTorchUpdates, 2);
    EXPECT_EQ(torch.mNumberOfRightTorchUpdates, 2);
    torch.UpdateLeftLTDTorchInputState(0x01);
    EXPECT_EQ(eventsOf(bus), std::vector<uint32_t>{1});
}

TEST(LTDTorchTest, HistoryCountStopsAtFiveAndEventsNeedAPublisher) {
    LTDTorch torch;
    // Zero bytes are counted even when repeated, unlike valid ones, so seven of them would give 7
    // without the limit.
    for (int i = 0; i < 7; ++i) {
        torch.UpdateLeftLTDTorchInputState(0x00);
    }
    EXPECT_EQ(torch.mNumberOfLeftTorchUpdates, 5);
    // Without a publisher the gesture is logged and dropped, nothing else happens.
    torch.UpdateLeftLTDTorchInputState(0x01);
    torch.UpdateLeftLTDTorchInputState(0x09);
    // The newest byte sits in mLeftIn and the one before it in mLeftIn_1, so the history still
    // moved on although the event had nowhere to go.
    EXPECT_EQ(torch.mLeftIn, 0x09);
    EXPECT_EQ(torch.mLeftIn_1, 0x01);
}

}  // namespace
