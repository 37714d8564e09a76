// Sending to PCs that stop reading or vanish: no sender is held, no frame is cut or mixed.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>

#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "LinkFixture.h"
#include "LogCapture.h"

namespace Quorvantine::test {
namespace {

using QuorvantineInterfaceSendTest = LinkFixture;

// Every frame a peer got is whole, with a good checksum.
void expectWholeFrames(QuorvantinePeer::PcPeer& peer) {
    for (const auto& received : peer.frames()) {
        EXPECT_TRUE(received.frame.checksumGood);
        EXPECT_EQ(received.frame.footer, 0x55);
    }
    EXPECT_FALSE(peer.streamBroken());
}

// The most a TCP socket's send buffer grows to on this machine (4 MiB when it cannot be read).
size_t maxSocketSendBuffer() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    size_t least = 0;
    size_t initial = 0;
    size_t most = 0;
    return limits >> least >> initial >> most ? most : size_t{4} << 20;
}

TEST_F(QuorvantineInterfaceSendTest, AStalledPcNeverHoldsTheSenderAndIsDropped) {
    signal(SIGPIPE, SIG_DFL);
    auto peer = connectPeer(true, 4096);
    peer->stopReading();
    const Bytes data(818 - 9, 0x42);
    QuorvantineMessage_WeldReport frame(static_cast<uint16_t>(data.size()), data.data());
    auto slowest = milliseconds(0);
    int result = 0;
    size_t sentBytes = 0;
    Kelvane::test::LogCapture log;
    while (result == 0 && sentBytes < 64u * 1024 * 1024) {
        const auto start = std::chrono::steady_clock::now();
        result = link->Broadcast_NewFormatMessage(&frame);
        slowest = std::max(
            slowest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
        sentBytes += 818;
    }
    EXPECT_EQ(result, -5);
    // A sender held by the stalled PC would wait for the stall limit, or for good. On two loaded
    // cores one call that was not held took 136 ms, so the bound is a fifth of the stall limit.
    EXPECT_LT(slowest, defaultSettings().stallLimit / 5);
    EXPECT_TRUE(log.contains("Dropping the PC connection: its send queue is full"));
    EXPECT_EQ(link->Broadcast_NewFormatMessage(&frame), -5);
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1 && link->ConnectedHosts() == 0; }));

    auto next = connectPeer();
    const uint8_t one[] = {7};
    QuorvantineMessage_WeldReport small(1, one);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(link->Broadcast_NewFormatMessage(&small), 0);
    }
    ASSERT_TRUE(pump([&] { return next->frames().size() >= 20; }));
    expectWholeFrames(*next);
    for (const auto& received : next->frames()) {
        EXPECT_NE(received.frame.body.size(), data.size()) << "a frame meant for the stalled PC";
    }
}

// A PC that stops taking bytes before its queue fills is dropped at the stall limit.
TEST_F(QuorvantineInterfaceSendTest, APcThatTakesNoByteIsDroppedAtTheStallLimit) {
    link->End_Listen();
    Kelvane::test::LogCapture log;  // in place before the link's threads, which log through it
    // More than the kernel holds for a connection that is not read: its send buffer at the most
    // it grows to, and the little the peer takes in.
    const size_t volume = 4 * maxSocketSendBuffer();
    QuorvantineLinkSettings settings = defaultSettings();
    settings.stallLimit = milliseconds(500);
    settings.sendQueueBytes = 2 * volume;  // the stall, not the queue, ends it
    // Nor the receive timeout: a PC that reads nothing answers no keep-alive either, and with the
    // fixture's 1 s period the link would give up on it after 4 s, which a loaded machine
    // reaches before the kernel buffers are full.
    settings.keepAlivePeriod = std::chrono::seconds(60);
    startLink(settings);
    auto peer = connectPeer(true, 4096);
    peer->stopReading();
    const Bytes data(818 - 9, 0x42);
    QuorvantineMessage_WeldReport frame(static_cast<uint16_t>(data.size()), data.data());
    for (size_t queued = 0; queued < volume && link->Broadcast_NewFormatMessage(&frame) == 0; queued += 818) {
    }
    ASSERT_TRUE(pump([&] { return link->ConnectedHosts() == 0; }, milliseconds(10000)));
    EXPECT_TRUE(log.contains("Dropping the PC connection: it took no byte within the stall limit")) << log.text();
    EXPECT_EQ(link->Broadcast_NewFormatMessage(&frame), -5);
}

// SIGPIPE stays at its default: a write to a reset connection would end the test process.
TEST_F(QuorvantineInterfaceSendTest, AResetWhileTwoThreadsSendKeepsTheProcessAndTheFrames) {
    signal(SIGPIPE, SIG_DFL);
    auto peer = connectPeer();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    auto sender = [&](uint8_t fill) {
        const Bytes data(272 - 9, fill);
        QuorvantineMessage_WeldReport frame(static_cast<uint16_t>(data.size()), data.data());
        for (int i = 0; i < 200000 && !stop; ++i) {
            if (link->Broadcast_NewFormatMessage(&frame) != 0) {
                ++refused;
            }
            // Paced well below what the peer reads, so only the reset drops a connection.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread first(sender, 0x11);
    std::thread second(sender, 0x22);
    ASSERT_TRUE(pump([&] { return peer->frames().size() > 50; }));
    peer->reset();
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1; }));
    EXPECT_TRUE(pump([&] { return refused > 0; }));

    auto next = connectPeer();
    ASSERT_TRUE(pump([&] { return next->frames().size() > 50; }));
    stop = true;
    first.join();
    second.join();
    // The bridge may still be sending the last frames queued: closed before they are in, the
    // peer would be left holding part of one.
    EXPECT_TRUE(pump([&] { return !next->streamBroken(); }));
    next->close();
    expectWholeFrames(*next);
    bool sawBoth[2] = {false, false};
    for (const auto& received : next->frames()) {
        if (received.frame.type != 0x21) {
            continue;
        }
        ASSERT_EQ(received.frame.body.size(), 272u - 9);
        const uint8_t fill = received.frame.body[0];
        EXPECT_EQ(received.frame.body, Bytes(received.frame.body.size(), fill)) << "frames mixed";
        sawBoth[fill == 0x22] = true;
    }
    EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
}

}  // namespace
}  // namespace Quorvantine::test
