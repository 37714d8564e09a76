// The interface and display roles of the node on the fake clock, against simulated
// user-interface nodes and the power source: display arbitration and expiry, the local display,
// operator events both ways, element requests and display-text requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "MainInterface/MainAdvancedElementClient.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

using Bytes = std::vector<uint8_t>;

// Fields not set here keep the defaults of UiNodeRole; tests change frame size, flags and display
// node on the returned role.
UiNodeRole ui(uint8_t node, uint8_t uiClass) {
    UiNodeRole role;
    role.enabled = true;
    role.node = node;
    role.uiClass = uiClass;
    return role;
}

// Starts from the media machine but turns the media role off and clears the master's media flags,
// leaving the given user-interface nodes and, on request, the power source.
MachineSimulator::Options machineWith(std::vector<UiNodeRole> uis, bool power = false) {
    auto options = machineWithMedia();
    options.media.enabled = false;
    options.master.mediaFlags = 0;
    options.uis = std::move(uis);
    options.power.enabled = power;
    return options;
}

// A joined node, ready, knowing six node addresses, with link 1 bound as the data-access host
// binds it.
struct Node {
    // The wait uses EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. If the join takes more than 4000 ms the test is marked failed,
    // but its body still runs.
    explicit Node(MachineSimulator::Options options) : rig(true, std::move(options)) {
        bindDataAccessLoop();
        EXPECT_TRUE(rig.run(4000, [] {
            return GetMainModeIndex() >= MAIN_MODE_READY && MainNetworkData[0].SystemNodeCount >= 6 &&
                   MainNetworkData[1].SystemNodeCount >= 6;
        }));
    }
    // The text provider is set through a global function and not through the rig, so it is cleared
    // here to keep one test's provider out of the next, even when an ASSERT leaves the test early.
    ~Node() { SetMainTextDisplayHostText16Function(nullptr); }
    MachineSimulator& machine() { return rig.machine(); }
    // The index is the position in the list given to machineWith, not the node address: with
    // {ui(3, 32), ui(5, 31)}, uiNode(1) is node 5. An index out of range throws.
    UiNodeRole& uiNode(size_t index) { return machine().uis().at(index); }
    // Frames the module sent to `target` with `command` since `from` (an index into received()),
    // with the simulator's time of each.
    std::vector<std::pair<uint64_t, Bytes>> framesTo(uint8_t target, uint8_t command, size_t from = 0) {
        std::vector<std::pair<uint64_t, Bytes>> out;
        const auto& received = machine().received();
        for (size_t i = from; i < received.size(); i++) {
            const auto d = decodeMachineDatagram(received[i].bytes.data(), received[i].bytes.size());
            // Type bit 7 marks router commands, which are left out. Bit 6, the reply mark, is not
            // tested, so a reply to the same target with the same command would be returned too.
            if (d && (d->type & 0x80) == 0 && d->target == target && d->command == command) {
                // The frame is rebuilt as four header bytes (type, source, target, command)
                // followed by the payload; payloadOf relies on this layout.
                Bytes frame = {d->type, d->source, d->target, d->command};
                frame.insert(frame.end(), d->payload.begin(), d->payload.end());
                out.emplace_back(received[i].at1us, frame);
            }
        }
        return out;
    }
    NodeRig rig;
};

// The frame must have at least its four header bytes, otherwise the iterator range would be
// invalid.
Bytes payloadOf(const Bytes& frame) { return Bytes(frame.begin() + 4, frame.end()); }

// Both nodes broadcast at first, and class 31 must win over class 32. Node 3 goes on sending
// throughout, so it can take over as soon as node 5's hold on the display expires.
TEST(MainInterface, LowerClassSourceKeepsTheDisplayUntilSilent) {
    Node node(machineWith({ui(3, 32), ui(5, 31)}));
    ASSERT_TRUE(node.rig.run(500, [] { return GetMainBasicDisplayClientAddress() == 5; }));
    // run returns false when its condition never came true, so this shows that node 5 kept the
    // display for the whole 1500 ms.
    EXPECT_FALSE(node.rig.run(1500, [] { return GetMainBasicDisplayClientAddress() != 5; }))
        << "node 3's frames do not take the display from the lower class";
    node.uiNode(1).broadcasting = false;
    const uint64_t silent = node.rig.clock.elapsed1us();
    ASSERT_TRUE(node.rig.run(1300, [] { return GetMainBasicDisplayClientAddress() == 3; }));
    // The takeover must also not come too early: between 900 ms and the 1300 ms limit above,
    // measured from the moment node 5 was silenced.
    EXPECT_GE(node.rig.clock.elapsed1us() - silent, 900000u);
    EXPECT_EQ(GetMainBasicDisplayClientClass(), 32);
}

