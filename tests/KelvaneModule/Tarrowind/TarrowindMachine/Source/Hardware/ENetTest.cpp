// The UDP link over the in-memory network on the fake clock: frames in through the transport,
// out through the frame function, and the reverse.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Functions/ByteOrder.h"
#include "Hardware/ENet.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/Hardware.h"
#include "Hardware/MainNetworkIp.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// The frame handler has no context argument, so it hands its frames to the tests through this
// global. SetUp empties it before each test.
std::vector<std::vector<uint8_t>> gFrames;

bool recordFrame(uint16_t, uint16_t etherType, uint8_t* frame, uint8_t* payload, uint32_t length) {
    EXPECT_EQ(etherType, 0x0800);
    EXPECT_EQ(payload, frame + 14);
    // The length counts only what follows the 14-byte Ethernet header, so the whole frame is 14
    // bytes longer. It is copied because the pointers lead into memory that the test does not own.
    gFrames.emplace_back(frame, frame + 14 + length);
    return true;
}

// A datagram whose first six bytes (the sender's serial) are 02 00 00 00 00 01.
std::vector<uint8_t> datagram(size_t length, uint8_t first = 0x02) {
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 0; i < length; i++) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    // When first is 0xFF, all six serial bytes become 0xFF, which makes the sender look like the
    // broadcast address. The bytes after the serial keep the i * 7 pattern, so that a shifted
    // payload would be noticed.
    if (length >= 6) {
        bytes[0] = first;
        for (int i = 1; i < 5; i++) {
            bytes[i] = first == 0xFF ? 0xFF : 0;
        }
        bytes[5] = first == 0xFF ? 0xFF : 1;
    }
    return bytes;
}

class ENetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops any test setting left in the process, so that link-local sources are accepted. The
        // interface and the clock are in place before the hardware starts, and the recorder is
        // installed last so that neither start call can replace it.
        SetENetLinkSetting(nullptr);
        network.addLinkLocalInterface();
        network.clock = &clock;
        InitializeHardware();
        ConfigureHardware();
        ENetData.RxFrameFunction = recordFrame;
        gFrames.clear();
    }
    void TearDown() override { ShutdownHardware(); }

    void openLink() {
        // The limit makes a link that never opens fail the assertion instead of hanging the test.
        // The ASSERT leaves only this helper, not the test that called it. If the link is already
        // ready, no pass runs and the clock stays where it is.
        for (int i = 0; i < 1000 && ENetData.State != ENET_STATE_READY; i++) {
            driver.pass();
        }
        ASSERT_EQ(ENetData.State, ENET_STATE_READY);
    }

    // Reserves, fills and commits a frame of `length` bytes for `target`:`port`.
    bool queueFrame(uint32_t length, uint32_t target, uint16_t port = 42356, uint8_t protocol = 17) {
        ENET_REF_T ref;
        // Refused when the link is not ready or the ring is full; the tests count frames by this
        // result.
        if (!GetENetTx(&ref, length)) {
            return false;
        }
        MainNetworkIpHeader(ref.Frame);
        // Offsets start after the 14-byte Ethernet header: the protocol is byte 9 of the IPv4
        // header and the target address starts at its byte 16. The UDP header begins at 34, so its
        // destination port is at 36 and the payload starts at 42.
        ref.Frame[14 + 9] = protocol;
        PutIpAddress(ref.Frame + 14 + 16, target);
        MainNetworkIpDatagramHeader(ref.Frame + 14);
        PutU16Be(ref.Frame + 36, port);
        // Each payload byte holds its own offset, so the first one sent must be 42. Lengths of 41
        // and 42 write nothing here.
        for (uint32_t i = 42; i < length; i++) {
            ref.Frame[i] = static_cast<uint8_t>(i);
        }
        return PushENetTx(&ref);
    }

    // The clock is declared before the driver that takes its address. All four members outlive
    // TearDown, so the shutdown can still use the network and the clock.
    FakeNodeClock clock;
    MemoryNetwork network;
    ConsoleCapture console;
    LinkDriver driver{&clock};
};

