/*
 * Exercises the bus client: typed delivery, deferred handlers, error results, and behaviour when
 * the broker or a peer misbehaves. One group uses a real broker with a separate publisher, where
 * sync() marks the point at which earlier messages have arrived. Another uses a scripted broker,
 * which shows exactly which packets leave the client and can withhold replies. Sample is the
 * payload throughout, and Recorder gathers deliveries under a mutex because handlers may run on
 * the client's receive thread. Deferred messages wait in a queue until
 * ExecuteDeferredEventHandlers() runs them on the calling thread.
 */
#include "EventClient.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "BusSocket.h"
#include "ChildProcess.h"
#include "EventServer.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "ScriptedBroker.h"
#include "TempDir.h"

namespace {

using Kelvane::EventClient;
using Kelvane::KelvaneDataTypeBase;
using Kelvane::test::LogCapture;
using Kelvane::test::RawBusClient;
using Kelvane::test::ScriptedBroker;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Going on from pos + 1 also counts overlapping matches: "aa" is found twice in "aaa".
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

// A payload of our own with one member of each kind the tests need.
class Sample : public KelvaneDataTypeBase {
public:
    int value = 0;
    std::string text;

    // Returns a fresh default object, not a copy, so the values of the sample given to Subscribe()
    // do not leak into received messages.
    KelvaneDataTypeBase* BuildNewDataType() const override { return new Sample(); }

protected:
    // The chain stops at the first member that fails, and its false result tells the caller that
    // the object is incomplete.
    bool _packageData(cJSON* object) override {
        return _toJson("value", value, object) && _toJson("text", text, object) &&
               KelvaneDataTypeBase::_packageData(object);
    }
    // A missing or mistyped member fails the whole payload. The test with the "mistyped" value
    // relies on this to have the message dropped.
    bool _unpackageData(cJSON* node) override {
        return _int_fromJson("value", &value, node) && _str_fromJson("text", &text, node) &&
               KelvaneDataTypeBase::_unpackageData(node);
    }
};

Sample sample(int value, std::string text = "") {
    Sample s;
    s.value = value;
    s.text = std::move(text);
    return s;
}

// Holds plain copies, so a delivery can be checked after the handler has returned. The thread id
// tells whether the handler ran on the receive thread or at the drain.
struct Delivery {
    int value;
    int sequence;
    std::thread::id thread;
};

// Collects deliveries from any thread.
struct Recorder {
    std::mutex mutex;
    std::vector<Delivery> deliveries;

    Kelvane::EventCallback callback() {
        // The closure points to this Recorder, which must therefore outlive the subscription. The
        // cast is valid only for channels subscribed with a Sample.
        return [this](void*, KelvaneDataTypeBase* payload, int sequence, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            deliveries.push_back({static_cast<Sample*>(payload)->value, sequence, std::this_thread::get_id()});
        };
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return deliveries.size();
    }
    // Copies under the lock and returns by value, so the caller can compare without holding the
    // mutex.
    std::vector<int> values() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> out;
        for (auto& d : deliveries) {
            out.push_back(d.value);
        }
        return out;
    }
};

class EventClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("b.unix");
        ASSERT_EQ(server.Start(path), 0);
        ASSERT_EQ(client.Connect(path), 0);
        ASSERT_EQ(publisher.Connect(path), 0);
    }
    void TearDown() override {
        // The client goes first, so no handler can still be writing to recorder when the fixture's
        // members are destroyed. In tests that have already disconnected or stopped the broker,
        // the errors returned here do not matter.
        client.Disconnect();
        publisher.Disconnect();
        server.Stop();
    }
    // Publishes a marker on an immediate channel and waits for it: every earlier forward to
    // `client` has then been received.
    void sync() {
        // The handler refers to this local flag, which is why the marker channel is unsubscribed
        // before the function returns.
        std::atomic<bool> seen{false};
        ASSERT_EQ(client.Subscribe(
                      "sync_marker", [&](void*, KelvaneDataTypeBase*, int, void*) { seen = true; }, Sample()),
                  0);
        // Has to go through the same publisher as the messages waited for, since the order holds
        // along one connection.
        ASSERT_EQ(publisher.Publish("sync_marker", sample(0)), 0);
        ASSERT_TRUE(waitUntil([&] { return seen.load(); }, 5s));
        ASSERT_EQ(client.Unsubscribe("sync_marker"), 0);
    }

    TempDir dir;
    std::string path;
    Kelvane::EventServer server;
    EventClient client{"Tested"};
    EventClient publisher{"Publisher"};
    Recorder recorder;
};