// The cases separate two checks. A frame for another node is not even counted, while a short frame
// for this node is counted but does not make its sender the display source.
TEST(MainInterface, DisplayFramesTakenOrCounted) {
    struct Case {
        const char* name;
        uint16_t frameSize;
        uint8_t displayNode;
        bool counted;
        bool taken;
    };
    const Case cases[] = {
        {"64 bytes for any node", 64, 255, true, true},
        {"64 bytes for the module (node 1)", 64, 1, true, true},
        {"63 bytes: counted, nothing changed", 63, 255, true, false},
        {"a display for node 9", 64, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiNodeRole role = ui(3, 32);
        role.frameSize = c.frameSize;
        role.displayNode = c.displayNode;
        Node node(machineWith({role}));
        // The node has already been running while it joined, so the count is compared with its
        // value here and not with 0.
        const uint32_t before = MainBasicDisplayClientData.MessageCount;
        node.rig.run(300);
        EXPECT_EQ(MainBasicDisplayClientData.MessageCount > before, c.counted);
        EXPECT_EQ(GetMainBasicDisplayClientAddress(), c.taken ? 3 : 255);
        if (c.taken) {
            EXPECT_EQ(GetMainBasicDisplayClientCounter(), 7);
            EXPECT_EQ(GetMainBasicDisplayClientDisplay()->Left.Text4[0], 'U');
        }
    }
}

// The display source's status flag 0x0002 drives the mode both ways: set, the node goes to mode
// 4102 with its active flag; cleared, it returns to 4101 and drops the flag.
TEST(MainInterface, ActiveDisplayPutsTheNodeInRun) {
    UiNodeRole role = ui(3, 32);
    role.status1Flags = 0x0002;
    Node node(machineWith({role}));
    ASSERT_TRUE(node.rig.run(500, [] { return GetMainModeID() == 4102; }));
    EXPECT_TRUE(MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE));
    node.uiNode(0).status1Flags = 0;
    ASSERT_TRUE(node.rig.run(500, [] { return GetMainModeID() == 4101; }));
    EXPECT_FALSE(MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE));
}

TEST(MainInterface, WithoutASourceTheNodeShowsItsLocalDisplay) {
    Node node(machineWith({}));
    // The fixed content checked below is expected only once the self-test flag has cleared.
    ASSERT_TRUE(node.rig.run(3000, [] { return !MainStateFlagIsSet(MAIN_STATE_FLAG_SELF_TEST); }));
    std::vector<uint8_t> lastCharacters;
    // Bit 512 of the millisecond counter changes every 512 ms. Eight samples 256 ms apart span
    // 2048 ms, two full periods of 1024 ms, so both states of the last character are met.
    for (int i = 0; i < 8; i++) {
        node.rig.run(256);
        const AD_SYS_DISPLAY16_BASIC_T* display = GetMainBasicDisplayClientDisplay();
        ASSERT_EQ(GetMainBasicDisplayClientAddress(), 255);
        for (const AD_SYS_DISPLAY16_METER4_T* meter : {&display->Left, &display->Right}) {
            EXPECT_EQ(meter->Field.Token, 4);
            EXPECT_EQ(meter->Field.Value, 49152);
            EXPECT_EQ(meter->Unit, 513);
        }
        EXPECT_EQ(Bytes(display->Left.Text4, display->Left.Text4 + 4), Bytes(4, ' '));
        EXPECT_EQ(Bytes(display->Right.Text4, display->Right.Text4 + 3), Bytes(3, ' '));
        const uint8_t last = display->Right.Text4[3];
        EXPECT_EQ(last, (MainStatusData.UpCounter1ms & 512) != 0 ? 0xA0 : ' ');
        lastCharacters.push_back(last);
    }
    // The check inside the loop would also pass if the counter stood still; finding both
    // characters proves that the last one really blinks.
    EXPECT_NE(std::count(lastCharacters.begin(), lastCharacters.end(), 0xA0), 0);
    EXPECT_NE(std::count(lastCharacters.begin(), lastCharacters.end(), ' '), 0);
}

