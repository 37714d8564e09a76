// Sink status, power-down, the carrier's clock, firmware update progress and message serials.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "BusHandlerTestSupport.h"
#include "LogCapture.h"
#include "ServiceNoticeHandlers.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;
using Kelvane::test::LogCapture;

class ServiceNoticeHandlersTest : public BusHandlerTest {};

TEST_F(ServiceNoticeHandlersTest, SinkStatusFollowsTheKeepAlive) {
    Kelvane::RequestType request;
    keepalive.connected = false;
    onReqSinkStatus(context, request);
    keepalive.connected = true;
    onReqSinkStatus(context, request);
    // Cleared first, so the true expected below can only come from onCloudConnected.
    gIsConnectedToInternet = false;
    onCloudConnected(context);
    EXPECT_TRUE(gIsConnectedToInternet);
    onCloudDisconnected(context);
    EXPECT_FALSE(gIsConnectedToInternet);

    // Fatal on a mismatch, because the loop indexes expected, which has just four entries.
    ASSERT_EQ(published.size(), 4u);
    // Two answers to requests, then one message per cloud event. The last is false although the
    // test left keepalive.connected true: a disconnect announces its own state.
    const char* expected[] = {"false", "true", "true", "false"};
    for (size_t i = 0; i < published.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(published[i].channel, "sink_status");
        EXPECT_EQ(published[i].json,
                  std::string(R"({"sinkName":"kelvanevirn","connected":)") + expected[i] + "}");
    }
}

// Shaped like the heartbeat manager, in the middle of a keep-alive cycle that holds its halt
// mutex (a cycle waiting on a cloud that hangs).
struct FakeManager {
    void DelayKeepAlive() { ++delays; }
    int get_ttl() { return ttl; }
    bool IsConnected() { return isConnected; }
    std::mutex keep_alive_halt_mutex;
    // Read from the answering thread without the mutex, hence atomic.
    std::atomic<bool> isConnected{true};
    bool gForceTimeSync = false;
    int delays = 0;
    int ttl = 3;
};

TEST_F(ServiceNoticeHandlersTest, TheSinkAnswerDoesNotWaitForAKeepAliveCycle) {
    FakeManager manager;
    KeepAliveControlFor<FakeManager> control(manager);
    // Only the keep-alive control differs from the fixture's context; the answer still lands in
    // the fixture's published list.
    BusHandlerContext c{context.publish, uploader, control, sampler, context.now};
    std::unique_lock<std::mutex> cycle(manager.keep_alive_halt_mutex);
    std::promise<void> answered;
    std::future<void> done = answered.get_future();
    // The handler needs its own thread: this one owns the mutex, and locking it again here would
    // be undefined behaviour.
    std::thread main([&] {
        Kelvane::RequestType request;
        onReqSinkStatus(c, request);
        answered.set_value();
    });
    // The result is kept, not asserted at once: leaving the test with the thread still joinable
    // would terminate the process. The mutex is released before the join so that a blocked handler
    // can finish.
    const bool inTime = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    cycle.unlock();
    main.join();
    EXPECT_TRUE(inTime) << "the sink answer waited for the keep-alive cycle";
    // Read after the join, so the handler's thread can no longer be writing.
    EXPECT_EQ(only().member("connected"), "true");
    control.DelayKeepAlive();
    EXPECT_EQ(manager.delays, 1);
    EXPECT_EQ(control.get_ttl(), 3);
    control.forceTimeSync();
    EXPECT_TRUE(manager.gForceTimeSync);
}

TEST_F(ServiceNoticeHandlersTest, PowerDownIsLoggedAndFlagged) {
    LogCapture log;
    Kelvane::PowerDownStatus status;
    status.set_nameOfCaller("KelvaneHAL");
    status.set_reasonForPowerdown("Power fail");
    onPowerDownStatus(context, status);
    EXPECT_TRUE(gPoweringDownNow);
    EXPECT_TRUE(log.contains("[info] Powerdown received from KelvaneHAL - Power fail.")) << log.text();
}