TEST_F(EventClientTest, ImmediateHandlerRunsOnTheReceiveThreadWithTypedPayloadAndSequence) {
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample()), 0);  // sequence 0
    ASSERT_EQ(publisher.Publish("weld_data", sample(41, "a")), 0);              // 1
    ASSERT_EQ(publisher.Publish("weld_data", sample(42, "b")), 0);              // 2
    // The messages arrive on another thread, so the test waits for the count before it looks at
    // the entries.
    ASSERT_TRUE(waitUntil([&] { return recorder.size() == 2; }, 5s));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.deliveries[0].value, 41);
    EXPECT_EQ(recorder.deliveries[0].sequence, 1);
    EXPECT_EQ(recorder.deliveries[1].sequence, 2);
    EXPECT_NE(recorder.deliveries[0].thread, std::this_thread::get_id());
}

TEST_F(EventClientTest, DeferredHandlerRunsOnlyWhenDrainedInArrivalOrder) {
    // The last argument makes the subscription deferred: messages are queued, and the handler
    // waits for the drain.
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, true), 0);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(publisher.Publish("weld_data", sample(i)), 0);
    }
    sync();
    // sync() proves that all ten messages have arrived, so an empty recorder means they are queued
    // and not merely late.
    EXPECT_EQ(recorder.size(), 0u);
    EXPECT_EQ(client.ExecuteDeferredEventHandlers(1), 0);
    EXPECT_GE(recorder.size(), 1u) << "a positive timeout still runs one entry";
    // A timeout of 0 sets no limit and empties the queue. How many entries the call above managed
    // does not matter, since the combined order is checked.
    EXPECT_EQ(client.ExecuteDeferredEventHandlers(0), 0);
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.deliveries[0].thread, std::this_thread::get_id());
}

TEST_F(EventClientTest, SecondSubscribeReplacesTheFirstWhateverTheMode) {
    Recorder deferred;
    ASSERT_EQ(client.Subscribe("weld_data", deferred.callback(), Sample(), nullptr, true), 0);
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, false), 0);
    ASSERT_EQ(publisher.Publish("weld_data", sample(7)), 0);
    sync();
    // Drains as well, so a message wrongly queued for the replaced deferred handler would show up.
    client.ExecuteDeferredEventHandlers(0);
    EXPECT_EQ(recorder.values(), std::vector<int>{7});
    EXPECT_EQ(deferred.size(), 0u);
}

TEST_F(EventClientTest, FullDeferredQueueDropsAndLogsAtHalfAndFull) {
    LogCapture log;
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, true), 0);
    // The queue holds 128 entries, so 0 to 127 stay and the last two, 128 and 129, are dropped.
    // Each drop logs its own line, while passing the half mark logs once.
    for (int i = 0; i < 130; ++i) {
        ASSERT_EQ(publisher.Publish("weld_data", sample(i)), 0);
    }
    // Works with a full queue because the marker's handler is immediate and takes no entry.
    sync();
    client.ExecuteDeferredEventHandlers(0);
    auto values = recorder.values();
    ASSERT_EQ(values.size(), 128u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 127);
    EXPECT_EQ(occurrences(log.text(), "[critical] ++++ Kelvane::EventClient named Tested ++++ Deferred event handler queue is half "
                        "full.\n"),
              1);
    EXPECT_EQ(occurrences(log.text(), "[critical] ++++ Kelvane::EventClient named Tested ++++ Deferred event handler queue is "
                        "full! Pub/sub messages are dropped and data lost!\n"),
              2);
}