// The same event is queued with no display source, with one that answers and with one that stays
// silent. A return of 1 does not promise a frame: it also comes back when there is no source and
// for 5646.
TEST(MainInterface, ButtonEventsGoToTheDisplaySource) {
    Node node(machineWith({ui(3, 32)}));
    // No display source yet: the event does not apply and nothing is sent.
    node.uiNode(0).broadcasting = false;
    // The source must expire first, since node 3 may already have taken the display while the node
    // joined.
    ASSERT_TRUE(node.rig.run(1500, [] { return GetMainBasicDisplayClientAddress() == 255; }));
    size_t from = node.machine().received().size();
    EXPECT_EQ(QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0), 1);
    node.rig.run(200);
    EXPECT_TRUE(node.framesTo(3, 36, from).empty());

    node.uiNode(0).broadcasting = true;
    ASSERT_TRUE(node.rig.run(500, [] { return GetMainBasicDisplayClientAddress() == 3; }));
    from = node.machine().received().size();
    ASSERT_EQ(QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0), 1);
    EXPECT_EQ(QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0), 0) << "one event at a time";
    // This call returns 1 although the earlier event is still pending, so 5646 does not meet the
    // one-at-a-time limit. The single frame found below shows that it was not sent.
    EXPECT_EQ(QueueMainBasicInterfaceButtonEvent(5646, 7296, nullptr, 0), 1) << "5646 is not sent";
    ASSERT_TRUE(node.rig.run(200, [] { return !MainBasicInterfaceEventIsQueued(); }));
    const auto sent = node.framesTo(3, 36, from);
    ASSERT_EQ(sent.size(), 1u);
    // 5637 is 0x1605 and 7296 is 0x1C80, written low byte first. The 7 in the second byte equals
    // the change counter of the simulated display, not a count of events.
    EXPECT_EQ(payloadOf(sent[0].second), (Bytes{0x00, 0x07, 0x05, 0x16, 0x80, 0x1C}));
    ASSERT_EQ(node.uiNode(0).interfaceEvents.size(), 1u);

    // Without an answer the event is sent 4 times, 20 ms apart, and then dropped from the queue.
    // That takes well under the 300 ms allowed, so a longer retry scheme needs a longer wait.
    node.uiNode(0).answerInterface = false;
    from = node.machine().received().size();
    ASSERT_EQ(QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0), 1);
    ASSERT_TRUE(node.rig.run(300, [] { return !MainBasicInterfaceEventIsQueued(); }));
    const auto unanswered = node.framesTo(3, 36, from);
    ASSERT_EQ(unanswered.size(), 4u);
    for (size_t i = 1; i < unanswered.size(); i++) {
        EXPECT_NEAR(static_cast<double>(unanswered[i].first - unanswered[i - 1].first), 20000.0, 2500.0);
    }
}

