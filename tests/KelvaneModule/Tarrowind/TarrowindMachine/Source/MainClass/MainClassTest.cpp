// The node class's interface events and text module, fed directly: what each operator event does
// to standby, service and the change counter, and when the text module gives a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainClass/MainClassInterface.h"
#include "MainClass/MainClassText.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;
using Bytes = std::vector<uint8_t>;

Bytes event(uint8_t counter, uint16_t id, uint16_t argument, size_t size) {
    // Fields go low byte first: event 5637 = 0x1605 becomes 05 16 and argument 7296 = 0x1C80
    // becomes 80 1C.
    Bytes bytes = {0,
                   counter,
                   static_cast<uint8_t>(id),
                   static_cast<uint8_t>(id >> 8),
                   static_cast<uint8_t>(argument),
                   static_cast<uint8_t>(argument >> 8)};
    // The resize works both ways: 12 pads with zeros, 4 cuts the argument off, and 3 cuts into the
    // event id itself.
    bytes.resize(size, 0);
    return bytes;
}

TEST(MainClass, InterfaceEventsActOnStandbyServiceAndTheCounter) {
    struct Case {
        const char* name;
        bool standbyBefore;
        uint16_t eventId;
        uint16_t argument;  // button or token
        size_t size;
        bool standby;
        bool service;
        int counterSteps;
    };
    // Button 7296 switches standby and 7332 service; other buttons only advance the counter on a
    // push or hold. In standby, a push or release that leaves it is used up by that and does not
    // count, while an adjust both leaves standby and counts. Sizes matter too: 4 bytes are enough
    // for a button event, 3 are not, an adjust is taken with 12 bytes and a modify of 11 is
    // ignored.
    const Case cases[] = {
        {"standby push enters standby", false, 5637, 7296, 6, true, false, 0},
        {"standby push leaves standby", true, 5637, 7296, 6, false, false, 0},
        {"service push toggles service", false, 5637, 7332, 6, false, true, 0},
        {"another button's push advances the counter", false, 5637, 7298, 6, false, false, 1},
        {"another button's hold advances the counter", false, 5638, 7298, 6, false, false, 1},
        {"a press changes nothing", false, 5635, 7298, 6, false, false, 0},
        {"in standby, any button's hold release leaves it", true, 5640, 7298, 6, false, false, 0},
        {"in standby, a long release leaves it", true, 5641, 7298, 6, false, false, 0},
        {"in standby, a press keeps it", true, 5635, 7296, 6, true, false, 0},
        {"5646 is accepted", true, 5646, 7296, 6, true, false, 0},
        {"adjust advances the counter", false, 5633, 1100, 12, false, false, 1},
        {"adjust in standby leaves it, and advances", true, 5633, 1100, 12, false, false, 1},
        {"modify of 11 bytes is ignored", true, 5634, 1100, 11, true, false, 0},
        {"3 bytes are ignored", true, 5637, 7296, 3, true, false, 0},
        {"in standby, a 4-byte push leaves it", true, 5637, 0, 4, false, false, 0},
        {"in standby, a 5-byte long release leaves it", true, 5641, 0, 5, false, false, 0},
        {"a 4-byte push names no button: the counter advances", false, 5637, 0, 4, false, false, 1},
        {"a 4-byte hold advances the counter", false, 5638, 0, 4, false, false, 1},
        {"another event is ignored", true, 5700, 7296, 6, true, false, 0},
    };
    NodeRig rig(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one rig, so both flags are put into a known state first; otherwise the
        // service flag set by the toggle row would carry over into the rows after it.
        ClearMainStatusFlag(MAIN_STATUS_FLAG_SERVICE);
        (c.standbyBefore ? SetMainStatusFlag : ClearMainStatusFlag)(MAIN_STATUS_FLAG_STANDBY);
        // An event is accepted only with the current counter, and several rows advance it, so it
        // is read again for each row.
        const uint8_t counter = GetMainBasicInterfaceChangeCounter();
        const Bytes bytes = event(counter, c.eventId, c.argument, c.size);
        MainDataInterfaceRxCommand(1, 3, bytes.data(), static_cast<uint16_t>(bytes.size()));
        EXPECT_EQ(MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY), c.standby);
        EXPECT_EQ(MainStatusFlagIsSet(MAIN_STATUS_FLAG_SERVICE), c.service);
        // The cast brings the expected value back to 8 bits, since the sum is computed as an int.
        EXPECT_EQ(GetMainBasicInterfaceChangeCounter(), static_cast<uint8_t>(counter + c.counterSteps));
    }
    // Refused before anything: another counter, an unknown source, link 2.
    ClearMainStatusFlag(MAIN_STATUS_FLAG_STANDBY);
    const uint8_t counter = GetMainBasicInterfaceChangeCounter();
    // Outside standby an accepted push of this button would enter it, so a flag that stays clear
    // proves the refusal. Each of the three calls differs from an accepted one in a single point.
    const Bytes push = event(counter, 5637, 7296, 6);
    const Bytes stale = event(static_cast<uint8_t>(counter + 1), 5637, 7296, 6);
    MainDataInterfaceRxCommand(1, 3, stale.data(), 6);
    MainDataInterfaceRxCommand(1, 255, push.data(), 6);
    MainDataInterfaceRxCommand(2, 3, push.data(), 6);
    EXPECT_FALSE(MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY));
}

