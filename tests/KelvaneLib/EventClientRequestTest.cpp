/*
 * Tests the request and answer pattern that the client builds on top of publish and subscribe.
 * Request() subscribes to the answer's channel, publishes on the same name with req_ in front,
 * waits for an answer to copy into the caller's object and unsubscribes again. Most tests run
 * against a real broker with an optional responder, while the last scripts the broker by hand to
 * make the closing unsubscribe fail. They share one concern: the temporary handler must be gone
 * when Request() returns, since it writes into the caller's object.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ChildProcess.h"
#include "EventClient.h"
#include "EventServer.h"
#include "EventTypes.h"
#include "RawBusClient.h"
#include "ScriptedBroker.h"
#include "TempDir.h"

namespace {

using Kelvane::EventClient;
using Kelvane::HALInfo;
using Kelvane::KelvaneDataTypeBase;
using Kelvane::test::RawBusClient;
using Kelvane::test::ScriptedBroker;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("b.unix");
        ASSERT_EQ(server.Start(path), 0);
        ASSERT_EQ(requester.Connect(path), 0);
        // A short poll lets Request() notice an answer soon after it has arrived.
        requester.setRequestPollPeriod(10ms);
    }
    // The responder's handler uses members of this fixture, so the clients disconnect before
    // anything is destroyed. In tests without a responder its Disconnect() merely returns an
    // error, which is ignored here.
    void TearDown() override {
        requester.Disconnect();
        responder.Disconnect();
        server.Stop();
    }
    // A responder that answers every "req_hal_info" with its identity.
    void startResponder() {
        ASSERT_EQ(responder.Connect(path), 0);
        ASSERT_EQ(responder.Subscribe(
                      "req_hal_info",
                      [this](void*, KelvaneDataTypeBase*, int, void*) {
                          HALInfo info;
                          info.set_serialNumber("SN-1234");
                          info.set_machineType("Welder");
                          info.set_hardwareRevisionNumber(3);
                          info.set_firmwareImageType(2);
                          info.set_revisionNumber(17);
                          // Counted before the answer goes out, so a requester that has its answer
                          // is sure to see the new count.
                          ++requests;
                          responder.Publish("hal_info", info);
                      },
                      Kelvane::RequestType()),
                  0);
    }

    TempDir dir;
    std::string path;
    Kelvane::EventServer server;
    EventClient requester{"Requester"};
    EventClient responder{"Responder"};
    std::atomic<int> requests{0};
};

TEST_F(RequestTest, AnswerIsCopiedIntoTheResponse) {
    startResponder();
    HALInfo info;
    EXPECT_EQ(requester.Request("hal_info", &info, 5), 0);
    EXPECT_EQ(info.get_serialNumber(), "SN-1234");
    EXPECT_EQ(info.get_machineType(), "Welder");
    EXPECT_EQ(info.get_hardwareRevisionNumber(), 3);
    EXPECT_EQ(info.get_firmwareImageType(), 2);
    EXPECT_EQ(info.get_revisionNumber(), 17);
    EXPECT_EQ(requests.load(), 1);
}

TEST_F(RequestTest, NoResponderTimesOutAndLeavesNoHandlerBehind) {
    HALInfo info;
    info.set_serialNumber("unchanged");
    auto start = std::chrono::steady_clock::now();
    // -110 is ETIMEDOUT on Linux. The limit is given in whole seconds, hence the lower bound of 1s
    // below.
    EXPECT_EQ(requester.Request("hal_info", &info, 1), -110);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(info.get_serialNumber(), "unchanged");
    // -22 (EINVAL) is the answer for a channel without a handler, so it proves that the timed-out
    // request removed its own.
    EXPECT_EQ(requester.Unsubscribe("hal_info"), -22) << "the request's handler is gone";

    // A late answer reaches nobody (the handler pointed into the finished call).
    startResponder();
    HALInfo late;
    late.set_serialNumber("late");
    ASSERT_EQ(responder.Publish("hal_info", late), 0);
    EXPECT_EQ(info.get_serialNumber(), "unchanged");
}

TEST_F(RequestTest, DisconnectedClientSendsNothing) {
    RawBusClient watcher(path);
    // The watcher listens on the request's channel, so anything the idle client managed to send
    // would show up there.
    ASSERT_TRUE(watcher.subscribe("req_hal_info"));
    EventClient idle("Idle");
    HALInfo info;
    EXPECT_EQ(idle.Request("hal_info", &info, 1), -107);
    EXPECT_FALSE(watcher.receive(300ms));
}

TEST(RequestAgainstScriptedBroker, FailedFinalUnsubscribeStillRemovesTheHandler) {
    TempDir dir;
    ScriptedBroker broker(dir.file("s.unix"));
    EventClient requester("Requester");
    // Bounds the wait for the unsubscribe confirmation, which this broker never sends.
    requester.setReplyTimeout(200ms);
    requester.setRequestPollPeriod(10ms);
    ASSERT_EQ(requester.Connect(dir.file("s.unix")), 0);
    ASSERT_GE(broker.accept(), 0);
    HALInfo info;
    int rc = 0;
    // Request() blocks until the broker has played its part, so it needs a thread of its own. rc
    // and info are read only after the join.
    std::thread request([&] { rc = requester.Request("hal_info", &info, 1); });
    // Accept the subscription, answer the request, never answer the unsubscribe.
    const std::string answer = R"({"header":"hal_info","sequence":1,"payload":{"serialNumber":"answer",)"
                               R"("machineType":"","hardwareRevisionNumber":0,"firmwareImageType":0,"revisionNumber":0}})";
    EXPECT_NE(broker.receive().find("\".subscribe\""), std::string::npos);
    broker.send(R"({"header":".subscribe","success":true,"channel":"hal_info"})");
    EXPECT_NE(broker.receive().find("\"req_hal_info\""), std::string::npos);
    broker.send(answer);
    EXPECT_NE(broker.receive(3s).find("\".unsubscribe\""), std::string::npos);
    request.join();
    EXPECT_EQ(rc, -110) << "the unsubscribe's failure is the result";
    // The answer had been copied before the unsubscribe failed, so info is filled although the
    // result is negative.
    EXPECT_EQ(info.get_serialNumber(), "answer");
    // The answer after the call: with the handler left in place it would write into the
    // finished call's frame.
    info.set_serialNumber("after");
    broker.send(answer);
    // Refused locally with -22, because the handler is already gone. The next line confirms that
    // no packet was sent for it.
    EXPECT_EQ(requester.Unsubscribe("hal_info"), -22);
    EXPECT_EQ(broker.packetsWithin(100ms), 0);
    EXPECT_EQ(info.get_serialNumber(), "after");
}

}  // namespace