// The cases share one node and must run in this order, because each accepted push toggles the
// standby state left by the one before.
TEST(MainInterface, InterfaceCommandsToTheNodeAreAnsweredAndActedOn) {
    Node node(machineWith({ui(3, 32)}));
    const uint8_t counter = GetMainBasicInterfaceChangeCounter();
    struct Case {
        const char* name;
        Bytes event;
        bool standby;
    };
    const Case cases[] = {
        {"wrong change counter: nothing toggled",
         {0, static_cast<uint8_t>(counter + 1), 0x05, 0x16, 0x80, 0x1C},
         false},
        {"standby push: standby", {0, counter, 0x05, 0x16, 0x80, 0x1C}, true},
        {"standby push again: standby left", {0, counter, 0x05, 0x16, 0x80, 0x1C}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t answers = node.uiNode(0).answers.size();
        node.machine().uiSendCommand(0, 36, c.event);
        ASSERT_TRUE(node.rig.run(100, [&] { return node.uiNode(0).answers.size() > answers; }));
        const Bytes& answer = node.uiNode(0).answers.back();
        // Every command is answered, even the one with the wrong counter. The answer repeats the
        // command's tag with bit 6 set, goes from node 1 to node 3 and has no payload.
        EXPECT_EQ(answer, (Bytes{static_cast<uint8_t>(node.uiNode(0).tag | 0x40), 1, 3, 36}));
        // The answer can arrive before the command has taken effect, so the node gets 5 ms more
        // before its flag is read.
        node.rig.run(5);
        EXPECT_EQ(MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY), c.standby);
    }
    EXPECT_EQ(GetMainBasicInterfaceChangeCounter(), counter);
}

TEST(MainInterface, ElementRequestsToThePowerSource) {
    Node node(machineWith({}, true));
    // Token 1102 is left out on purpose: its value and unit must come back as 0.
    node.machine().power().values = {{1100, 0x1234}, {1101, 0x5678}};
    const AD_SYS_FIELD16_T pairs[] = {{1100, 0}, {1101, 0}, {1102, 0}};
    const uint32_t serial = QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, pairs, 3);
    ASSERT_NE(serial, 0u);
    EXPECT_EQ(QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, pairs, 3), 0u) << "one request at a time";
    ASSERT_TRUE(node.rig.run(200, [&] {
        uint16_t size = 0;
        // Asking with a serial that is not the queued one must return null and must not count as
        // reading the answer; the request is still queued afterwards.
        return GetMainAdvancedElementClientGR(serial + 1, &size) == nullptr &&
               MainAdvancedElementClientData.State == MAEC_STATE_RESPONSE_READY;
    }));
    const auto requests = node.machine().power().requests;
    ASSERT_EQ(requests.size(), 1u);
    // The request begins with an 8-byte common part, low byte first: 7041 (0x1B81) is 81 1B and
    // 1000 (0x03E8) is E8 03. Three 4-byte pairs follow the 4 header bytes, 24 bytes in all.
    EXPECT_EQ(Bytes(requests[0].begin() + 4, requests[0].begin() + 12),
              (Bytes{0x81, 0x1B, 0x00, 0x00, 0xE8, 0x03, 0x01, 0x00}));
    EXPECT_EQ(requests[0].size(), 4u + 8u + 12u);

    // Unread, the answer is released after 3000 ms.
    EXPECT_TRUE(MainAdvancedElementIsQueued(serial));
    EXPECT_TRUE(node.rig.run(3100, [&] { return !MainAdvancedElementIsQueued(serial); }));
    uint16_t size = 0;
    EXPECT_EQ(GetMainAdvancedElementClientGR(serial, &size), nullptr);

    // Read, it carries the common part and a value and a unit for each token.
    const uint32_t second = QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, pairs, 3);
    ASSERT_TRUE(
        node.rig.run(200, [] { return MainAdvancedElementClientData.State == MAEC_STATE_RESPONSE_READY; }));
    const uint8_t* answer = GetMainAdvancedElementClientGR(second, &size);
    ASSERT_NE(answer, nullptr);
    // 8 common bytes plus 3 pairs of 4 bytes make 20.
    EXPECT_EQ(size, 20);
    EXPECT_EQ(Bytes(answer + 8, answer + 20),
              (Bytes{0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0, 0, 0, 0, 0}));
    // The answer's bytes are compared before the clock moves on, because the client releases a
    // request that has been read within the next passes.
    node.rig.run(2);
    EXPECT_FALSE(MainAdvancedElementIsQueued(second)) << "released once read";

    // Set, then a silent power source: 4 sends 100 ms apart, then dropped.
    const AD_TUV_SET16_T sets[] = {{1102, 512, 0x0042, 0}};
    const uint32_t set = QueueMainAdvancedElementTuvSet(0, 0, 7041, 0, 1000, 1, sets, 1);
    ASSERT_TRUE(
        node.rig.run(200, [] { return MainAdvancedElementClientData.State == MAEC_STATE_RESPONSE_READY; }));
    ASSERT_NE(GetMainAdvancedElementClientSR(set, &size), nullptr);
    // A set is answered with the common part alone, so no pairs follow the 8 bytes.
    EXPECT_EQ(size, 8);
    EXPECT_EQ(node.machine().power().values[1102], 0x0042);
    EXPECT_EQ(node.machine().power().units[1102], 512);

    // These 2 ms let the set request be released; until then a new request would be refused with
    // serial 0.
    node.rig.run(2);
    node.machine().power().silent = true;
    const size_t from = node.machine().received().size();
    const uint32_t lost = QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, pairs, 1);
    ASSERT_TRUE(node.rig.run(600, [&] { return !MainAdvancedElementIsQueued(lost); }));
    const auto sent = node.framesTo(0, 30, from);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 1; i < sent.size(); i++) {
        EXPECT_NEAR(static_cast<double>(sent[i].first - sent[i - 1].first), 100000.0, 2500.0);
    }
    // No request is pending here, so the 0 comes from the arguments, a link out of range and
    // missing pairs, and not from the limit of one request.
    EXPECT_EQ(QueueMainAdvancedElementToken(2, 0, 7041, 0, 1000, 1, pairs, 1), 0u) << "link 2";
    EXPECT_EQ(QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, nullptr, 1), 0u);
}

