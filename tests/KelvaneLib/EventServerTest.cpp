#include "EventServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <vector>

#include "BusSocket.h"
#include "BusWire.h"
#include "ChildProcess.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using Kelvane::CJsonPtr;
using Kelvane::EventServer;
using Kelvane::test::RawBusClient;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

// The sequence number of a forward, or -1 when the text is no forward.
int sequenceOf(const std::string& text) {
    CJsonPtr message(cJSON_Parse(text.c_str()));
    cJSON* sequence = cJSON_GetObjectItemCaseSensitive(message.get(), "sequence");
    return cJSON_IsNumber(sequence) ? sequence->valueint : -1;
}

std::string headerOf(const std::string& text) {
    CJsonPtr message(cJSON_Parse(text.c_str()));
    cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
    return cJSON_IsString(header) ? header->valuestring : "";
}

class EventServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("b.unix");
        server.setStopTimeout(2s);
        ASSERT_EQ(server.Start(path), 0);
    }
    void TearDown() override {
        if (server.IsStarted()) {
            EXPECT_EQ(server.Stop(), 0);
        }
    }
    std::unique_ptr<RawBusClient> subscriber(const std::string& channel) {
        auto client = std::make_unique<RawBusClient>(path);
        EXPECT_TRUE(client->connected());
        auto reply = client->subscribe(channel);
        EXPECT_TRUE(reply.has_value());
        return client;
    }

    TempDir dir;
    std::string path;
    EventServer server;
};

