// Broker against its floor: one publisher, 1 or 4 subscribers, payloads of 200 B and 4 KB,
// through the bus broker and through a minimal relay (read a packet, write it to every
// subscriber) on the same kind of socket. Prints messages per second (publisher kept at most
// a window ahead of the slowest subscriber, so nothing is dropped), the median and p99 latency
// with one message in flight, and the ratio broker/relay.
// Then subscription traffic against an echo (every request answered on its connection, one
// thread per client as the broker has): clients in turn that each subscribe a thousand names of
// their own and unsubscribe them; and clients in turn that each subscribe names of their own
// and leave, beside clients holding many channels. Prints requests per second and the ratio
// broker/echo.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BusSocket.h"
#include "BusWire.h"
#include "EventServer.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindow = 64;

long long nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// The index carried in a message: the number after "i":, formatted or compact.
long indexOf(const char* text) {
    const char* key = std::strstr(text, "\"i\":");
    return key != nullptr ? std::strtol(key + 4, nullptr, 10) : -1;
}

// The floor: everything the publisher sends is written to every subscriber, nothing more.
class Relay {
public:
    Relay(const std::string& path, int subscribers) : mListen(Kelvane::openBusSocket()), mSubscribers(subscribers) {
        Kelvane::bindBusSocket(mListen.get(), path);
        ::listen(mListen.get(), 8);
        mThread = std::thread([this] { run(); });
    }
    ~Relay() { mThread.join(); }

private:
    void run() {
        // Subscribers connect first, then the publisher.
        std::vector<Kelvane::UniqueFd> subs;
        for (int i = 0; i < mSubscribers; ++i) {
            subs.emplace_back(::accept(mListen.get(), nullptr, nullptr));
        }
        Kelvane::UniqueFd publisher(::accept(mListen.get(), nullptr, nullptr));
        std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
        for (;;) {
            ssize_t n = ::recv(publisher.get(), buffer.get(), Kelvane::kMaxBusMessageSize, 0);
            if (n <= 0) {
                return;
            }
            for (auto& s : subs) {
                ::send(s.get(), buffer.get(), static_cast<size_t>(n), MSG_NOSIGNAL | MSG_EOR);
            }
        }
    }
    Kelvane::UniqueFd mListen;
    int mSubscribers;
    std::thread mThread;
};

struct Result {
    double messagesPerSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
};

// Runs the traffic against whatever listens on `path`. `subscribe` says whether the
// subscribers must ask the broker first.
Result runTraffic(const std::string& path, int subscriberCount, size_t payloadBytes, int messages, bool subscribe) {
    std::vector<Kelvane::UniqueFd> subs;
    for (int i = 0; i < subscriberCount; ++i) {
        subs.emplace_back(Kelvane::connectBusSocket(path));
        if (subscribe) {
            std::string request = R"({"header":".subscribe","payload":{"channel":"bench"}})";
            ::send(subs.back().get(), request.data(), request.size(), MSG_EOR);
            char reply[256];
            ::recv(subs.back().get(), reply, sizeof(reply), 0);
        }
    }
    Kelvane::UniqueFd publisher(Kelvane::connectBusSocket(path));

    const std::string filler(payloadBytes > 40 ? payloadBytes - 40 : 1, 'x');
    auto message = [&](long i) {
        return R"({"header":"bench","payload":{"i":)" + std::to_string(i) + R"(,"data":")" + filler + "\"}}";
    };

    // Phase 1: throughput with a window; phase 2: latency with one message in flight.
    const int latencyMessages = std::min(messages, 2000);
    const int total = messages + latencyMessages;
    std::vector<long long> sentAt(total);
    std::vector<std::atomic<int>> received(subscriberCount);
    std::vector<std::vector<long long>> receivedAt(subscriberCount, std::vector<long long>(total));
    std::vector<std::thread> readers;
    for (int s = 0; s < subscriberCount; ++s) {
        received[s] = 0;
        readers.emplace_back([&, s] {
            std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
            while (received[s].load() < total) {
                ssize_t n = ::recv(subs[s].get(), buffer.get(), Kelvane::kMaxBusMessageSize, 0);
                if (n <= 0) {
                    return;
                }
                buffer[n] = '\0';
                long i = indexOf(buffer.get());
                if (i >= 0 && i < total) {
                    receivedAt[s][i] = nowNs();
                }
                received[s].fetch_add(1, std::memory_order_release);
            }
        });
    }
    auto slowest = [&] {
        int least = total;
        for (auto& r : received) {
            least = std::min(least, r.load(std::memory_order_acquire));
        }
        return least;
    };
    // Until every subscriber has `count` messages. A forward lost on the way would leave the run
    // waiting for ever: after 60 s it ends, saying so. The bound is wide because CI runs the short
    // form at the lowest priority beside a loaded suite, where a forward can wait seconds.
    auto waitForAll = [&](int count) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (slowest() < count) {
            if (Clock::now() > deadline) {
                std::fprintf(stderr, "a subscriber has %d of %d messages after 60 s: a forward was lost\n",
                             slowest(), count);
                std::exit(1);
            }
            std::this_thread::yield();
        }
    };

    std::vector<std::string> texts;
    texts.reserve(total);
    for (int i = 0; i < total; ++i) {
        texts.push_back(message(i));
    }
    auto start = Clock::now();
    for (int i = 0; i < messages; ++i) {
        waitForAll(i - kWindow + 1);
        sentAt[i] = nowNs();
        ::send(publisher.get(), texts[i].data(), texts[i].size(), MSG_EOR);
    }
    waitForAll(messages);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> latencies;
    for (int i = messages; i < total; ++i) {
        sentAt[i] = nowNs();
        ::send(publisher.get(), texts[i].data(), texts[i].size(), MSG_EOR);
        waitForAll(i + 1);
        for (int s = 0; s < subscriberCount; ++s) {
            latencies.push_back((receivedAt[s][i] - sentAt[i]) / 1000.0);
        }
    }
    publisher.reset();
    for (auto& s : subs) {
        ::shutdown(s.get(), SHUT_RDWR);
    }
    for (auto& r : readers) {
        r.join();
    }
    std::sort(latencies.begin(), latencies.end());
    Result result;
    result.messagesPerSecond = messages / seconds;
    result.medianUs = latencies[latencies.size() / 2];
    result.p99Us = latencies[latencies.size() * 99 / 100];
    return result;
}