// Returns the number of 16-bit characters written, with no terminating zero, or 0 when the buffer
// cannot take both.
uint16_t textAB(uint32_t, uint32_t, uint16_t* out, uint32_t capacity) {
    if (capacity < 2) {
        return 0;
    }
    out[0] = 'A';
    out[1] = 'B';
    return 2;
}

// A request holds a zero byte, the change counter, the format, 20 columns, the row count and, if
// long enough, a text ID. Formats 6979 (0x1B43) and 6980 (0x1B44) are answered with FF, the
// counter and the format; only 6980 adds the provider's text.
TEST(MainInterface, GetDisplayRequestsAreAnsweredByFormat) {
    Node node(machineWith({ui(3, 32)}));
    SetMainTextDisplayHostText16Function(textAB);
    const uint8_t cc = GetMainBasicInterfaceChangeCounter();
    struct Case {
        const char* name;
        Bytes request;
        bool answered;
        Bytes answer;
    };
    const Case cases[] = {
        {"6979, 6 bytes: the text (empty)", {0, cc, 0x43, 0x1B, 20, 2}, true, {0xFF, cc, 0x43, 0x1B}},
        {"6979, 5 bytes: not answered", {0, cc, 0x43, 0x1B, 20}, false, {}},
        {"6980: the provider's characters",
         {0, cc, 0x44, 0x1B, 20, 0, 5, 0},
         true,
         {0xFF, cc, 0x44, 0x1B, 0x41, 0x00, 0x42, 0x00}},
        {"6977: not answered", {0, cc, 0x41, 0x1B, 20, 2}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t answers = node.uiNode(0).answers.size();
        node.machine().uiSendCommand(0, 29, c.request);
        // A fixed wait is used because two cases must show that no answer comes, which no
        // condition could signal.
        node.rig.run(50);
        // This must stop the test on failure, since back() below needs at least one answer.
        ASSERT_EQ(node.uiNode(0).answers.size(), answers + (c.answered ? 1 : 0));
        if (c.answered) {
            const Bytes& frame = node.uiNode(0).answers.back();
            EXPECT_EQ(frame[0], node.uiNode(0).tag | 0x40);
            EXPECT_EQ(frame[3], 29);
            EXPECT_EQ(payloadOf(frame), c.answer);
        }
    }
    SetMainTextDisplayHostText16Function(nullptr);
    // Six bytes are enough for a request without a text ID. The last answer before this one
    // carried "AB", so a bare header can only be the reply to this request.
    node.machine().uiSendCommand(0, 29, {0, cc, 0x44, 0x1B, 20, 0});
    node.rig.run(50);
    EXPECT_EQ(payloadOf(node.uiNode(0).answers.back()), (Bytes{0xFF, cc, 0x44, 0x1B}))
        << "no provider: no text";
}

}  // namespace