TEST_F(ENetTest, OpensOnTheLinkLocalInterfaceAndSaysSo) {
    openLink();
    EXPECT_EQ(network.sockets, 1);
    EXPECT_EQ(network.boundPort, 42356);
    EXPECT_EQ(GetENetResetCount(), 1);
    EXPECT_EQ(console.text,
              "ENet Interface \"eth1\": IP=169.254.10.20 BC=169.254.255.255 MAC=00:11:22:33:44:55\r\n");
    EXPECT_TRUE(MainNetworkIpAddressIsValid());
    EXPECT_EQ(GetMainNetworkIpBroadcast(), nodeIp(169, 254, 255, 255));
}

TEST_F(ENetTest, WithoutInterfaceRetriesEvery200MsSilently) {
    network.interfaces.clear();
    driver.run(2000);
    // One try every 200 ms makes 10 in 2000 ms; 9 allows for the time the passes themselves take.
    EXPECT_GE(network.listCalls, 9);
    EXPECT_LE(network.listCalls, 10);
    EXPECT_EQ(network.sockets, 0);
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(ENetData.State, ENET_STATE_RESET);
}

TEST_F(ENetTest, ReceivedDatagramBecomesAFrameWithAMadeUpHeader) {
    openLink();
    const auto bytes = datagram(22);
    network.deliver(nodeIp(169, 254, 1, 1), 40000, bytes);
    driver.pass();
    ASSERT_EQ(gFrames.size(), 1u);
    const auto& frame = gFrames[0];
    ASSERT_EQ(frame.size(), 64u);
    const std::vector<uint8_t> header(frame.begin(), frame.begin() + 42);
    // The serial at the start of the payload becomes the source MAC. The IPv4 length 0x32 is 50 =
    // 20 + 8 + 22 and the UDP length 0x1E is 30 = 8 + 22. The ports are 40000 (0x9C40) and 42356
    // (0xA574), and a UDP checksum of 0 means that none was computed.
    const std::vector<uint8_t> expected = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00,  // Ethernet
        0x45, 0x00, 0x00, 0x32, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xE5, 0xBD,              // IPv4
        0xA9, 0xFE, 0x01, 0x01, 0xA9, 0xFE, 0xFF, 0xFF,                                      //
        0x9C, 0x40, 0xA5, 0x74, 0x00, 0x1E, 0x00, 0x00,                                      // UDP
    };
    EXPECT_EQ(header, expected);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 42, frame.end()), bytes);
    EXPECT_EQ(ENetStatistics.RxCounter, 1u);
    EXPECT_EQ(ENetStatistics.RxCounterNetwork, 1u);
}

TEST_F(ENetTest, DatagramsTakenOrDropped) {
    struct Case {
        const char* name;
        uint32_t ip;
        size_t length;
        uint32_t addressLength;
        bool handedUp;
    };
    // A payload of 570 bytes and the 42 header bytes exactly fill a slot of 612, so 571 is dropped
    // rather than cut. Dropping the own address keeps the link from hearing its own broadcasts. An
    // IPv4 socket address has 16 bytes, so one of 8 is incomplete.
    const Case cases[] = {
        {"link-local", nodeIp(169, 254, 1, 1), 22, 16, true},
        {"outside 169.254", nodeIp(10, 0, 0, 1), 22, 16, false},
        {"own address", nodeIp(169, 254, 10, 20), 22, 16, false},
        {"longest", nodeIp(169, 254, 1, 1), 570, 16, true},
        {"one too long", nodeIp(169, 254, 1, 1), 571, 16, false},
        {"far too long", nodeIp(169, 254, 1, 1), 600, 16, false},
        {"shortest", nodeIp(169, 254, 1, 1), 8, 16, true},
        {"too short", nodeIp(169, 254, 1, 1), 7, 16, false},
        {"short address", nodeIp(169, 254, 1, 1), 22, 8, false},
        {"no source address", 0, 22, 16, true},
    };
    openLink();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFrames.clear();
        network.inbound.push_back({c.ip, 40000, datagram(c.length), c.addressLength});
        driver.pass();
        ASSERT_EQ(gFrames.size(), c.handedUp ? 1u : 0u);
        if (c.handedUp) {
            EXPECT_EQ(gFrames[0].size(), c.length + 42);
        }
    }
}

TEST_F(ENetTest, BroadcastSerialIsCountedButNotHandedUp) {
    openLink();
    network.deliver(nodeIp(169, 254, 1, 1), 42356, datagram(22, 0xFF));
    driver.pass();
    EXPECT_TRUE(gFrames.empty());
    EXPECT_EQ(ENetStatistics.RxCounter, 1u);
    EXPECT_EQ(ENetStatistics.RxCounterNetwork, 0u);
}