constexpr int kRounds = 3;

Result best(const Result& a, const Result& b) {
    Result r;
    r.messagesPerSecond = std::max(a.messagesPerSecond, b.messagesPerSecond);
    r.medianUs = a.medianUs > 0 ? std::min(a.medianUs, b.medianUs) : b.medianUs;
    r.p99Us = a.p99Us > 0 ? std::min(a.p99Us, b.p99Us) : b.p99Us;
    return r;
}

// The floor of subscription traffic: each packet goes back to its sender, on a thread per
// client.
class Echo {
public:
    explicit Echo(const std::string& path) : mListen(Kelvane::openBusSocket()) {
        Kelvane::bindBusSocket(mListen.get(), path);
        ::listen(mListen.get(), 8);
        mThread = std::thread([this] { run(); });
    }
    ~Echo() {
        ::shutdown(mListen.get(), SHUT_RDWR);
        mThread.join();
        for (auto& client : mClients) {
            client.join();
        }
    }

private:
    void run() {
        for (;;) {
            int fd = ::accept(mListen.get(), nullptr, nullptr);
            if (fd < 0) {
                if (errno == EINVAL || errno == EBADF) {
                    return;
                }
                continue;
            }
            mClients.emplace_back([fd] {
                Kelvane::UniqueFd client(fd);
                std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
                for (;;) {
                    ssize_t n = ::recv(client.get(), buffer.get(), Kelvane::kMaxBusMessageSize, 0);
                    if (n <= 0) {
                        return;
                    }
                    ::send(client.get(), buffer.get(), static_cast<size_t>(n), MSG_NOSIGNAL | MSG_EOR);
                }
            });
        }
    }
    Kelvane::UniqueFd mListen;
    std::thread mThread;
    std::vector<std::thread> mClients;
};

// A channel name of letters only (digits are not allowed in one): the owner, then the index.
std::string channelName(int owner, int index) {
    std::string name = "c";
    for (int value : {owner, index}) {
        do {
            name += static_cast<char>('a' + value % 26);
            value /= 26;
        } while (value > 0);
        name += '_';
    }
    return name;
}

// Sends `count` requests of `header` for the owner's names, at most a window ahead of the
// replies, and reads every reply. A reply missing for 60 s ends the run, saying so.
void requestChannels(int fd, const char* header, int owner, int count) {
    char reply[256];
    int sent = 0;
    for (int replied = 0; replied < count; ++replied) {
        while (sent < count && sent - replied < kWindow) {
            const std::string request = std::string(R"({"header":")") + header +
                                        R"(","payload":{"channel":")" + channelName(owner, sent++) + "\"}}";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_EOR);
        }
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 60000) != 1 || ::recv(fd, reply, sizeof(reply), 0) <= 0) {
            std::fprintf(stderr, "no reply to a %s request after 60 s\n", header);
            std::exit(1);
        }
    }
}

// Names each holding client keeps for the whole run (the broker lets one client hold 1,024).
constexpr int kNamesPerHolder = 1000;

