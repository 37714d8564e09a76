#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
    // The listener sets the link's state before it queues the connect's work: that work must be
    // done, not left to take a slot of the queue under test.
    ASSERT_TRUE(pump([&] { return connectCount() == 1; }));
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

// A connect or disconnect finds the queue full when a PC floods and the main loop lags. Dropped,
// the application would keep serving a PC that has left, or never learn of the next one.
TEST_F(QuorvantineInterfaceTest, ConnectsAndDisconnectsAreQueuedBeyondAFullQueue) {
    record(0x93);
    auto first = connectPeer(false);  // no keep-alive answers among the counted entries
    ASSERT_TRUE(pump([&] { return connectCount() == 1; }));  // its work done, as above
    Kelvane::test::LogCapture log;
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(first->sendNew(0x93, {static_cast<uint8_t>(i)}));
    }
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return log.contains("queue is full! "); }));
    ASSERT_EQ(link->QueuedWorkCount(), 64u);

    first->close();
    ASSERT_TRUE(waitFor([&] { return link->ConnectedHosts() == 0 && link->QueuedWorkCount() == 65; }))
        << link->QueuedWorkCount() << " entries";
    auto second = makePeer(false);
    ASSERT_TRUE(second->connect());
    ASSERT_TRUE(waitFor([&] { return link->ConnectedHosts() == 1 && link->QueuedWorkCount() == 66; }))
        << link->QueuedWorkCount() << " entries";

    EXPECT_EQ(link->ExecuteQueuedMessageHandlers(0), 0);
    EXPECT_EQ(handledCount(), 64u);
    EXPECT_EQ(disconnectCount(), 1);
    EXPECT_EQ(connectCount(), 2u);
}

// A PC that floods requests loses most of them at the full queue. The drops are logged as one
// run on the link's clock: the first in full, then at most a line per 10 s with the number
// since, and one when the queue takes frames again 10 s after the last drop; the numbers add up
// to what was dropped. The half-full warning would otherwise come at every main-loop pass.
TEST_F(QuorvantineInterfaceTest, AFloodOfFramesIsLoggedInAFewLinesThatCountEveryDrop) {
    link->End_Listen();
    std::atomic<int64_t> nowMs{0};
    QuorvantineLinkSettings settings = defaultSettings();
    settings.clock = [&nowMs] { return std::chrono::steady_clock::time_point(milliseconds(nowMs.load())); };
    startLink(settings);
    record(0x93);
    int sentinels = 0;
    link->Install_NewFormat_MessageHandler(0xEE, [&sentinels](void*, int, quorvantine_msg*) { ++sentinels; });
    auto peer = connectPeer(false);  // no keep-alive answers among the counted frames
    Kelvane::test::LogCapture log;

    int sent = 0;
    // Once a sentinel is handled, every frame sent before it was read: handled, or dropped.
    auto allRead = [&] {
        const int before = sentinels;
        for (int attempt = 0; attempt < 50 && sentinels == before; ++attempt) {
            ASSERT_TRUE(peer->sendNew(0xEE, {}));
            ++sent;
            pump([&] { return sentinels > before; }, milliseconds(200));
        }
        ASSERT_GT(sentinels, before) << "no sentinel got through";
    };
    // Bursts 3 s apart for 30 s: the queue drains between them, yet the run goes on. A burst
    // is one write, so the listener mostly reads it whole before the queue drains.
    for (int burst = 0; burst <= 10; ++burst) {
        nowMs = burst * 3000;
        Bytes frames;
        for (int i = 0; i < 200; ++i) {
            const Bytes frame = encodeNewFormat(0, 0x93, {static_cast<uint8_t>(i)});
            frames.insert(frames.end(), frame.begin(), frame.end());
            ++sent;
        }
        ASSERT_TRUE(peer->send(frames));
        allRead();
    }
    EXPECT_FALSE(log.contains("takes frames again")) << log.text();
    nowMs = 40000;
    allRead();

    const uint64_t dropped = static_cast<uint64_t>(sent) - handledCount() - static_cast<uint64_t>(sentinels);
    ASSERT_GT(dropped, 200u);
    const std::string text = log.text();
    EXPECT_EQ(log.count("[error] Quorvantine interface deferred event handler queue is full! \n"), 1) << text;
    // Once when the first burst fills the queue; a slow listener (an emulator) can find a burst
    // that only half fills it before the first drop, but never one a pass while a run goes on.
    const int halfFull = log.count("queue is half full.");
    EXPECT_GE(halfFull, 1) << text;
    EXPECT_LE(halfFull, 11) << "more than once a burst\n" << text;
    uint64_t reported = 1;
    const char* summary = "[error] Quorvantine interface deferred event handler queue is full: ";
    // Drops at 0, 3, ..., 30 s: lines at 12 s and 24 s when every burst overflows the queue.
    const int summaries = log.count(summary);
    EXPECT_GE(summaries, 1) << text;
    EXPECT_LE(summaries, 3) << text;
    for (size_t at = text.find(summary); at != std::string::npos; at = text.find(summary, at + 1)) {
        reported += std::stoull(text.substr(at + std::strlen(summary)));
    }
    const char* again = "[warning] Quorvantine interface deferred event handler queue takes frames again; ";
    ASSERT_EQ(log.count(again), 1) << text;
    reported += std::stoull(text.substr(text.find(again) + std::strlen(again)));
    EXPECT_EQ(reported, dropped) << text;
    EXPECT_EQ(log.count("Quorvantine interface deferred event handler queue"), 2 + halfFull + summaries) << text;
    link->End_Listen();  // before the clock it reads goes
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
    const auto last = link->GetTimeOfLastPcAliveRequest();
    ASSERT_TRUE(last.has_value());
    EXPECT_LE(std::chrono::steady_clock::now() - *last, milliseconds(1500));
}