TEST_F(EventServerTest, SubscriptionRepliesCarryTheExactTexts) {
    RawBusClient client(path);
    ASSERT_TRUE(client.connected());
    struct Case {
        const char* name;
        std::string request;
        std::optional<std::string> reply;
    };
    const Case cases[] = {
        {"valid channel", R"({"header":".subscribe","payload":{"channel":"weld_data"}})",
         R"({"header":".subscribe","success":true,"channel":"weld_data"})"},
        {"point in name", R"({"header":".subscribe","payload":{"channel":"weld.data"}})",
         R"({"header":".subscribe","success":false,"channel":"weld.data"})"},
        {"digit in name", R"({"header":".subscribe","payload":{"channel":"weld2"}})",
         R"({"header":".subscribe","success":false,"channel":"weld2"})"},
        {"no channel", R"({"header":".subscribe","payload":{"name":"weld_data"}})", std::nullopt},
        {"numeric channel", R"({"header":".subscribe","payload":{"channel":5}})", std::nullopt},
        {"payload not an object", R"({"header":".subscribe","payload":"weld_data"})", std::nullopt},
        {"unsubscribe subscribed", R"({"payload":{"channel":"weld_data"},"header":".unsubscribe"})",
         R"({"header":".unsubscribe","success":true,"channel":"weld_data"})"},
        {"unsubscribe never subscribed", R"({"payload":{"channel":"other"},"header":".unsubscribe"})",
         R"({"header":".unsubscribe","success":false,"channel":"other"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.send(c.request));
        auto reply = client.receive(c.reply ? 2000ms : 200ms);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(EventServerTest, RoutedMessagesShareOneSequenceCounter) {
    auto sub = subscriber("weld_data");  // consumes 0
    RawBusClient publisher(path);
    ASSERT_TRUE(publisher.publish("never_subscribed", "{}"));  // consumes nothing
    ASSERT_TRUE(publisher.publish("weld_data", R"({"a":1})"));
    ASSERT_TRUE(publisher.publish("weld_data", R"({"a":2})"));
    auto first = sub->receive();
    auto second = sub->receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(sequenceOf(*first), 1);
    EXPECT_EQ(sequenceOf(*second), 2);
    EXPECT_EQ(*first, "{\n\t\"header\":\t\"weld_data\",\n\t\"sequence\":\t1,\n\t\"payload\":\t{\n\t\t\"a\":\t1\n\t}\n}");
}

TEST_F(EventServerTest, CounterWrapsFrom65535ToZero) {
    auto sub = subscriber("counted");  // consumes 0
    RawBusClient publisher(path);
    // A subscribe request without a channel is numbered, and answered by nobody.
    for (int i = 1; i < 65535; ++i) {
        ASSERT_TRUE(publisher.send(R"({"header":".subscribe","payload":{}})"));
    }
    ASSERT_TRUE(publisher.publish("counted", "{}"));
    ASSERT_TRUE(publisher.publish("counted", "{}"));
    auto last = sub->receive(10s);
    auto wrapped = sub->receive();
    ASSERT_TRUE(last && wrapped);
    EXPECT_EQ(sequenceOf(*last), 65535);
    EXPECT_EQ(sequenceOf(*wrapped), 0);
}

TEST_F(EventServerTest, EverySubscriberGetsEachMessageOnceAndSurvivesAPeerLeaving) {
    auto first = subscriber("weld_data");
    auto second = subscriber("weld_data");
    ASSERT_TRUE(second->subscribe("weld_data"));  // a second request leaves a single entry
    RawBusClient publisher(path);
    ASSERT_TRUE(publisher.publish("weld_data", R"({"n":1})"));
    for (auto* client : {first.get(), second.get()}) {
        auto forward = client->receive();
        ASSERT_TRUE(forward);
        EXPECT_EQ(headerOf(*forward), "weld_data");
        EXPECT_FALSE(client->receive(100ms)) << "delivered twice";
    }
    first.reset();
    ASSERT_TRUE(publisher.publish("weld_data", R"({"n":2})"));
    auto forward = second->receive();
    ASSERT_TRUE(forward);
    EXPECT_NE(forward->find("\"n\":\t2"), std::string::npos);
}

// A channel name of letters only, one for each number.
std::string channelName(int n) {
    std::string name = "ch_";
    do {
        name += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return name;
}

bool succeeded(const std::optional<std::string>& reply) {
    CJsonPtr message(reply ? cJSON_Parse(reply->c_str()) : nullptr);
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(message.get(), "success"));
}

// A client that subscribes name after name and then leaves, or unsubscribes them, leaves the
// broker as it found it; a channel another client still holds stays, and keeps its forwards.
TEST_F(EventServerTest, AChannelGoesWithItsLastSubscriber) {
    constexpr int kNames = 200;
    auto stayer = subscriber("kept");
    RawBusClient publisher(path);
    struct Case {
        const char* name;
        bool disconnect;  // else unsubscribe every name
    };
    const Case cases[] = {{"the client leaves", true}, {"the client unsubscribes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.channelCount();
        auto leaver = subscriber("kept");
        for (int i = 0; i < kNames; ++i) {
            ASSERT_TRUE(succeeded(leaver->subscribe(channelName(i))));
        }
        ASSERT_EQ(server.channelCount(), before + kNames);
        if (c.disconnect) {
            leaver.reset();
        } else {
            for (int i = 0; i < kNames; ++i) {
                ASSERT_TRUE(succeeded(leaver->unsubscribe(channelName(i))));
            }
            ASSERT_TRUE(succeeded(leaver->unsubscribe("kept")));
            EXPECT_FALSE(succeeded(leaver->unsubscribe(channelName(0)))) << "the channel is still known";
        }
        ASSERT_TRUE(Kelvane::test::waitUntil([&] { return server.channelCount() == before; }, 5s))
            << server.channelCount() << " channels, " << before << " before";

        // The kept channel still forwards; a forgotten one no longer takes a number.
        ASSERT_TRUE(publisher.publish("kept", "{}"));
        ASSERT_TRUE(publisher.publish(channelName(0), "{}"));
        ASSERT_TRUE(publisher.publish("kept", "{}"));
        auto first = stayer->receive();
        auto second = stayer->receive();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(headerOf(*first), "kept");
        EXPECT_EQ(sequenceOf(*second), sequenceOf(*first) + 1);
        if (leaver) {
            EXPECT_FALSE(leaver->receive(100ms)) << "forwarded to a client that unsubscribed";
        }

        // A later subscribe to a forgotten name starts afresh, with its new subscriber alone.
        ASSERT_TRUE(succeeded(stayer->subscribe(channelName(1))));
        ASSERT_TRUE(publisher.publish(channelName(1), "{}"));
        auto forward = stayer->receive();
        ASSERT_TRUE(forward);
        EXPECT_EQ(headerOf(*forward), channelName(1));
        if (leaver) {
            EXPECT_FALSE(leaver->receive(100ms));
        }
        ASSERT_TRUE(succeeded(stayer->unsubscribe(channelName(1))));
    }
}

// Forwards run on while the channel they go to loses its last subscriber and comes back, over
// and over, from clients that unsubscribe and from clients that leave.
TEST_F(EventServerTest, AChannelComesAndGoesWhileForwardsRunThrough) {
    RawBusClient publisher(path);
    std::atomic<bool> publishing{true};
    std::thread flood([&] {
        for (int i = 0; i < 5000 && publishing; ++i) {
            if (!publisher.publish("churn", R"({"i":)" + std::to_string(i) + "}")) {
                return;
            }
        }
    });
    RawBusClient toggler(path);
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(succeeded(toggler.subscribe("churn")));
        ASSERT_TRUE(succeeded(toggler.unsubscribe("churn")));
        auto leaver = subscriber("churn");
    }
    publishing = false;
    flood.join();
    // The broker reads each connection in order, but two connections in no order between them:
    // once it has answered the publisher, it has forwarded the whole flood, and the last
    // subscriber cannot be sent a message of it.
    ASSERT_TRUE(succeeded(publisher.subscribe("drained")));
    ASSERT_TRUE(succeeded(publisher.unsubscribe("drained")));
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return server.channelCount() == 0; }, 5s))
        << server.channelCount() << " channels left";
    auto last = subscriber("churn");
    ASSERT_TRUE(publisher.publish("churn", R"({"last":1})"));
    auto forward = last->receive();
    ASSERT_TRUE(forward);
    EXPECT_NE(forward->find("last"), std::string::npos);
}