TEST_F(ENetTest, ReceiveRingTakes31AndLeavesTheRestInTheSocket) {
    openLink();
    for (int i = 0; i < 40; i++) {
        network.deliver(nodeIp(169, 254, 1, 1), 42356, datagram(22));
    }
    driver.pass();
    // Exactly 31 shows that a pass first fills the ring and only then hands the frames up;
    // otherwise freed slots would let it read more. The other 9 wait in the socket for the next
    // pass and are not lost.
    EXPECT_EQ(gFrames.size(), 31u);
    EXPECT_EQ(network.inbound.size(), 9u);
    driver.pass();
    EXPECT_EQ(gFrames.size(), 40u);
}

// A frame whose handling takes longer than usual (a slow core, or one the scheduler took away):
// the frames waiting behind it still go up in the same pass, and a reply the host waits for is not
// left behind the machine's broadcasts until its time-out.
TEST_F(ENetTest, SlowlyHandledFramesAllGoUpInOnePass) {
    openLink();
    // The handler is a lambda without captures, so it reaches the clock through a static pointer,
    // which is set again on each run.
    static FakeNodeClock* slowClock = nullptr;
    slowClock = &clock;
    ENetData.RxFrameFunction = [](uint16_t vlan, uint16_t etherType, uint8_t* frame, uint8_t* payload,
                                  uint32_t length) {
        // Twenty frames at 400 us move the clock on by 8 ms within one pass, so a short time limit
        // on the handling would leave frames behind.
        slowClock->advance1us(400);
        return recordFrame(vlan, etherType, frame, payload, length);
    };
    for (int i = 0; i < 20; i++) {
        network.deliver(nodeIp(169, 254, 1, 1), 42356, datagram(22));
    }
    driver.pass();
    EXPECT_EQ(gFrames.size(), 20u);
    EXPECT_TRUE(network.inbound.empty());
}

TEST_F(ENetTest, TransmitRingSendsPayloadsToTheHeaderAddress) {
    EXPECT_FALSE(queueFrame(64, 0)) << "nothing is taken before the link is ready";
    openLink();
    int queued = 0;
    while (queueFrame(64, nodeIp(169, 254, 0, 1), 42356) && queued < 100) {
        queued++;
    }
    EXPECT_EQ(queued, 15);
    driver.pass();
    ASSERT_EQ(network.sent.size(), 15u);
    EXPECT_EQ(network.sent[0].ip, nodeIp(169, 254, 0, 1));
    EXPECT_EQ(network.sent[0].port, 42356);
    // Only the payload goes to the socket, 64 - 42 = 22 bytes; the address and port are taken from
    // the made-up headers.
    ASSERT_EQ(network.sent[0].bytes.size(), 22u);
    EXPECT_EQ(network.sent[0].bytes[0], 42);
    EXPECT_EQ(ENetStatistics.TxCounter, 15u);

    network.sent.clear();
    ASSERT_TRUE(queueFrame(64, 0, 5555));                       // target 0: the limited broadcast
    ASSERT_TRUE(queueFrame(41, nodeIp(1, 2, 3, 4)));            // no datagram at all
    ASSERT_TRUE(queueFrame(64, nodeIp(1, 2, 3, 4), 42356, 6));  // not UDP
    ASSERT_TRUE(queueFrame(42, nodeIp(169, 254, 0, 1)));        // an empty datagram is still sent
    driver.pass();
    // Only the first and last of the four frames are sent. The two that cannot be sent are still
    // removed from the ring, since they would otherwise block the frames behind them.
    ASSERT_EQ(network.sent.size(), 2u);
    EXPECT_EQ(network.sent[0].ip, 0xFFFFFFFFu);
    EXPECT_EQ(network.sent[0].port, 5555);
    EXPECT_TRUE(network.sent[1].bytes.empty());
    EXPECT_TRUE(ENetBlockTxIsEmpty(0));
}