// The main loop's backstop for a stalled keep-alive thread counts on the link's clock: the wall
// clock set back hours (or years ahead) neither silences it nor makes it send at every pass.
TEST_F(QuorvantineInterfaceTest, TheAliveBackstopCountsOnTheLinksClock) {
    link->End_Listen();
    std::atomic<int64_t> nowMs{3600000};
    QuorvantineLinkSettings settings = defaultSettings();
    settings.keepAlivePeriod = std::chrono::hours(1);  // the thread stays quiet
    settings.clock = [&nowMs] { return std::chrono::steady_clock::time_point(milliseconds(nowMs.load())); };
    startLink(settings);
    auto peer = connectPeer(false);
    struct Step {
        const char* name;
        int64_t atMs;
        bool sent;
    };
    const Step steps[] = {
        {"none sent yet", 3600000, true}, {"25 s later", 3625000, false}, {"25.001 s later", 3625001, true},
        {"10 s on", 3635001, false},      {"25 s on", 3650001, false},    {"26 s on", 3651001, true},
    };
    int64_t lastSentMs = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        nowMs = step.atMs;
        EXPECT_EQ(link->SendAliveRequestIfOverdue(std::chrono::seconds(25)), step.sent);
        if (step.sent) {
            EXPECT_TRUE(peer->expect(0x04, milliseconds(3000)));
            lastSentMs = step.atMs;
        }
        EXPECT_EQ(link->GetTimeOfLastPcAliveRequest(),
                  std::chrono::steady_clock::time_point(milliseconds(lastSentMs)));
    }
}

// The receive time-out is (period + 1 s) x 2: 4 s here. The answers keep a PC connected.
TEST_F(QuorvantineInterfaceTest, ASilentPcIsClosedAndAnAnsweringOneStays) {
    // The bridge's output tells a PC that left from one that fell silent: only the silence is an
    // error.
    ::testing::internal::CaptureStdout();
    auto answering = connectPeer(true);
    ASSERT_TRUE(pump([] { return false; }, milliseconds(5000)) == false);
    EXPECT_EQ(link->ConnectedHosts(), 1);
    EXPECT_EQ(disconnectCount(), 0);
    answering->close();
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1; }));
    // The peer's close is a reset when a keep-alive came after it stopped reading (likelier on a
    // slow processor): that one is the read's own error.
    const std::string leaving = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(leaving.find("The PC closed the connection.") != std::string::npos ||
                leaving.find("ERROR " + std::to_string(ECONNRESET) + ": ") != std::string::npos)
        << leaving;
    EXPECT_EQ(leaving.find("ERROR 0:"), std::string::npos) << leaving;

    ::testing::internal::CaptureStdout();
    auto silent = connectPeer(false);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(silent->waitClosedByBridge(milliseconds(6000)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(3500));
    EXPECT_TRUE(pump([&] { return disconnectCount() == 2; }));
    const std::string silence = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(silence.find("ERROR " + std::to_string(ETIMEDOUT) + ": "), std::string::npos) << silence;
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

// Accepts that fail at once (no descriptor left) are waited out with a growing pause and logged
// once per run of failures; the PC waiting in the backlog is served when they stop, and a stop
// does not wait for the pause to end.
TEST_F(QuorvantineInterfaceTest, FailingAcceptsBackOffLogOnceAndTheNextPcIsServed) {
    struct Accepts {
        std::atomic<bool> failing{true};
        std::atomic<int> failed{0};
    };
    auto accepts = std::make_shared<Accepts>();
    QuorvantineLinkSettings settings = defaultSettings();
    settings.accept = [accepts](int listeningFd) {
        if (accepts->failing) {
            ++accepts->failed;
            return -EMFILE;
        }
        const int fd = ::accept4(listeningFd, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    };
    Kelvane::test::LogCapture log;
    link->End_Listen();
    startLink(settings);
    auto peer = makePeer();
    ASSERT_TRUE(peer->connect());  // waits in the backlog
    std::this_thread::sleep_for(milliseconds(400));
    const int failedMeanwhile = accepts->failed;
    EXPECT_GE(failedMeanwhile, 2);
    EXPECT_LE(failedMeanwhile, 10) << "backing off, not retrying every millisecond";
    EXPECT_EQ(log.count("Quorvantine interface accept() failed: 24 - "), 1) << "one line per run of failures";
    EXPECT_EQ(connectCount(), 0u);

    accepts->failing = false;
    ASSERT_TRUE(pump([&] { return connectCount() == 1 && link->ConnectedHosts() == 1; }));
    EXPECT_TRUE(log.contains("Quorvantine interface accepting again after"));
    EXPECT_EQ(log.count("Quorvantine interface accept() failed"), 1);

    // A stop while the listener waits out failures.
    accepts->failing = true;
    const int before = accepts->failed;
    peer.reset();
    ASSERT_TRUE(pump([&] { return disconnectCount() == 1; }));
    ASSERT_TRUE(pump([&] { return accepts->failed >= before + 6; }, milliseconds(5000)));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(link->End_Listen(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, milliseconds(1000));
    EXPECT_EQ(log.count("Quorvantine interface accept() failed"), 2) << "a second run, a second line";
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