// A client that makes up ever new channel names is refused past its limit, with one log line,
// while other clients subscribe as before.
TEST_F(EventServerTest, OneClientHoldsALimitedNumberOfChannels) {
    Kelvane::test::LogCapture log;
    constexpr int kLimit = static_cast<int>(EventServer::kMaxChannelsPerClient);
    RawBusClient greedy(path);
    for (int i = 0; i < kLimit; ++i) {
        ASSERT_TRUE(succeeded(greedy.subscribe(channelName(i)))) << i;
    }
    const std::string refused =
        R"({"header":".subscribe","success":false,"channel":")" + channelName(kLimit) + R"("})";
    EXPECT_EQ(greedy.subscribe(channelName(kLimit)), refused);
    EXPECT_FALSE(succeeded(greedy.subscribe(channelName(kLimit + 1))));
    EXPECT_TRUE(succeeded(greedy.subscribe(channelName(0)))) << "a channel it holds";
    EXPECT_EQ(server.channelCount(), EventServer::kMaxChannelsPerClient);
    EXPECT_EQ(log.count("the most one client may"), 1) << log.text();

    // The limit is the client's own: another client subscribes, and the greedy one publishes.
    auto other = subscriber(channelName(kLimit));
    ASSERT_TRUE(greedy.publish(channelName(kLimit), "{}"));
    EXPECT_TRUE(other->receive());

    ASSERT_TRUE(succeeded(greedy.unsubscribe(channelName(0))));
    EXPECT_TRUE(succeeded(greedy.subscribe(channelName(kLimit + 1)))) << "room again";
}

TEST_F(EventServerTest, PublisherSubscribedToItsChannelGetsItsOwnMessage) {
    auto client = subscriber("loop_back");
    ASSERT_TRUE(client->publish("loop_back", "{}"));
    auto forward = client->receive();
    ASSERT_TRUE(forward);
    EXPECT_EQ(headerOf(*forward), "loop_back");
}

TEST_F(EventServerTest, MalformedMessagesAreDroppedWithoutANumber) {
    auto sub = subscriber("weld_data");  // 0
    RawBusClient sender(path);
    // A publish one byte over the limit, whole, and one nested past the parser's depth limit.
    std::string oversize = R"({"header":"weld_data","payload":{"s":")";
    oversize += std::string(Kelvane::kMaxBusMessageSize + 1 - oversize.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(oversize.size(), Kelvane::kMaxBusMessageSize + 1);
    const std::string deep = R"({"header":"weld_data","payload":)" + std::string(8000, '[') +
                             std::string(8000, ']') + "}";
    ASSERT_LE(deep.size(), Kelvane::kMaxBusMessageSize);
    const std::string junk[] = {
        "not json",
        R"({"header":5,"payload":{}})",
        R"({"header":"weld_data"})",
        R"({"payload":{}})",
        R"({"header":"unknown_channel","payload":{}})",
        oversize,
        deep,
        R"({"header":"weld_data","payload":)" + std::string(10000, '['),
    };
    for (const std::string& text : junk) {
        SCOPED_TRACE(text.substr(0, 60));
        ASSERT_TRUE(sender.send(text));
    }
    ASSERT_TRUE(sender.publish("weld_data", "{}"));
    auto forward = sub->receive();
    ASSERT_TRUE(forward);
    EXPECT_EQ(sequenceOf(*forward), 1);
}

