#include <gtest/gtest.h>

#include <ctime>

#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "LinkFixture.h"
#include "LogCapture.h"
#include "PcBodies.h"

namespace Quorvantine::test {
namespace {

using QuorvantinePeer::encodeNewFormat;
using QuorvantinePeer::encodeOldFormat;

using QuorvantineInterfaceTest = LinkFixture;

TEST_F(QuorvantineInterfaceTest, AnEmptyBodyReachesItsHandlerWithTwoZeroBytes) {
    record(0x93);
    auto peer = connectPeer();
    const Bytes frame = encodeNewFormat(0, 0x93, {});
    ASSERT_EQ(frame.size(), 9u);
    ASSERT_TRUE(peer->send(frame));
    ASSERT_TRUE(pump([&] { return handledCount() == 1; }));
    const auto frames = handledFrames();
    EXPECT_EQ(frames[0].length, 0);
    EXPECT_EQ(frames[0].bodyWithSlack, (Bytes{0, 0}));
}

TEST_F(QuorvantineInterfaceTest, ChecksumsAreCheckedButHeaderAndFooterAreNot) {
    record(0x09);
    record(0x06, false);
    auto peer = connectPeer();
    Bytes bad = encodeNewFormat(0, 0x09, {0x1C});
    bad[7] += 1;  // the checksum is now off by one
    Bytes odd = encodeNewFormat(0, 0x09, {0x1D});
    odd.front() = 0x00;
    odd.back() = 0x00;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(peer->send(bad));
    ASSERT_TRUE(peer->sendNew(0x7E, {1, 2, 3}));  // no handler: dropped
    ASSERT_TRUE(peer->send(odd));
    ASSERT_TRUE(peer->send({0xAA, 0x06, 0x00, 0x00, 0x00, 0x06, 0x55}));
    const bool both = pump([&] { return handledCount() == 2; });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(both);
    const auto frames = handledFrames();
    EXPECT_TRUE(frames[0].newFormat);
    EXPECT_EQ(frames[0].bodyWithSlack, (Bytes{0x1D, 0, 0}));
    EXPECT_FALSE(frames[1].newFormat);
    EXPECT_EQ(frames[1].code, 0x06);
    EXPECT_EQ(frames[1].length, 0);
    EXPECT_NE(errors.find("An IO error occurred while reading a quorvantine message.\n"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("[ERROR (-5)] in "), std::string::npos);
    EXPECT_EQ(link->ConnectedHosts(), 1);
    EXPECT_EQ(disconnectCount(), 0);
}

TEST_F(QuorvantineInterfaceTest, NewFormatLengthsBelowTwoCloseTheConnection) {
    for (uint8_t length : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(length));
        auto peer = connectPeer();
        const int before = disconnectCount();
        ASSERT_TRUE(peer->send({0xAA, 0xF0, 0x00, length, 0x00, 0x00, 0x00, 0x00, 0x55}));
        EXPECT_TRUE(peer->waitClosedByBridge(milliseconds(3000)));
        EXPECT_TRUE(pump([&] { return disconnectCount() == before + 1 && link->ConnectedHosts() == 0; }));
    }
}

TEST_F(QuorvantineInterfaceTest, AFrameWhoseRestNeverComesClosesAtTheDeadline) {
    record(0x20);
    auto peer = connectPeer();
    const Bytes frame = encodeNewFormat(0, 0x20, Bytes(240, 1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer->send(Bytes(frame.begin(), frame.begin() + 100)));
    ASSERT_TRUE(peer->waitClosedByBridge(milliseconds(4000)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(1900));
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1; }));
    EXPECT_EQ(handledCount(), 0u);

    auto next = connectPeer();
    EXPECT_TRUE(pump([&] { return connectCount() == 2; }));
    ASSERT_TRUE(next->send(frame));
    EXPECT_TRUE(pump([&] { return handledCount() == 1; }));
}

TEST_F(QuorvantineInterfaceTest, AFrameInThreePiecesAlmostASecondApartIsWhole) {
    record(0x20);
    auto peer = connectPeer();
    const Bytes frame = encodeNewFormat(0, 0x20, Bytes(240, 7));
    std::thread sender([&] { peer->sendSplit(frame, {3, 120}, milliseconds(800)); });
    const bool handledIt = pump([&] { return handledCount() == 1; });
    sender.join();
    ASSERT_TRUE(handledIt);
    EXPECT_EQ(handledFrames()[0].length, 240);
    EXPECT_EQ(link->ConnectedHosts(), 1);
    EXPECT_EQ(disconnectCount(), 0);
}

TEST_F(QuorvantineInterfaceTest, TheQueueHoldsSixtyFourEntries) {
    record(0x93);
    auto peer = connectPeer(false);  // no keep-alive answers among the counted entries
    Kelvane::test::LogCapture log;
    for (int i = 0; i < 65; ++i) {
        ASSERT_TRUE(peer->sendNew(0x93, {static_cast<uint8_t>(i)}));
    }
    // Undrained: the listener queues 64 and drops the 65th.
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
    while (!log.contains("queue is full! ") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(2));
    }
    EXPECT_EQ(link->QueuedWorkCount(), 64u);
    EXPECT_EQ(log.count("[error] Quorvantine interface deferred event handler queue is full! \n"), 1);
    EXPECT_EQ(log.count("[error] Quorvantine interface deferred event handler queue is half full.\n"), 1);
    EXPECT_EQ(link->ExecuteQueuedMessageHandlers(0), 0);
    const auto frames = handledFrames();
    ASSERT_EQ(frames.size(), 64u);
    EXPECT_EQ(frames.back().bodyWithSlack[0], 63);
}