TEST_F(EventClientTest, QueuedEntriesFollowTheChannelsCurrentHandler) {
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, true), 0);
    ASSERT_EQ(publisher.Publish("weld_data", sample(1)), 0);
    sync();
    // Unsubscribed before the drain: the queued message has nobody to go to.
    ASSERT_EQ(client.Unsubscribe("weld_data"), 0);
    client.ExecuteDeferredEventHandlers(0);
    EXPECT_EQ(recorder.size(), 0u);

    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, true), 0);
    ASSERT_EQ(publisher.Publish("weld_data", sample(2)), 0);
    sync();
    Recorder replacement;
    // Subscribing again while message 2 is still queued shows that the handler is looked up at the
    // drain, not stored with the entry.
    ASSERT_EQ(client.Subscribe("weld_data", replacement.callback(), Sample(), nullptr, true), 0);
    client.ExecuteDeferredEventHandlers(0);
    EXPECT_EQ(recorder.size(), 0u);
    EXPECT_EQ(replacement.values(), std::vector<int>{2});
}

// The client's handlers go when it disconnects or the broker goes away; messages still queued
// for them must then be dropped at the drain, not run through the deleted closures.
TEST_F(EventClientTest, QueuedEntriesOutlivingTheirHandlersAreDropped) {
    // The disconnect case comes first because the other one stops the broker for good, and both
    // need a running broker to queue their messages.
    for (bool brokerGoes : {false, true}) {
        SCOPED_TRACE(brokerGoes ? "broker stopped" : "client disconnected");
        ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample(), nullptr, true), 0);
        ASSERT_EQ(publisher.Publish("weld_data", sample(1)), 0);
        ASSERT_EQ(publisher.Publish("weld_data", sample(2)), 0);
        sync();
        if (brokerGoes) {
            ASSERT_EQ(server.Stop(), 0);
            // Publishing fails as soon as the broker's end is closed, which may be before the
            // receive thread has seen it go and removed the handlers; until then the queued
            // messages still have theirs. A channel without a handler is refused at once (-22,
            // nothing sent), while one that has a handler fails on the send.
            ASSERT_TRUE(waitUntil([&] { return client.Unsubscribe("weld_data") == -22; }, 5s));
            EXPECT_LT(client.Publish("weld_data", sample(3)), 0);
        } else {
            ASSERT_EQ(client.Disconnect(), 0);
        }
        EXPECT_EQ(client.ExecuteDeferredEventHandlers(0), 0);
        EXPECT_EQ(recorder.size(), 0u);
        if (!brokerGoes) {
            // Puts the client back on the bus for the second round, which subscribes and queues
            // afresh.
            ASSERT_EQ(client.Connect(path), 0);
        }
    }
}

TEST_F(EventClientTest, ConcurrentSubscribersEachGetTheirOwnReply) {
    std::vector<std::thread> threads;
    // 99 is none of the results expected from Subscribe(), so a slot that was never written would
    // stand out. Each thread writes its own element, so no lock is needed.
    std::vector<int> results(8, 99);
    const char* channels[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // The eight requests share one connection, so each reply has to be matched to the caller that
    // waits for its channel.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { results[i] = client.Subscribe(channels[i], recorder.callback(), Sample()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(results, std::vector<int>(8, 0));
}

TEST_F(EventClientTest, PublishAndUnsubscribeErrors) {
    LogCapture log;
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample()), 0);
    // -90 is EMSGSIZE on Linux: the text is too long even in compact form. The valid publish
    // further down shows that the connection survives the refusal.
    EXPECT_EQ(publisher.Publish("weld_data", sample(1, std::string(20000, 'x'))), -90);
    EXPECT_NE(log.text().find("[error] EventClient Publisher cannot publish on channel 'weld_data'"),
              std::string::npos);
    EXPECT_EQ(client.Subscribe("weld.data", recorder.callback(), Sample()), -1);
    EXPECT_EQ(client.Unsubscribe("never_subscribed"), -22);
    // This name belongs to the bus protocol itself. It has no handler and so gets the same -22 as
    // a channel nobody subscribed to.
    EXPECT_EQ(client.Unsubscribe(".subscribe"), -22);
    ASSERT_EQ(publisher.Publish("weld_data", sample(3)), 0);
    ASSERT_TRUE(waitUntil([&] { return recorder.size() == 1; }, 5s));
    EXPECT_EQ(recorder.values(), (std::vector<int>{3})) << "the oversize publish must not have been sent";
}