TEST(MainClass, ChangeCounterRunsFromOneTo255) {
    NodeRig rig(false);
    EXPECT_EQ(GetMainBasicInterfaceChangeCounter(), 1);
    // 254 calls bring the counter from 1 to 255.
    for (int i = 1; i < 255; i++) {
        GetNextMainBasicInterfaceChangeCounter();
    }
    // The call returns the value from before the step, so it gives 255 while the counter has
    // already gone on to 1. The value 0 is left out when it wraps.
    EXPECT_EQ(GetNextMainBasicInterfaceChangeCounter(), 255);
    EXPECT_EQ(GetMainBasicInterfaceChangeCounter(), 1);
}

TEST(MainClass, TextModuleGivesATextEvery250Ms) {
    NodeRig rig(false);
    uint8_t text[MTD_TEXT_SIZE];
    // Starts at a value no call here is expected to give, so the later check for 0 shows that the
    // length was really written.
    uint16_t length = 99;
    // Standby until the node is ready: a new state first gives no text, then the blank block.
    EXPECT_FALSE(UpdateMainDataTextHost(text, &length));
    EXPECT_EQ(MainTextDisplayHostData.State, MTDH_STATE_STANDBY);
    EXPECT_EQ(GetMainDataClassTextStateId(MainTextDisplayHostData.State), 8453);
    ASSERT_TRUE(UpdateMainDataTextHost(text, &length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(UpdateMainDataTextHost(text, &length)) << "not before 250 ms";
    // A signalled change cuts the wait short, and the text given then starts the full refresh time
    // again.
    SignalMainTextDisplayHostChange();
    EXPECT_TRUE(UpdateMainDataTextHost(text, &length)) << "at once after a change";
    EXPECT_EQ(MainTextDisplayHostData.Refresh1ms, MTDH_REFRESH_1MS);
    // The countdown is written by hand instead of letting time pass: with 1 ms left there is still
    // no text, and at 0 there is.
    MainTextDisplayHostData.Refresh1ms = 1;  // the host's periodic task counts it down
    EXPECT_FALSE(UpdateMainDataTextHost(text, &length));
    MainTextDisplayHostData.Refresh1ms = 0;
    EXPECT_TRUE(UpdateMainDataTextHost(text, &length));
    EXPECT_EQ(GetMainDataClassTextStateId(MTDH_STATE_IDLE), 8448);
    // The reset state has no text of its own, and its id is 0.
    EXPECT_EQ(GetMainDataClassTextStateId(MTDH_STATE_RESET), 0);
    EXPECT_EQ(GetMainDataClassTextStateId(MTDH_STATE_ERROR_CODE), 8455);
}

TEST(MainClass, TextBlocks) {
    // The position in this list is the block number. A new block needs its entry at the same
    // place, because the loop runs to MDCT_BLOCK_COUNT and uses the number as index.
    const std::vector<std::string> expected = {"",  "\n",  "\n\n", "\n\t", "\n\t\t", "\n\n\t", "\t", " ",
                                               ".", "...", ",",    "\"",   "?",      "!",      ":",  "(",
                                               ")", "+",   "-",    "*",    "/",      "ERROR"};
    for (uint8_t block = 0; block < MDCT_BLOCK_COUNT; block++) {
        uint8_t text[16] = {};
        // The return value is the position behind the appended text, which also serves as the
        // length here because appending starts at 0.
        const uint16_t end = AppendMainDataTextBlock(text, 0, sizeof(text), block);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text), end), expected[block]) << int(block);
    }
    uint8_t text[4] = {};
    // ERROR has five characters and the buffer four, so the text is cut and the end returned is 4,
    // never beyond the size. A block number outside the table appends nothing and returns the
    // start position, 0.
    EXPECT_EQ(AppendMainDataTextBlock(text, 0, 4, MDCT_BLOCK_ERROR), 4) << "as much as fits";
    EXPECT_EQ(AppendMainDataTextBlock(text, 0, 4, MDCT_BLOCK_COUNT), 0);
}

}  // namespace