TEST_F(ENetTest, PushRefusesLengthsOutsideTheReservation) {
    openLink();
    ENET_REF_T ref;
    EXPECT_FALSE(GetENetTx(&ref, 15));
    EXPECT_FALSE(GetENetTx(&ref, 613));
    ASSERT_TRUE(GetENetTx(&ref, 100));
    // A reservation of 100 may be pushed shorter but not longer, as byte 101 was never reserved. A
    // refused push keeps the reservation, so the same reference succeeds once its length is valid.
    ref.Length = 101;
    EXPECT_FALSE(PushENetTx(&ref));
    ref.Length = 15;
    EXPECT_FALSE(PushENetTx(&ref));
    ref.Length = 80;
    EXPECT_TRUE(PushENetTx(&ref));
    EXPECT_EQ(GetENetBlockTxTailSize(0), 80);
}

TEST_F(ENetTest, WatchdogReopensTheSilentLink) {
    openLink();
    // Two limits apply: 20 s after opening if nothing was ever heard, and 35 s after the last
    // datagram otherwise. Each is checked from 10 ms before to 10 ms after.
    driver.run(19990);
    EXPECT_EQ(network.sockets, 1);
    driver.run(20);
    EXPECT_EQ(network.sockets, 2) << "no datagram 20 s after opening";
    EXPECT_EQ(network.closes, 1);
    EXPECT_EQ(console.text.find("ENet: Reset"), std::string::npos) << "nothing was heard: no line";
    // The search starts at 10 to skip the interface line printed by the first opening, which
    // stands at the start of the text.
    EXPECT_EQ(console.text.find("ENet Interface", 10), std::string::npos) << "nor a second interface line";

    openLink();
    // One datagram moves the link to the longer limit, and makes the next reset print its line and
    // the interface again.
    network.deliver(nodeIp(169, 254, 1, 1), 42356, datagram(22));
    driver.pass();
    ASSERT_EQ(gFrames.size(), 1u);
    driver.run(34990);
    EXPECT_EQ(network.sockets, 2);
    driver.run(20);
    EXPECT_EQ(network.sockets, 3) << "35 s without a datagram";
    EXPECT_EQ(GetENetResetCount(), 3);
    EXPECT_NE(console.text.find("ENet: Reset\r\nENet Interface \"eth1\""), std::string::npos);
    openLink();
    EXPECT_TRUE(ENetBlockRxIsEmpty(0));
}