TEST_F(EventClientTest, BrokerGoingAwayEndsDeliveryAndFailsPublish) {
    ASSERT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample()), 0);
    ASSERT_EQ(server.Stop(), 0);
    LogCapture log;
    // The broker's end does not change this flag. It stays true until Disconnect() is called, so
    // callers learn of the loss from a failing publish.
    EXPECT_TRUE(client.IsConnected());
    int rc = 0;
    // Repeats the publish until it fails and keeps that result in rc, because the loss need not
    // show on the first attempt. -32 is EPIPE.
    ASSERT_TRUE(waitUntil([&] { return (rc = client.Publish("weld_data", sample(1))) < 0; }, 5s));
    EXPECT_EQ(rc, -32);
    EXPECT_NE(log.text().find("[error] EventClient Tested failed to send() via socket. Errno 32: Broken pipe"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(client.Disconnect(), 0);
    EXPECT_FALSE(client.IsConnected());
}

TEST(EventClientState, OperationsWhileNotConnected) {
    EventClient client("Idle");
    Sample s;
    EXPECT_EQ(client.Publish("x", s), -107);
    // The null handler does not matter here: the missing connection alone decides the result.
    EXPECT_EQ(client.Subscribe("x", nullptr, s), -107);
    EXPECT_EQ(client.Unsubscribe("x"), -107);
    EXPECT_EQ(client.Disconnect(), -107);
    TempDir dir;
    // -2 is ENOENT, since no socket file exists at that path. The failed attempt must leave the
    // client unconnected.
    EXPECT_EQ(client.Connect(dir.file("nobody.unix")), -2);
    EXPECT_FALSE(client.IsConnected());
}

// A client connected to a broker that does only what the test says.
class EventClientAgainstScriptedBroker : public ::testing::Test {
protected:
    void SetUp() override {
        client.setReplyTimeout(200ms);
        // Connect() can finish before accept() is called, because a listening socket queues the
        // connection. That lets one thread play both sides.
        ASSERT_EQ(client.Connect(dir.file("s.unix")), 0);
        ASSERT_GE(broker.accept(), 0);
    }
    TempDir dir;
    ScriptedBroker broker{dir.file("s.unix")};
    EventClient client{"Scripted"};
};

TEST_F(EventClientAgainstScriptedBroker, SubscribeTimesOutAndUnknownUnsubscribeSendsNothing) {
    auto start = std::chrono::steady_clock::now();
    Recorder recorder;
    EXPECT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample()), -110);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    // The one packet is the subscribe request itself. The -22 that follows shows that the
    // timed-out subscription left no handler, and so nothing to tell the broker.
    EXPECT_EQ(broker.packetsWithin(100ms), 1);
    EXPECT_EQ(client.Unsubscribe("weld_data"), -22);
    EXPECT_EQ(broker.packetsWithin(100ms), 0);
    EXPECT_EQ(client.Publish("weld_data", sample(1, std::string(17000, 'z'))), -90);
    EXPECT_EQ(broker.packetsWithin(100ms), 0);

    // Too long formatted, short enough compact: sent compact, whole.
    ASSERT_EQ(client.Publish("weld_data", sample(2, std::string(16330, 'y'))), 0);
    std::string packet = broker.receive();
    // The text around the letters takes 54 bytes, so the packet is 54 + 16330 = 16384 bytes long.
    // Formatting would add line breaks and indentation on top of that.
    EXPECT_EQ(packet, R"({"header":"weld_data","payload":{"value":2,"text":")" + std::string(16330, 'y') + "\"}}");
}

// A payload that cannot write itself, as one with a member cJSON cannot hold.
class Unpackable : public Sample {
protected:
    bool _packageData(cJSON*) override { return false; }
};

