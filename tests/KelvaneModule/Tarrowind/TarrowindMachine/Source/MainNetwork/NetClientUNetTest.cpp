// The router client over the in-memory network on the fake clock, against the in-process
// simulated router: the join's datagrams byte for byte, its timing, the router's loss and every
// reason the join starts again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hardware/ENet.h"
#include "MachineDatagramCodec.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// Both conditions are needed: an ID other than 255 and a client that has reached its active state.
bool joined() {
    return MainNetworkData[0].SystemNodeID != 255 && GetNetClientUNetState() >= NC_UNET_STATE_ACTIVE;
}

// A status every 250 ms lets changes in the router reach the node quickly and bounds how old its
// last status can be, which the timeout test relies on.
MachineSimulator::Options fastRouter() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    return options;
}

// The conversion result is used unchecked, so pass only well-formed hex text.
std::vector<uint8_t> bytesOf(const std::string& hex) { return *bytesFromHex(hex); }

// The datagrams of `rig` since `from` whose router command is `command` (Type bit 7 set).
std::vector<MachineDatagram> routerCommands(NodeRig& rig, size_t from, uint8_t command) {
    std::vector<MachineDatagram> out;
    for (auto& d : rig.sentSince(from)) {
        if ((d.type & 0x80) != 0 && d.command == command) {
            out.push_back(d);
        }
    }
    return out;
}

// Looks at everything sent since the rig started, so it suits only tests in which the command
// keeps one period throughout.
std::vector<uint64_t> sendTimes(NodeRig& rig, uint8_t command) {
    std::vector<uint64_t> times;
    for (const auto& sent : rig.network.sent) {
        auto d = decodeMachineDatagram(sent.bytes.data(), sent.bytes.size());
        if (d && (d->type & 0x80) != 0 && d->command == command) {
            times.push_back(sent.at1us);
        }
    }
    return times;
}

void expectPeriod(const std::vector<uint64_t>& times, uint64_t period1us, uint64_t slack1us = 2000) {
    // Three sends give at least two gaps to compare. A failure here leaves only this helper; the
    // calling test goes on.
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), static_cast<double>(period1us),
                    static_cast<double>(slack1us))
            << "between send " << i - 1 << " and " << i;
    }
}

// The rig has no machine, so nothing answers and the node keeps announcing itself with the
// broadcast address and source 255.
TEST(NetClientUNet, AnnouncesItselfEvery500MsBeforeARouter) {
    NodeRig rig(false);
    rig.run(3000);
    const auto statuses = routerCommands(rig, 0, 1);
    ASSERT_GE(statuses.size(), 5u);
    // The datagram has a 22-byte header: six address bytes, the datagram ID DB 00 00 02, six
    // zeros, the payload size 04 00, then type, source, target and command. The 4 payload bytes
    // follow.
    EXPECT_EQ(hexText(encodeMachineDatagram(statuses[0])),
              "FF FF FF FF FF FF DB 00 00 02 00 00 00 00 00 00 04 00 80 FF 00 01 00 2F 00 FF");
    expectPeriod(sendTimes(rig, 1), 500000);
}

// The join runs in steps: command 2 asks for an address with source FF, command 3 then asks for
// the system ID from the assigned address 7, and status datagrams follow once the node is active.
TEST(NetClientUNet, JoinsWithTheDatagramsOfTheProtocol) {
    MachineSimulator::Options options = fastRouter();
    options.router.nodeCount = 5;
    options.router.assignAddress = 7;
    NodeRig rig(true, options);
    ASSERT_TRUE(rig.run(3000, joined));
    const auto address = routerCommands(rig, 0, 2);
    // Exactly one request shows that the first answer was accepted, with no repeat.
    ASSERT_EQ(address.size(), 1u);
    // The tag in the type's low bits is not fixed, so it is taken from the datagram itself. Only
    // the top bits are checked: 0x80 is a router command that is not a reply.
    const uint8_t t = address[0].type;
    EXPECT_EQ(t & 0xC0, 0x80);
    EXPECT_EQ(hexText(encodeMachineDatagram(address[0])),
              "02 00 00 00 00 01 DB 00 00 02 00 00 00 00 00 00 00 00 " + hexText({t}) + " FF 00 02");
    const auto systemId = routerCommands(rig, 0, 3);
    ASSERT_EQ(systemId.size(), 1u);
    EXPECT_EQ(hexText(encodeMachineDatagram(systemId[0])),
              "02 00 00 00 00 01 DB 00 00 02 00 00 00 00 00 00 07 00 " + hexText({systemId[0].type}) +
                  " 07 00 03 55 44 33 22 11 00 00");
    EXPECT_NE(systemId[0].type, t) << "each command takes the next tag";
    EXPECT_EQ(MainNetworkData[0].SystemNodeID, 1);
    EXPECT_EQ(GetNetClientUNetAddress(0), 7);

    // Starting after the join leaves out the earlier announcements, which have a different period.
    // In 3500 ms at least three statuses 1000 ms apart must be seen.
    const size_t from = rig.network.sent.size();
    rig.run(3500);
    const auto active = routerCommands(rig, from, 1);
    ASSERT_GE(active.size(), 3u);
    EXPECT_EQ(hexText(encodeMachineDatagram(active.back())),
              "02 00 00 00 00 01 DB 00 00 02 00 00 00 00 00 00 04 00 80 07 00 01 01 2F 05 00");
    std::vector<uint64_t> times;
    for (size_t i = from; i < rig.network.sent.size(); i++) {
        // A status is recognised by its size, 22 header bytes plus 4, and by type 0x80 at offset
        // 18. sendTimes cannot be used, as it would include the sends before the join.
        if (rig.network.sent[i].bytes.size() == 26 && rig.network.sent[i].bytes[18] == 0x80) {
            times.push_back(rig.network.sent[i].at1us);
        }
    }
    expectPeriod(times, 1000000);
}