TEST_F(EventServerTest, ForwardTooLongWhenFormattedGoesOutCompactNeverCut) {
    auto sub = subscriber("big");
    RawBusClient publisher(path);
    // The publish fits; the forward's indentation and "sequence" line push it past the limit.
    std::string payload = "{";
    while (payload.size() < 15000) {
        payload += "\"k" + std::to_string(payload.size()) + "\":1,";
    }
    payload += "\"end\":1}";
    std::string publish = R"({"header":"big","payload":)" + payload + "}";
    ASSERT_LE(publish.size(), Kelvane::kMaxBusMessageSize);
    ASSERT_TRUE(publisher.send(publish));
    auto forward = sub->receive();
    ASSERT_TRUE(forward);
    EXPECT_LE(forward->size(), Kelvane::kMaxBusMessageSize);
    CJsonPtr parsed(cJSON_Parse(forward->c_str()));
    ASSERT_TRUE(parsed) << "forward was cut";
    EXPECT_EQ(forward->find('\n'), std::string::npos) << "expected the compact form";
    EXPECT_TRUE(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(parsed.get(), "payload"), "end"));

    // A publish of exactly the limit whose forward cannot fit even compact is dropped whole.
    std::string full = R"({"header":"big","payload":{"s":")";
    full += std::string(Kelvane::kMaxBusMessageSize - full.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(full.size(), Kelvane::kMaxBusMessageSize);
    ASSERT_TRUE(publisher.send(full));
    EXPECT_FALSE(sub->receive(300ms));
    ASSERT_TRUE(publisher.publish("big", "{}"));
    EXPECT_TRUE(sub->receive());
}

TEST_F(EventServerTest, AbusiveClientsDoNotStallTheOthers) {
    Kelvane::test::LogCapture log;
    auto good = subscriber("weld_data");
    auto stuck = subscriber("weld_data");  // never reads
    RawBusClient garbage(path);
    ASSERT_TRUE(garbage.send(std::string(3000, '\x01')));
    ASSERT_TRUE(garbage.send(std::string(Kelvane::kMaxBusMessageSize + 1, '{')));
    ASSERT_TRUE(garbage.send(R"({"header":"weld_data","payload":{"oversize":")" +
                             std::string(Kelvane::kMaxBusMessageSize, 'y') + "\"}}"));
    {
        auto leaver = subscriber("weld_data");
        ASSERT_TRUE(leaver->publish("weld_data", "{}"));
    }  // disconnects mid-stream with a forward unread
    RawBusClient publisher(path);
    const int kMessages = 4000;  // far more than the stuck client's buffer holds
    const std::string payload = R"({"data":")" + std::string(4000, 'd') + "\"}";
    std::atomic<int> received{0};
    std::thread reader([&] {
        for (int i = 0; i < kMessages + 1; ++i) {
            if (!good->receive(5s)) {
                return;
            }
            ++received;
        }
    });
    // The publisher stays a window ahead of the good reader, so only the stuck client can
    // fall behind.
    for (int i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(Kelvane::test::waitUntil([&] { return i - received.load() < 64; }, 5s));
        ASSERT_TRUE(publisher.publish("weld_data", payload));
    }
    reader.join();
    EXPECT_EQ(received.load(), kMessages + 1);
    int stuckGot = 0;
    while (stuckGot <= kMessages && stuck->receive(100ms)) {
        ++stuckGot;
    }
    EXPECT_LT(stuckGot, kMessages + 1) << "the stuck client never filled up; the test shows nothing";
    EXPECT_TRUE(log.contains("[error] Inside EventServer::writeDataToSocket() failed to send() to socket. Data is lost!"));
    // Every forward the stuck client did not get is counted, and reported once it leaves.
    stuck.reset();
    const std::string lost =
        " lost " + std::to_string(kMessages + 1 - stuckGot) + " messages it could not take";
    EXPECT_TRUE(Kelvane::test::waitUntil([&] { return log.contains(lost); }, 5s)) << log.text().substr(0, 2000);
}