// While it stands, every cJSON allocation from the n-th on fails. The hooks are process-wide:
// the scripted broker uses no cJSON and the client's receive thread waits for a packet meanwhile.
class FailingCJsonAllocations {
public:
    // failFrom counts from 1. With 3, sLeft starts at 2, so two allocations succeed and the third
    // fails; with 1, even the first fails.
    explicit FailingCJsonAllocations(int failFrom) {
        sLeft = failFrom - 1;
        cJSON_Hooks hooks{&allocate, &::free};
        cJSON_InitHooks(&hooks);
    }
    // Passing null restores the default malloc and free. The hooks used the same heap, so memory
    // obtained under them can still be freed afterwards.
    ~FailingCJsonAllocations() { cJSON_InitHooks(nullptr); }
    FailingCJsonAllocations(const FailingCJsonAllocations&) = delete;
    FailingCJsonAllocations& operator=(const FailingCJsonAllocations&) = delete;

private:
    // fetch_sub returns the value before the subtraction, and the counter goes on falling below
    // zero, so once one allocation has failed, all later ones fail too.
    static void* allocate(size_t size) { return sLeft.fetch_sub(1) > 0 ? ::malloc(size) : nullptr; }
    static std::atomic<int> sLeft;
};
std::atomic<int> FailingCJsonAllocations::sLeft{0};

// Callers count a result below 0 as not sent, so a message that cannot be built must say so
// with a negative error, whether the payload fails or memory runs out in any allocation of the
// payload or of the message around it.
TEST_F(EventClientAgainstScriptedBroker, AMessageThatCannotBeBuiltIsANegativeErrorAndNothingIsSent) {
    Unpackable unpackable;
    EXPECT_EQ(client.Publish("weld_data", unpackable), -22);
    EXPECT_EQ(broker.packetsWithin(50ms), 0);

    bool sent = false;
    int failures = 0;
    // Moves the failure one allocation further each round until the publish succeeds, which means
    // every allocation on the way has failed once. The cap of 100 ends the loop if it never
    // succeeds.
    for (int failFrom = 1; failFrom <= 100 && !sent; ++failFrom) {
        SCOPED_TRACE("allocations fail from the " + std::to_string(failFrom) + "th");
        Sample payload = sample(7, "x");
        int rc = 0;
        {
            // The failure lasts for this block only. The cJSON_Parse() of the received packet
            // below needs working allocations again.
            FailingCJsonAllocations failing(failFrom);
            rc = client.Publish("weld_data", payload);
        }
        if (rc == 0) {
            sent = true;
            // The first success must deliver the whole message, so a failed allocation that went
            // unnoticed would show as a missing header or value.
            std::unique_ptr<cJSON, void (*)(cJSON*)> packet(cJSON_Parse(broker.receive().c_str()), cJSON_Delete);
            ASSERT_NE(packet, nullptr);
            EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(packet.get(), "header")), "weld_data");
            const cJSON* value = cJSON_GetObjectItem(cJSON_GetObjectItem(packet.get(), "payload"), "value");
            ASSERT_TRUE(cJSON_IsNumber(value));
            EXPECT_EQ(value->valueint, 7);
            continue;
        }
        ++failures;
        // Either error will do, depending on where memory ran out. What counts is that it is
        // negative and that no packet was sent.
        EXPECT_TRUE(rc == -ENOMEM || rc == -EINVAL) << rc;
        EXPECT_EQ(broker.packetsWithin(20ms), 0);
    }
    EXPECT_TRUE(sent);
    EXPECT_GE(failures, 3) << "the payload object, its members and the message around it";
}

TEST_F(EventClientAgainstScriptedBroker, ForwardsWithoutSequenceOrPayload) {
    client.setReplyTimeout(2s);
    Recorder recorder;
    // Subscribe() blocks until its reply arrives, so it runs on a second thread while this one
    // answers as the broker.
    std::thread subscriber([&] { EXPECT_EQ(client.Subscribe("weld_data", recorder.callback(), Sample()), 0); });
    ASSERT_EQ(broker.packetsWithin(1s), 1);
    broker.send(R"({"header":".subscribe","success":true,"channel":"weld_data"})");
    // Joined before the forwards go out, so the subscription is complete when the first one
    // arrives.
    subscriber.join();
    broker.send(R"({"header":"weld_data","payload":{"value":5,"text":""}})");
    // Of the four forwards, this one without a payload and the next with a mistyped value are
    // dropped. Packets keep their order, so once value 6 has arrived as the second delivery, both
    // have been passed over for good.
    broker.send(R"({"header":"weld_data","sequence":9})");
    broker.send(R"({"header":"weld_data","sequence":3,"payload":{"value":"mistyped","text":""}})");
    broker.send(R"({"header":"weld_data","sequence":4,"payload":{"value":6,"text":""}})");
    ASSERT_TRUE(waitUntil([&] { return recorder.size() == 2; }, 2s));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    EXPECT_EQ(recorder.deliveries[0].value, 5);
    // A forward without a sequence number is delivered with 0.
    EXPECT_EQ(recorder.deliveries[0].sequence, 0);
    EXPECT_EQ(recorder.deliveries[1].value, 6);
    EXPECT_EQ(recorder.deliveries[1].sequence, 4);
}

