// The container's bridge to the own node: clocks and the console stamp on the fake clock, network
// numbers, and the button events as the simulated machine's user-interface node receives them.
#include "KelvaneDas/KelvaneDasMain.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>

#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"
#include "PowerSourceScript.h"

namespace Kelvane::test {
namespace {

using KelvaneDasApi::KelvaneDasMain;

// A button event as the user-interface node reads an Interface16 payload: reserved byte, change
// counter, event, button, two reserved bytes, then token/value pairs (little-endian).
struct ButtonEvent {
    uint16_t event = 0;
    uint16_t button = 0;
    std::map<uint16_t, uint16_t> fields;
    // Counts pairs as they are read, while the map merges equal tokens, so a token sent twice
    // makes this larger than fields.size().
    size_t fieldCount = 0;
};

// Reads through at(), so a payload shorter than six bytes throws and fails the test instead of
// reading past the end. A trailing piece of fewer than four bytes is dropped by the loop bound.
ButtonEvent readButtonEvent(const std::vector<uint8_t>& payload) {
    // The addition binds before the shift and the shift before the OR, so bytes 0xC3 0x1C give
    // 0x1CC3, which is 7363.
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(payload.at(at) | payload.at(at + 1) << 8); };
    ButtonEvent out;
    out.event = u16(2);
    out.button = u16(4);
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) {
        out.fields[u16(at)] = u16(at + 2);
        ++out.fieldCount;
    }
    return out;
}