// The numbers in every line of the log that contains `text`, one list per line.
std::vector<std::vector<uint64_t>> numbersInLines(const std::string& log, const std::string& text) {
    std::vector<std::vector<uint64_t>> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find(text) != std::string::npos) {
            std::vector<uint64_t> numbers;
            for (size_t i = 0; i < line.size();) {
                if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                    size_t used = 0;
                    numbers.push_back(std::stoull(line.substr(i), &used));
                    i += used;
                } else {
                    ++i;
                }
            }
            lines.push_back(numbers);
        }
        start = end + 1;
    }
    return lines;
}

// A subscriber that stops reading loses every forward from then on. The broker logs the first
// loss in full, then at most one line per 10 s of its clock with the count since, and one line
// when the subscriber reads again; the counts add up to what was lost.
TEST_F(EventServerTest, ALongRunOfLostForwardsIsLoggedInAFewLinesWithItsCount) {
    Kelvane::test::LogCapture log;
    std::atomic<int64_t> nowMs{0};
    server.setClock(
        [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs.load())); });
    auto stuck = subscriber("weld_data");
    RawBusClient publisher(path);
    ASSERT_TRUE(publisher.subscribe("sync"));
    // The broker handles one client's packets in order: once the publisher's own "sync" comes
    // back, everything it published before has been forwarded or lost.
    auto sync = [&] {
        EXPECT_TRUE(publisher.publish("sync", "{}"));
        auto echo = publisher.receive(10s);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(headerOf(*echo), "sync");
    };
    const char* firstLine =
        "Inside EventServer::writeDataToSocket() failed to send() to socket. Data is lost!";
    int published = 0;
    auto publishSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(publisher.publish("weld_data", R"({"i":)" + std::to_string(published++) + "}"));
            nowMs += 3;  // 10,000 losses span 30 s of the broker's clock
        }
        sync();
    };
    // Fill the subscriber's socket: bounded by far more than any socket buffer holds.
    for (int round = 0; round < 200 && !log.contains(firstLine); ++round) {
        publishSome(500);
    }
    ASSERT_TRUE(log.contains(firstLine)) << "the subscriber's socket never filled";
    publishSome(10000);

    int received = 0;
    while (stuck->receive(200ms)) {
        ++received;
    }
    ASSERT_TRUE(publisher.publish("weld_data", R"({"i":"again"})"));
    sync();
    auto again = stuck->receive(5s);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->find("again"), std::string::npos);

    const uint64_t lost = static_cast<uint64_t>(published - received);
    ASSERT_GE(lost, 10000u);
    const std::string text = log.text();
    EXPECT_EQ(log.count(firstLine), 1);
    uint64_t reported = 1;  // the first, in full
    const auto periodic = numbersInLines(text, "more messages to socket");
    EXPECT_GE(periodic.size(), 2u) << text;
    EXPECT_LE(periodic.size(), 4u) << text;  // 30 s and a little more of losses, one line per 10 s
    for (const auto& numbers : periodic) {
        ASSERT_EQ(numbers.size(), 2u);  // the count, the socket
        reported += numbers[0];
    }
    const auto recovered = numbersInLines(text, "takes messages again");
    ASSERT_EQ(recovered.size(), 1u) << text;
    ASSERT_EQ(recovered[0].size(), 2u);  // the socket, the count
    reported += recovered[0][1];
    EXPECT_EQ(reported, lost) << text;
    EXPECT_LE(numbersInLines(text, "writeDataToSocket()").size(), 6u) << text;
    // The broker's client threads log as the clients leave: they end while the capture stands.
    publisher.close();
    stuck->close();
    EXPECT_EQ(server.Stop(), 0);
}

TEST_F(EventServerTest, BurstOf64LargeMessagesReachesFourFastSubscribersWhole) {
    std::vector<std::unique_ptr<RawBusClient>> subscribers;
    for (int i = 0; i < 4; ++i) {
        subscribers.push_back(subscriber("burst"));
    }
    std::vector<int> counts(4, 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            while (counts[i] < 64 && subscribers[i]->receive(2s)) {
                ++counts[i];
            }
        });
    }
    RawBusClient publisher(path);
    const std::string payload = R"({"data":")" + std::string(4000, 'b') + "\"}";
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(publisher.publish("burst", payload));
    }
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(counts, std::vector<int>(4, 64));
}