struct SubscriptionCase {
    const char* name;
    int clients;  // one after another
    int namesPerClient;
    bool unsubscribe;  // each client unsubscribes its names before it leaves
    int holders;       // clients holding kNamesPerHolder names each for the whole run
};

// Requests per second of the case against whatever listens on `path`.
double runSubscriptions(const std::string& path, const SubscriptionCase& c) {
    std::vector<Kelvane::UniqueFd> holders;
    for (int h = 0; h < c.holders; ++h) {
        holders.emplace_back(Kelvane::connectBusSocket(path));
        requestChannels(holders.back().get(), ".subscribe", c.clients + h, kNamesPerHolder);
    }
    const auto start = Clock::now();
    for (int owner = 0; owner < c.clients; ++owner) {
        Kelvane::UniqueFd client(Kelvane::connectBusSocket(path));
        requestChannels(client.get(), ".subscribe", owner, c.namesPerClient);
        if (c.unsubscribe) {
            requestChannels(client.get(), ".unsubscribe", owner, c.namesPerClient);
        }
    }
    // The last client's leave is handled before one more client's request is answered.
    Kelvane::UniqueFd closing(Kelvane::connectBusSocket(path));
    requestChannels(closing.get(), ".subscribe", c.clients + c.holders, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int requests = c.clients * c.namesPerClient * (c.unsubscribe ? 2 : 1) + 1;
    return requests / seconds;
}

}  // namespace

// With arguments "<subscribers> <bytes>" only that case runs (for profiling); "--short" runs a
// round of a few hundred messages per case.
int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    std::vector<int> subscriberCases{1, 4};
    std::vector<size_t> byteCases{200, 4096};
    if (argc == 3) {
        subscriberCases = {std::atoi(argv[1])};
        byteCases = {static_cast<size_t>(std::atol(argv[2]))};
    }
    char dirTemplate[] = "/tmp/busbenchXXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    std::printf("%-6s %-5s | %12s %9s %9s | %12s %9s %9s | %6s\n", "subs", "bytes", "broker msg/s", "med us",
                "p99 us", "relay msg/s", "med us", "p99 us", "ratio");
    for (int subscribers : subscriberCases) {
        for (size_t bytes : byteCases) {
            const int messages = brief ? 500 : bytes < 1000 ? 30000 : 10000;
            // Best of three runs each, alternating, to damp the noise of a shared machine.
            Result broker;
            Result relay;
            for (int round = 0; round < (brief ? 1 : kRounds); ++round) {
                {
                    Kelvane::EventServer server;
                    std::string path = dir + "/broker.unix";
                    server.Start(path);
                    broker = best(broker, runTraffic(path, subscribers, bytes, messages, true));
                    server.Stop();
                }
                {
                    std::string path = dir + "/relay.unix";
                    Relay floor(path, subscribers);
                    relay = best(relay, runTraffic(path, subscribers, bytes, messages, false));
                    ::unlink(path.c_str());
                }
            }
            std::printf("%-6d %-5zu | %12.0f %9.1f %9.1f | %12.0f %9.1f %9.1f | %6.2f\n", subscribers, bytes,
                        broker.messagesPerSecond, broker.medianUs, broker.p99Us, relay.messagesPerSecond,
                        relay.medianUs, relay.p99Us, broker.messagesPerSecond / relay.messagesPerSecond);
            std::fflush(stdout);
        }
    }
    if (argc != 3) {
        const SubscriptionCase cases[] = {
            {"clients sub+unsub", brief ? 1 : 20, 1000, true, 0},
            {"clients sub and leave", brief ? 5 : 200, 100, false, brief ? 1 : 10},
        };
        std::printf("\n%-24s %7s %6s %8s | %12s | %12s | %6s\n", "subscriptions", "clients", "names", "held",
                    "broker req/s", "echo req/s", "ratio");
        for (const auto& c : cases) {
            double broker = 0;
            double echo = 0;
            for (int round = 0; round < (brief ? 1 : kRounds); ++round) {
                {
                    Kelvane::EventServer server;
                    std::string path = dir + "/broker.unix";
                    server.Start(path);
                    broker = std::max(broker, runSubscriptions(path, c));
                    server.Stop();
                }
                {
                    std::string path = dir + "/echo.unix";
                    Echo floor(path);
                    echo = std::max(echo, runSubscriptions(path, c));
                    ::unlink(path.c_str());
                }
            }
            std::printf("%-24s %7d %6d %8d | %12.0f | %12.0f | %6.2f\n", c.name, c.clients, c.namesPerClient,
                        c.holders * kNamesPerHolder, broker, echo, broker / echo);
            std::fflush(stdout);
        }
    }
    ::rmdir(dir.c_str());
    return 0;
}