TEST_F(QuorvantineInterfaceTest, ExecutingWithoutALimitAlsoRunsWhatIsQueuedMeanwhile) {
    auto peer = connectPeer(false);  // no keep-alive answers among the counted entries
    int later = 0;
    link->Install_NewFormat_MessageHandler(0x93, [&](void*, int, quorvantine_msg*) {
        if (later++ > 0) {
            return;
        }
        // While this first entry runs, two more frames arrive and are queued.
        peer->sendNew(0x93, {});
        peer->sendNew(0x93, {});
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
        while (link->QueuedWorkCount() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    ASSERT_TRUE(peer->sendNew(0x93, {}));
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
    while (link->QueuedWorkCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(link->ExecuteQueuedMessageHandlers(0), 0);
    EXPECT_EQ(later, 3);
}

TEST_F(QuorvantineInterfaceTest, APositiveLimitStopsWithEtimeAfterAtLeastOneEntry) {
    auto peer = connectPeer(false);  // no keep-alive answers among the counted entries
    int ran = 0;
    link->Install_NewFormat_MessageHandler(0x93, [&](void*, int, quorvantine_msg*) {
        ++ran;
        std::this_thread::sleep_for(milliseconds(3));
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer->sendNew(0x93, {}));
    }
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(3000);
    while (link->QueuedWorkCount() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(link->ExecuteQueuedMessageHandlers(1), 62);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(link->ExecuteQueuedMessageHandlers(0), 0);
    EXPECT_EQ(ran, 3);
}

TEST_F(QuorvantineInterfaceTest, KeepAliveRequestsEachPeriod) {
    auto peer = connectPeer();
    const auto first = peer->expect(0x04, milliseconds(3000));
    ASSERT_TRUE(first);
    const auto second = peer->expect(0x04, milliseconds(3000));
    ASSERT_TRUE(second);
    EXPECT_EQ(encodeNewFormat(first->frame.productId, 0x04, first->frame.body),
              (Bytes{0xAA, 0xF0, 0x00, 0x02, 0x00, 0x48, 0x04, 0x3E, 0x55}));
    const auto gap = second->arrived - first->arrived;
    EXPECT_GT(gap, milliseconds(700));
    EXPECT_LT(gap, milliseconds(1500));
    EXPECT_LE(std::abs(static_cast<long>(link->GetTimeOfLastPcAliveRequest() - std::time(nullptr))), 2);
}

// The receive time-out is (period + 1 s) x 2: 4 s here. The answers keep a PC connected.
TEST_F(QuorvantineInterfaceTest, ASilentPcIsClosedAndAnAnsweringOneStays) {
    auto answering = connectPeer(true);
    ASSERT_TRUE(pump([] { return false; }, milliseconds(5000)) == false);
    EXPECT_EQ(link->ConnectedHosts(), 1);
    EXPECT_EQ(disconnectCount(), 0);
    answering->close();
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1; }));

    auto silent = connectPeer(false);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(silent->waitClosedByBridge(milliseconds(6000)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(3500));
    EXPECT_TRUE(pump([&] { return disconnectCount() == 2; }));
}

TEST_F(QuorvantineInterfaceTest, SendingWithoutAPcAndStartingTwice) {
    QuorvantineMessage_WeldReport report;
    const uint8_t body[] = {1};
    QuorvantineMessage_WeldReport message(1, body);
    EXPECT_EQ(link->Broadcast_NewFormatMessage(&message), -5);
    EXPECT_EQ(link->Broadcast_NewFormatMessage(&report), -22);
    EXPECT_EQ(link->ConnectedHosts(), 0);
    const uint16_t port = link->BoundPort();
    EXPECT_EQ(link->Start_Listen(), 0);
    EXPECT_EQ(link->BoundPort(), port);
}

TEST_F(QuorvantineInterfaceTest, EndListenIsPromptIdleOrWithAPcThatDoesNotRead) {
    auto stopWithin = [this](milliseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link->End_Listen(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit);
    };
    stopWithin(milliseconds(1000));
    EXPECT_EQ(link->BoundPort(), 0);

    startLink();
    auto peer = connectPeer(true, 4096);
    peer->stopReading();
    const Bytes data(818 - 6, 0x11);
    QuorvantineMessage_WeldReport big(static_cast<uint16_t>(data.size()), data.data());
    for (int i = 0; i < 200; ++i) {
        link->Broadcast_NewFormatMessage(&big);
    }
    stopWithin(milliseconds(1000));
    EXPECT_EQ(link->ConnectedHosts(), 0);
    link->ExecuteQueuedMessageHandlers(0);
    EXPECT_EQ(disconnectCount(), 1) << "the disconnect work is queued when the link stops";
}

TEST_F(QuorvantineInterfaceTest, BindFailureLeavesNothingOpen) {
    QuorvantineLinkSettings settings = defaultSettings();
    settings.port = link->BoundPort();  // taken by the fixture's link
    QuorvantineInterface second(1, settings);
    Kelvane::test::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Start_Listen(), -EADDRINUSE);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.contains("An error occurred while binding the local socket: [98] "));
    EXPECT_NE(errors.find("An error occurred while binding the local socket"), std::string::npos);
    EXPECT_EQ(second.BoundPort(), 0);
}

}  // namespace
}  // namespace Quorvantine::test