// Makes the inherited wait callable from the test, so it can be checked without a broker or a
// request.
class WaitingClient : public EventClient {
public:
    using EventClient::EventClient;
    using EventClient::waitForRequestResponse;
};

TEST(EventClientWait, RequestWaitPollsUntilTheFlagOrTheTimeout) {
    WaitingClient client("Waiter");
    client.setRequestPollPeriod(5ms);
    std::atomic<bool> flag{false};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.waitForRequestResponse(flag, 1), -110);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    // Sets the flag only after the wait below has most likely begun, so that the polling is
    // exercised and not just the first look.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
    });
    EXPECT_EQ(client.waitForRequestResponse(flag, 0), 0);  // no limit: returns once set
    setter.join();
}

// A peer that stops reading (a stalled program at the socket's other end): a bounded send gives
// up within its bound, the connection stays usable, and what was sent before arrives in order.
TEST(EventClientSendTimeout, ABoundedSendGivesUpOnAPeerThatStopsReading) {
    TempDir dir;
    const std::string path = dir.file("stalled.unix");
    // The listening socket is built by hand because this peer must not read until the test tells
    // it to, which leaves the packets to fill the buffers.
    Kelvane::UniqueFd listening(Kelvane::openBusSocket());
    ASSERT_TRUE(listening.valid());
    ASSERT_EQ(Kelvane::bindBusSocket(listening.get(), path), 0);
    ASSERT_EQ(::listen(listening.get(), 1), 0);

    EventClient client("Sender");
    client.setSendTimeout(5ms);
    ASSERT_EQ(client.Connect(path), 0);
    Kelvane::UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
    ASSERT_TRUE(peer.valid());

    // The socket's buffer holds a few hundred of these; the loop ends at the first refusal.
    const std::string filler(1000, 'x');
    int sent = 0;
    int result = 0;
    std::chrono::steady_clock::duration refusal{};
    LogCapture log;
    // The cap ends the loop if the socket never refuses. The assertion after it then fails,
    // because result is still 0.
    for (int i = 0; i < 20000 && result == 0; ++i) {
        auto payload = sample(i, filler);
        const auto before = std::chrono::steady_clock::now();
        result = client.Publish("filler", payload);
        // Overwritten each round, so after the loop it holds the time of the refused send alone.
        refusal = std::chrono::steady_clock::now() - before;
        sent += result == 0 ? 1 : 0;
    }
    ASSERT_EQ(result, -EAGAIN) << "after " << sent << " sends";
    EXPECT_GT(sent, 0);
    EXPECT_LT(refusal, 1s) << "the send waited about its bound, not for the peer";
    EXPECT_EQ(occurrences(log.text(), "failed to send"), 0) << "the caller counts a refused send";

    // The peer reads again: everything sent came whole and in order, and sending goes on.
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]());
    // The value in message i is i itself, so a lost, repeated or reordered packet shows at once.
    // The refused message is not among them.
    for (int i = 0; i < sent; ++i) {
        ASSERT_GT(Kelvane::receiveBusPacket(peer.get(), buffer.get()), 0);
        Kelvane::CJsonPtr message(cJSON_Parse(buffer.get()));
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(message.get(), "payload"), "value");
        ASSERT_TRUE(cJSON_IsNumber(value)) << buffer.get();
        ASSERT_EQ(value->valueint, i);
    }
    // The loop above never sends -1, and the filler holds nothing but x, so finding "-1" in the
    // packet identifies this last message.
    auto last = sample(-1);
    EXPECT_EQ(client.Publish("filler", last), 0);
    ASSERT_GT(Kelvane::receiveBusPacket(peer.get(), buffer.get()), 0);
    EXPECT_NE(std::strstr(buffer.get(), "-1"), nullptr) << buffer.get();
}

}  // namespace