TEST_F(ServiceNoticeHandlersTest, ACarrierClockThreeSecondsOffForcesATimeSync) {
    struct Case {
        const char* name;
        int64_t offsetMs;
        bool fromCloud;
        bool forced;
    };
    const Case cases[] = {
        {"2 s ahead", 2000, false, false},
        {"2.4 s ahead, 2 whole seconds", 2400, false, false},
        {"2.6 s ahead, 3 whole seconds", 2600, false, true},
        {"3 s ahead", 3000, false, true},
        {"3 s behind", -3000, false, true},
        {"cloud time ignored", 60000, true, false},
    };
    // The half second makes whole seconds matter: 2400 ms later is 1750000002900, 2 seconds on
    // once both times are truncated, while 2600 ms later is 1750000003100, 3 seconds on.
    // Truncating the difference instead would give 2 for both.
    clock = at(1750000000500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, or a sync forced by an earlier one would carry over.
        keepalive.timeSyncForced = false;
        Kelvane::TimeSyncType time;
        time.set_serverTimestamp(at(1750000000500 + c.offsetMs));
        time.set_receivedTimeFromCloud(c.fromCloud);
        onTimeSync(context, time);
        EXPECT_EQ(keepalive.timeSyncForced, c.forced);
    }
}

TEST_F(ServiceNoticeHandlersTest, OneStartedEventPerFirmwareUpdate) {
    Kelvane::FirmwareUpdateStart start;
    Kelvane::FirmwareUpdateEnd end;
    testing::internal::CaptureStdout();
    onFirmwareUpdateStart(context, start);
    onFirmwareUpdateStart(context, start);
    EXPECT_TRUE(gFirmwareUpdateInProgress);
    onFirmwareUpdateEnd(context, end);
    EXPECT_FALSE(gFirmwareUpdateInProgress);
    EXPECT_TRUE(gFirmwareJustCompleted);
    onFirmwareUpdateStart(context, start);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<<<<<< Update Complete sent to cloud >>>>>>>>\n");

    const std::vector<Upload> events = uploader.of(Upload::Event);
    // Four calls give three events: the repeated start adds none while an update is in progress,
    // and the start after the end counts as a new update.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].json, R"({"EventBody_v1":{"Type":"KelvaneVirnFirmwareUpdateStarted"}})");
    EXPECT_EQ(events[1].json, R"({"EventBody_v1":{"Type":"KelvaneVirnFirmwareUpdateComplete"}})");
    EXPECT_EQ(events[2].json, events[0].json);
    // The event is stamped from the context's clock, which the test controls.
    EXPECT_EQ(events[0].time, clock);
    EXPECT_EQ(events[0].messageSerial, 0u);
}

TEST_F(ServiceNoticeHandlersTest, AFailedUpdateCompleteEventIsReported) {
    LogCapture log;
    uploader.eventResults = {503};
    Kelvane::FirmwareUpdateEnd end;
    KelvaneErrorLog::gVerbosity = -1;  // printed whatever the verbosity
    testing::internal::CaptureStdout();
    onFirmwareUpdateEnd(context, end);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! Update-Complete send failed - 503!!!\n");
    // The verbosity is global, so it is put back for later tests. The check before it is
    // non-fatal, so this line is reached even when that check fails.
    KelvaneErrorLog::gVerbosity = 0;
    EXPECT_TRUE(log.contains("[error] Failed to send FirmwareUpdateComplete packet - ")) << log.text();
    EXPECT_TRUE(gFirmwareJustCompleted) << "the keep-alive sends it again";
}

TEST_F(ServiceNoticeHandlersTest, MessageSerialGoesToTheUploadClient) {
    Kelvane::MessageSerialType serial;
    // Above 2147483647, so the value needs the full unsigned 32-bit range.
    serial.set_messageSerial(4000000000u);
    onMessageSerial(context, serial);
    EXPECT_EQ(uploader.messageSerials, std::vector<unsigned int>{4000000000u});
}

}  // namespace