TEST(KelvaneDasMain, ClocksAndNetworkNumbers) {
    NodeRig rig(false);
    KelvaneDasMain main;
    rig.clock.setSystemTime1us(1700000000123456);
    EXPECT_EQ(main.GetRealTimeClock(), 1700000000123456u);
    MainNetworkData[1].SystemNodeCount = 6;
    MainNetworkData[1].SystemNodeID = 1;
    EXPECT_EQ(main.GetNetworkNodeCount(1), 6);
    EXPECT_EQ(main.GetNetworkNodeID(1), 1);
    // Network 2 is not filled in here and is expected to read as no nodes and ID 255.
    EXPECT_EQ(main.GetNetworkNodeCount(2), 0);
    EXPECT_EQ(main.GetNetworkNodeID(2), 255);
    MainStatusData.ElapsedTime1us = 1234;
    EXPECT_EQ(main.GetElapsedTime1us(), 1234);
    // Starts non-zero so that the 0 checked below shows the call wrote it; the call before passes
    // no size pointer at all.
    uint32_t size = 7;
    EXPECT_EQ(main.GetSystemClientResponse(1, nullptr), nullptr);
    EXPECT_EQ(main.GetSystemClientResponse(1, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(KelvaneDasMain, PrintTimeStampsTheTextWithoutALineEnd) {
    NodeRig rig(false);
    rig.clock.setSystemTime1us(1700000000123456);  // 2023-11-14 22:13:20 UTC
    testing::internal::CaptureStdout();
    KelvaneDasMain::PrintTime("KMT: hello");
    // Text that starts with byte 1 prints only the stamp, as a null pointer does. The hex escape
    // ends at the "s" because that is no hex digit; a text starting with a to f would be swallowed
    // into it.
    KelvaneDasMain::PrintTime("\x01skipped");
    KelvaneDasMain::PrintTime(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // Three stamps in a row, each ending in a space. The fraction .123456 of the clock does not
    // show.
    EXPECT_EQ(out, "2023/11/14 22:13:20 KMT: hello2023/11/14 22:13:20 2023/11/14 22:13:20 ");
}

TEST(KelvaneDasMain, ButtonEventsReachTheUserInterfaceNode) {
    MachineSimulator::Options options = machineWithMedia();
    options.media.enabled = false;
    options.master.mediaFlags = 0;
    UiNodeRole ui;
    ui.enabled = true;
    ui.node = 3;
    ui.uiClass = 32;
    options.uis = {ui};
    NodeRig rig(true, options);
    // The scripted power source takes the program loads and life resets the buttons ask for.
    auto script = std::make_shared<PowerSourceScript>();
    usePowerSourceScript(rig.machine().powerSource(), script);
    bindDataAccessLoop();
    // Both conditions must hold before a button is queued: the machine is ready and the display
    // client is the user-interface node configured above.
    ASSERT_TRUE(rig.run(4000, [] {
        return GetMainModeIndex() >= MAIN_MODE_READY && GetMainBasicDisplayClientAddress() == 3;
    }));
    KelvaneDasMain main;
    std::vector<uint8_t> none;
    // Queues one event and runs until the node has a new one and the queue is empty again, so no
    // row starts with the previous event pending. If nothing arrives, it returns an empty event,
    // which fails the row's comparison instead of passing on the older event.
    auto send = [&](const std::function<bool()>& queue) {
        const size_t before = rig.machine().uis().at(0).interfaceEvents.size();
        EXPECT_TRUE(queue());
        EXPECT_TRUE(main.InterfaceEventIsQueued());
        EXPECT_TRUE(rig.run(500, [&] {
            return rig.machine().uis().at(0).interfaceEvents.size() > before && !main.InterfaceEventIsQueued();
        }));
        const auto& events = rig.machine().uis().at(0).interfaceEvents;
        return events.size() > before ? readButtonEvent(events.back()) : ButtonEvent{};
    };

    struct Row {
        const char* name;
        std::function<bool()> queue;
        uint16_t button;
        std::map<uint16_t, uint16_t> fields;
    };
    // The synergic flag shows only in token 1584, 49158 against 49157. The last three rows share
    // button 7368 and are told apart by their fields: the settings and memory slots resets differ
    // only in token 1114, 0 against 1.
    const Row rows[] = {
        {"program load, synergic", [&] { return main.QueueInterfaceProgramLoad(12, 4642, true); }, 7363,
         {{1060, 12}, {1537, 4642}, {1584, 49158}}},
        {"program load", [&] { return main.QueueInterfaceProgramLoad(3, 4645, false); }, 7363,
         {{1060, 3}, {1537, 4645}, {1584, 49157}}},
        {"memory copy", [&] { return main.QueueInterfaceMemoryCopy(4); }, 7366, {{1111, 4}}},
        {"memory reset", [&] { return main.QueueInterfaceMemoryReset(); }, 7367, {}},
        {"life reset", [&] { return main.QueueInterfaceLifeReset(); }, 7368, {{1112, 5379}, {1113, 457}}},
        {"settings reset", [&] { return main.QueueInterfaceSettingsReset(0); }, 7368,
         {{1112, 5629}, {1113, 460}, {1114, 0}, {1115, 0}, {1116, 0}}},
        {"memory slots reset", [&] { return main.QueueInterfaceMemorySlotsReset(); }, 7368,
         {{1112, 5629}, {1113, 460}, {1114, 1}, {1115, 0}, {1116, 0}}},
    };
    // Row order matters for the checks after the loop: the second program load replaces the first,
    // so slot 3 and process 4645 must be what remains.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ButtonEvent seen = send(row.queue);
        EXPECT_EQ(seen.event, 5637);
        EXPECT_EQ(seen.button, row.button);
        EXPECT_EQ(seen.fields, row.fields);
        EXPECT_EQ(seen.fieldCount, row.fields.size());
    }
    EXPECT_EQ(script->buttonEvents, 7u);
    EXPECT_EQ(script->status.memoryProgramSlot, 3);
    EXPECT_EQ(script->status.presetProcess, 4645);
    // Three rows press button 7368, but only the life reset may count as one.
    EXPECT_EQ(script->lifeResets, 1u);
    EXPECT_EQ(rig.machine().powerSource().node->life, (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace Kelvane::test