TEST_F(ENetTest, TransportFaults) {
    struct Case {
        const char* name;
        // A pointer to a member lets each case choose which network call fails.
        int MemoryNetwork::*fault;
        int error;
        bool reopens;
        const char* line;
    };
    // Interruptions and full send buffers are passing conditions, so the link stays open. Any
    // other error closes and reopens it and prints one line with the error number; 9, 111 and 1
    // are the Linux values.
    const Case cases[] = {
        {"select interrupted", &MemoryNetwork::waitError, EINTR, false, ""},
        {"recvfrom interrupted", &MemoryNetwork::receiveError, EINTR, false, ""},
        {"send buffer full", &MemoryNetwork::sendError, EAGAIN, false, ""},
        {"no buffers", &MemoryNetwork::sendError, ENOBUFS, false, ""},
        {"select fails", &MemoryNetwork::waitError, EBADF, true, "ENet: PollENet select error 9.\r\n"},
        {"recvfrom fails", &MemoryNetwork::receiveError, ECONNREFUSED, true,
         "ENet: PollENet READ recvfrom error 111.\r\n"},
        {"sendto fails", &MemoryNetwork::sendError, EPERM, true, "ENet: PollENet WRITE sendto error 1.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openLink();
        console.text.clear();
        const int sockets = network.sockets;
        network.sent.clear();
        gFrames.clear();
        // One frame to send and one datagram waiting, then the fault.
        ASSERT_TRUE(queueFrame(64, nodeIp(169, 254, 0, 1)));
        network.deliver(nodeIp(169, 254, 1, 1), 42356, datagram(22));
        network.*c.fault = c.error;
        driver.pass();
        // Only the start of the text is compared, because reopening may print further lines after
        // the error.
        EXPECT_EQ(console.text.rfind(c.line, 0), 0u) << console.text;
        if (c.reopens) {
            openLink();
            EXPECT_EQ(network.sockets, sockets + 1);
            EXPECT_EQ(ENetData.LastError, c.error);
            // The datagram may still be waiting after the reopening, and would be counted as a
            // frame of the next case.
            network.inbound.clear();
        } else {
            EXPECT_EQ(ENetData.State, ENET_STATE_READY);
            EXPECT_EQ(network.sockets, sockets);
            driver.pass();
            EXPECT_EQ(gFrames.size(), 1u) << "the datagram is read on the next pass";
            // A frame that meets a full send buffer is dropped, not tried again, so nothing has
            // been sent even after the second pass. In the receive cases it goes out once.
            EXPECT_EQ(network.sent.size(), c.fault == &MemoryNetwork::sendError ? 0u : 1u);
        }
    }
}

// The loop's pause waits on the link: a datagram ends it the moment it arrives, and the next pass
// reads it. Frames queued before the pause go out as it starts, so their answers can end it.
TEST_F(ENetTest, APauseEndsWhenADatagramArrives) {
    constexpr uint32_t kPause1us = 1000;
    struct Case {
        const char* name;
        bool linkReady;
        int64_t arrival1us;  // after the pause starts; negative: none
        bool ended;          // by the datagram
        uint64_t took1us;
    };
    // The end of the pause belongs to it: a datagram at exactly 1000 us still ends it with true,
    // while one at 1001 us does not.
    const Case cases[] = {
        {"nothing comes", true, -1, false, kPause1us},
        {"a datagram already waits", true, 0, true, 0},
        {"a datagram during the pause", true, 300, true, 300},
        {"a datagram as the pause ends", true, kPause1us, true, kPause1us},
        {"a datagram after the pause", true, kPause1us + 1, false, kPause1us},
        {"no link: the whole pause", false, 300, false, kPause1us},
    };
    const uint32_t machine = nodeIp(169, 254, 1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp or the case before has already added an interface, so the list is emptied first to
        // hold one at most.
        network.interfaces.clear();
        if (c.linkReady) {
            network.addLinkLocalInterface();
            openLink();
        } else {
            // An open link would stay ready without its interface, so the hardware is started
            // again with an empty list. The recorder is then installed again.
            ShutdownHardware();
            InitializeHardware();
            ConfigureHardware();
            ENetData.RxFrameFunction = recordFrame;
        }
        gFrames.clear();
        network.sent.clear();
        network.arriving.clear();
        network.inbound.clear();
        const uint64_t start = clock.elapsed1us();
        if (c.arrival1us >= 0) {
            // Arrival times are absolute on the fake clock, so the offset of the case is added to
            // the start of the pause.
            network.deliverAt(start + static_cast<uint64_t>(c.arrival1us), machine, 42356, datagram(22));
        }
        if (c.linkReady) {
            ASSERT_TRUE(queueFrame(64, nodeIp(169, 254, 0, 1)));
        }
        EXPECT_EQ(PauseENet(kPause1us), c.ended);
        EXPECT_EQ(clock.elapsed1us() - start, c.took1us);
        if (!c.linkReady) {
            continue;
        }
        ASSERT_EQ(network.sent.size(), 1u);
        EXPECT_EQ(network.sent[0].at1us, start) << "queued frames go out before the pause";
        driver.pass();
        EXPECT_EQ(gFrames.size(), c.ended ? 1u : 0u);
        // One arriving later is not lost: the next pause ends at its arrival, or at once.
        if (!c.ended && c.arrival1us >= 0) {
            const uint64_t arrival = start + static_cast<uint64_t>(c.arrival1us);
            const uint64_t before = clock.elapsed1us();
            EXPECT_TRUE(PauseENet(kPause1us));
            // If the datagram came before this second pause, the clock must not move at all; if
            // not, it moves exactly to the arrival.
            EXPECT_EQ(clock.elapsed1us(), std::max(before, arrival));
            driver.pass();
            EXPECT_EQ(gFrames.size(), 1u);
        }
    }
}

TEST_F(ENetTest, ANewMacIsTakenAndNullIgnored) {
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    SetENetLocalMac(mac);
    SetENetLocalMac(nullptr);
    // The address set first is still there, so the null call neither cleared nor changed it.
    EXPECT_TRUE(ENetMacsAreEqual(ENetData.LocalMac, mac));
    uint8_t copy[6];
    CopyENetBroadcastMac(copy);
    EXPECT_TRUE(ENetMacIsBroadcast(copy));
    CopyENetZeroMac(copy);
    EXPECT_TRUE(ENetMacIsZero(copy));
}

}  // namespace