TEST(NetClientUNet, JoinedWithinOneSecondOfOpening) {
    NodeRig rig(true, fastRouter());
    // The one second counts from the moment the network interface is ready, so its own start-up is
    // waited for separately.
    ASSERT_TRUE(rig.run(5000, [] { return ENetData.State == ENET_STATE_READY; }));
    ASSERT_TRUE(rig.run(1000, joined));
    EXPECT_EQ(MainNetworkData[0].SystemNodeID, 1);
    EXPECT_EQ(MainNetworkData[0].SystemNodeCount, 2);
    EXPECT_EQ(MainNetworkData[0].Route, 1);
}

// The system ID is never answered, so neither case can join. Without an address the node stays at
// command 2; with one it moves on and repeats command 3.
TEST(NetClientUNet, UnansweredRequestsAreRepeated) {
    struct Case {
        const char* name;
        bool answerAddress;
        uint8_t command;
        uint64_t period1us;
    };
    const Case cases[] = {
        {"address every 200 ms", false, 2, 200000},
        {"system ID every 350 ms", true, 3, 350000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MachineSimulator::Options options = fastRouter();
        options.router.answerAddress = c.answerAddress;
        options.router.answerSystemId = false;
        NodeRig rig(true, options);
        rig.run(3000);
        EXPECT_EQ(MainNetworkData[0].SystemNodeID, 255);
        expectPeriod(sendTimes(rig, c.command), c.period1us);
    }
}

TEST(NetClientUNet, ASilentRouterIsForgottenAfter5sAndRejoined) {
    NodeRig rig(true, fastRouter());
    ASSERT_TRUE(rig.run(3000, joined));
    rig.machine().router().silent = true;
    const uint64_t silentFrom = rig.clock.elapsed1us();
    ASSERT_TRUE(rig.run(6000, [] { return MainNetworkData[0].SystemNodeID == 255; }));
    const uint64_t lost = rig.clock.elapsed1us() - silentFrom;
    EXPECT_GE(lost, 4750000u);  // the last status came at most 250 ms before the silence
    EXPECT_LE(lost, 5010000u);
    EXPECT_EQ(NetClientUNetRouterCount, 0);
    EXPECT_EQ(MainNetworkData[0].Route, 0);
    rig.machine().router().silent = false;
    EXPECT_TRUE(rig.run(2000, joined));
}

// Each case joins normally, then loses the router for 12 s, more than twice the 5 s timeout. The
// last case shows that without any hold the router is lost; the first two put the batch limit
// between 65 and 66 ms.
TEST(NetClientUNet, WhatHoldsTheRouterTimeOut) {
    struct Case {
        const char* name;
        uint32_t pass1us;
        uint16_t statusFlags;
        bool suspend;
        bool kept;
    };
    const Case cases[] = {
        {"66 ms batches", 66000, 0, false, true},
        {"65 ms batches", 65000, 0, false, false},
        {"network hold", 1000, MAIN_STATUS_FLAG_NETWORK_HOLD, false, true},
        {"link suspended", 1000, 0, true, true},
        {"nothing", 1000, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig rig(true, fastRouter());
        ASSERT_TRUE(rig.run(3000, joined));
        rig.machine().router().silent = true;
        SetMainStatusFlag(c.statusFlags);
        SuspendMainNetworkLinkStatus(0, c.suspend);
        // The longer pass is set only after the join, so it affects the timeout and not the join
        // itself.
        rig.pass1us = c.pass1us;
        rig.run(12000);
        EXPECT_EQ(joined(), c.kept);
    }
}

// The simulated router keeps sending here. Its statuses must be dropped before they are counted,
// so the 5 s timeout runs out within the 6 s although the router is still alive.
TEST(NetClientUNet, InShutdownRouterStatusesAreIgnoredAndTheRouterLost) {
    NodeRig rig(true, fastRouter());
    ASSERT_TRUE(rig.run(3000, joined));
    ASSERT_TRUE(RequestMainMode(MAIN_MODE_SHUTDOWN));
    const uint32_t statuses = NetClientUNetStatistics.StatusRxCounter;
    rig.run(6000);
    EXPECT_EQ(NetClientUNetStatistics.StatusRxCounter, statuses);
    EXPECT_EQ(MainNetworkData[0].SystemNodeID, 255);
    EXPECT_EQ(MainNetworkData[0].Route, 0);
}

// Each change is made on a running router after the join, so it reaches the node with the next
// status, at most 250 ms later.
TEST(NetClientUNet, ReasonsToStartTheJoinAgain) {
    struct Case {
        const char* name;
        void (*change)(MachineSimulator::RouterRole&);
    };
    const Case cases[] = {
        {"no up flag", [](MachineSimulator::RouterRole& r) { r.flags = 0; }},
        {"another parent", [](MachineSimulator::RouterRole& r) { r.parent = 3; }},
        {"another class", [](MachineSimulator::RouterRole& r) { r.routerClass = 30; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeRig rig(true, fastRouter());
        ASSERT_TRUE(rig.run(3000, joined));
        c.change(rig.machine().router());
        // The condition catches the moment the ID returns to 255; checking only at the end could
        // miss it if the node had joined again by then.
        EXPECT_TRUE(rig.run(1000, [] { return MainNetworkData[0].SystemNodeID == 255; }));
    }
}

// The fault is set before the rig starts, so it affects the first reply already. Only the ID 255
// case gets past the address step, because there the address reply itself is valid.
TEST(NetClientUNet, RepliesThatNeverJoin) {
    struct Case {
        const char* name;
        void (*change)(MachineSimulator::RouterRole&);
        bool addressTaken;
    };
    const Case cases[] = {
        {"address 0", [](MachineSimulator::RouterRole& r) { r.assignAddress = 0; }, false},
        {"address 255", [](MachineSimulator::RouterRole& r) { r.assignAddress = 255; }, false},
        {"own ID 255", [](MachineSimulator::RouterRole& r) { r.assignId = 255; }, true},
        {"foreign datagram ID", [](MachineSimulator::RouterRole& r) { r.datagramId = 0x020000DC; }, false},
        {"wrong tag", [](MachineSimulator::RouterRole& r) { r.tagOffset = 1; }, false},
        {"wrong source", [](MachineSimulator::RouterRole& r) { r.replySource = 5; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MachineSimulator::Options options = fastRouter();
        c.change(options.router);
        NodeRig rig(true, options);
        uint32_t addressTaken = 0;
        rig.run(3000, [&] {
            // Counting throughout the run catches an address held only for a while. Returning
            // false keeps the run going for the full 3000 ms.
            addressTaken += GetNetClientUNetAddress(0) != 255 ? 1 : 0;
            return false;
        });
        EXPECT_EQ(MainNetworkData[0].SystemNodeID, 255);
        EXPECT_EQ(addressTaken > 0, c.addressTaken);
    }
}

TEST(NetClientUNet, ALowerClassFromAnotherMacEndsAsTheRouter) {
    NodeRig rig(true, fastRouter());
    ASSERT_TRUE(rig.run(3000, joined));
    // A status like the simulated router's, but from the address ending in 02 and with class 0x14
    // as the second payload byte.
    const std::vector<uint8_t> other =
        bytesOf("02 00 00 00 00 02 DB 00 00 02 00 00 00 00 00 00 04 00 80 00 00 01 01 14 02 00");
    uint64_t next = 0;
    // The first router is not silenced, so both compete for the whole 15 s. The condition serves
    // only to send the second status every 250 ms and never ends the run.
    rig.run(15000, [&] {
        if (rig.clock.elapsed1us() >= next) {
            rig.machine().send(other);
            next = rig.clock.elapsed1us() + 250000;
        }
        return false;
    });
    const uint8_t expected[6] = {0x02, 0, 0, 0, 0, 0x02};
    EXPECT_TRUE(ENetMacsAreEqual(NetClientUNetRouterMac, expected));
    EXPECT_EQ(GetNetClientUNetRouterStatus()[1], 0x14);
}

TEST(NetClientUNet, AnswersAnEchoAddressedToIt) {
    NodeRig rig(true, fastRouter());
    ASSERT_TRUE(rig.run(3000, joined));
    MachineDatagram echo;
    echo.networkSerial = {0x02, 0, 0, 0, 0, 0x01};
    // Type 0x85 is a router command with tag 5. The reply sets bit 6 and keeps the tag, giving
    // 0xC5, with source and target exchanged and the 60 payload bytes returned unchanged.
    echo.type = 0x85;
    echo.source = 0;
    echo.target = 1;  // the address the simulator assigned
    echo.command = 0;
    for (uint8_t i = 0; i < 60; i++) {
        echo.payload.push_back(i);
    }
    const size_t from = rig.network.sent.size();
    rig.machine().send(encodeMachineDatagram(echo));
    rig.run(10);
    const auto replies = routerCommands(rig, from, 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, 0xC5);
    EXPECT_EQ(replies[0].source, 1);
    EXPECT_EQ(replies[0].target, 0);
    EXPECT_EQ(replies[0].payload, echo.payload);
    EXPECT_EQ(replies[0].networkSerial, echo.networkSerial);
}

}  // namespace