TEST_F(EventServerTest, HooksSeeConnectSubscribeAndDisconnect) {
    ASSERT_EQ(server.Stop(), 0);
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> events;
    } seen;
    auto record = [](void*, int fd, const std::string& header, int, cJSON* payload, void* arguments) {
        auto* s = static_cast<Seen*>(arguments);
        std::string channel;
        if (cJSON* item = cJSON_GetObjectItemCaseSensitive(payload, "channel"); cJSON_IsString(item)) {
            channel = item->valuestring;
        }
        std::lock_guard<std::mutex> lock(s->mutex);
        s->events.push_back(std::to_string(fd) + header + channel);
        return 0;
    };
    EXPECT_EQ(server.install_OnConnect(nullptr, nullptr), -22);
    EXPECT_EQ(server.uninstall_OnConnect(), -114);
    ASSERT_EQ(server.install_OnConnect(record, &seen), 0);
    ASSERT_EQ(server.install_OnSubscribe(record, &seen), 0);
    ASSERT_EQ(server.install_OnUnsubscribe(record, &seen), 0);
    ASSERT_EQ(server.install_OnDisconnect(record, &seen), 0);
    ASSERT_EQ(server.Start(path), 0);
    int fd;
    {
        auto client = subscriber("abc");
        ASSERT_TRUE(client->subscribe("a.b"));  // refused, but the reply went out: hook runs
        ASSERT_TRUE(client->unsubscribe("abc"));
        std::lock_guard<std::mutex> lock(seen.mutex);
        fd = std::stoi(seen.events.at(0));
    }
    const std::string f = std::to_string(fd);
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(seen.mutex);
            return seen.events.size() == 5;
        },
        2s));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.events, (std::vector<std::string>{f, f + ".subscribeabc", f + ".subscribea.b",
                                                      f + ".unsubscribeabc", f}));
}

TEST(EventServerStart, StalePathsAndRivalBrokers) {
    TempDir dir;
    const std::string path = dir.file("s.unix");
    EventServer first;
    ASSERT_EQ(first.Start(path), 0);
    EXPECT_EQ(first.Start(path), -1) << "already started";
    EventServer second;
    EXPECT_EQ(second.Start(path), -98);
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "Stop removes the socket file";
    EXPECT_EQ(first.Stop(), -107);

    // A socket file with nobody listening is replaced.
    {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_EQ(Kelvane::bindBusSocket(fd, path), 0);
        ::close(fd);
    }
    EXPECT_EQ(second.Start(path), 0);
    RawBusClient client(path);
    EXPECT_TRUE(client.connected());
    EXPECT_TRUE(client.subscribe("x"));
    EXPECT_EQ(second.Stop(), 0);

    // Anything else at the path is left alone.
    const std::string regular = dir.file("notes.txt");
    ASSERT_TRUE(Kelvane::test::writeFile(regular, "keep me"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Start(regular), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR ("), std::string::npos) << err;
    EXPECT_EQ(Kelvane::test::readFile(regular), "keep me");

    // A live socket of another kind is someone else's, not a stale broker's.
    const std::string stream = dir.file("stream.unix");
    Kelvane::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(Kelvane::bindBusSocket(listener.get(), stream), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(second.Start(stream), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Kelvane::pathKind(stream), Kelvane::PathKind::Socket);
}

TEST(EventServerStart, StopEndsEveryClientThread) {
    TempDir dir;
    const std::string path = dir.file("s.unix");
    EventServer server;
    ASSERT_EQ(server.Start(path), 0);
    RawBusClient a(path), b(path);
    ASSERT_TRUE(a.subscribe("x") && b.subscribe("x"));
    EXPECT_EQ(server.Stop(), 0);
    // Both connections were shut down by the broker.
    EXPECT_FALSE(a.receive(1s));
    EXPECT_FALSE(b.receive(1s));
    EXPECT_EQ(server.Stop(), -107);
    // A stopped broker starts again.
    EXPECT_EQ(server.Start(path), 0);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
