// Commands answered per second by the node's command server: a client thread plays the machine's
// router and master just enough for the node to join, then, as a service tool (node 4), keeps 8
// GET_FIELD16 requests in flight over loopback to a node driven by UpdateMain on the main thread.
// Beside it, the floor: the same datagrams echoed by a bare UDP socket on loopback.
//
//   bench_machine_net [--short] [seconds per run]     (default 2; --short: 0.3)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Hardware/ENetLinkSetting.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainRun.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInFlight = 8;
const uint8_t kRouterMac[6] = {0x02, 0, 0, 0, 0, 0x01};

int udpSocket(uint32_t ip, uint16_t port, uint16_t* bound) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::perror("bench_machine_net: bind");
        std::exit(1);
    }
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = ntohs(address.sin_port);
    return fd;
}

// A datagram of the machine network: router serial, ID, zero security, size, header, payload.
std::vector<uint8_t> datagram(uint8_t type, uint8_t source, uint8_t target, uint8_t command,
                              const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> d(kRouterMac, kRouterMac + 6);
    d.insert(d.end(), {0xDB, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0});
    d.push_back(static_cast<uint8_t>(payload.size()));
    d.push_back(static_cast<uint8_t>(payload.size() >> 8));
    d.insert(d.end(), {type, source, target, command});
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

struct Peer {
    int fd;
    sockaddr_in to{};
    bool known = false;
    void send(const std::vector<uint8_t>& d) {
        if (known) {
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }
};

// Reads one datagram (waiting up to `timeoutMs`); empty when none came.
std::vector<uint8_t> receive(Peer& peer, int timeoutMs) {
    pollfd p{peer.fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return {};
    }
    uint8_t buffer[700];
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = ::recvfrom(peer.fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got <= 0) {
        return {};
    }
    if (!peer.known) {
        peer.to = from;
        peer.known = true;
    }
    return std::vector<uint8_t>(buffer, buffer + got);
}

// The router and master as far as the join needs them; true once node 1 answers a command.
void playMachine(Peer& peer, const std::vector<uint8_t>& in) {
    if (in.size() < 22 || (in[18] & 0x80) == 0 || in[18] == 0x80) {
        return;
    }
    const uint8_t reply = static_cast<uint8_t>(0xC0 | (in[18] & 0x3F));
    if (in[21] == 2) {
        peer.send(datagram(reply, 0, 1, 2, {}));
    } else if (in[21] == 3 && in.size() >= 29) {
        peer.send(datagram(reply, 0, in[19], 3, {in[22], in[23], in[24], in[25], in[26], in[27], 1}));
    }
}

void announce(Peer& peer) {
    peer.send(datagram(0x80, 0, 0, 1, {1, 24, 2, 0}));
    peer.send(datagram(0x00, 0, 24, 1, {1, 5, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
}

bool isAnswer(const std::vector<uint8_t>& in) {
    return in.size() == 24 && (in[18] & 0xC0) == 0x40 && in[19] == 1 && in[20] == 4 && in[21] == 16;
}

std::vector<uint8_t> request(uint8_t tag) { return datagram(tag, 4, 1, 16, {0, 6, 0, 0}); }

// Keeps 8 requests in flight for `seconds`; returns answers per second. `answered` decides
// what counts as an answer; `service` handles anything else that arrives.
template <typename Answered, typename Service>
double measure(Peer& peer, double seconds, Answered answered, Service service) {
    uint8_t tag = 0;
    auto next = [&] {
        tag = static_cast<uint8_t>(tag % 63 + 1);
        return request(tag);
    };
    for (int i = 0; i < kInFlight; i++) {
        peer.send(next());
    }
    long answers = 0;
    const auto start = Clock::now();
    auto lastAnnounce = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        const auto in = receive(peer, 100);
        if (in.empty()) {
            // A request lost (or dropped while the server was busy): put one back in flight.
            peer.send(next());
            continue;
        }
        if (answered(in)) {
            answers++;
            peer.send(next());
        } else {
            service(in);
        }
        if (Clock::now() - lastAnnounce > std::chrono::milliseconds(500)) {
            lastAnnounce = Clock::now();
            service(std::vector<uint8_t>());
        }
    }
    return answers / std::chrono::duration<double>(Clock::now() - start).count();
}

double runNode(double seconds) {
    uint16_t port = 0;
    Peer peer{udpSocket((127u << 24) | 2u, 0, &port)};
    ENET_LINK_SETTING_T setting{};
    const std::string text = "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=00:11:22:33:44:55";
    if (!ParseENetLinkSetting(text.c_str(), &setting)) {
        std::exit(1);
    }
    SetENetLinkSetting(&setting);
    InitializeMain();
    SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0);
    std::atomic<bool> done{false};
    double rate = 0;
    std::thread client([&] {
        // Join: answer the router protocol until the node answers a command.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        bool joined = false;
        auto lastAnnounce = Clock::now() - std::chrono::seconds(1);
        while (!joined && Clock::now() < deadline) {
            if (Clock::now() - lastAnnounce > std::chrono::milliseconds(100)) {
                announce(peer);
                peer.send(request(1));
                lastAnnounce = Clock::now();
            }
            const auto in = receive(peer, 10);
            joined = isAnswer(in);
            playMachine(peer, in);
        }
        if (!joined) {
            std::fprintf(stderr, "bench_machine_net: the node did not join\n");
            std::exit(1);
        }
        rate = measure(peer, seconds, isAnswer, [&](const std::vector<uint8_t>& in) {
            if (in.empty()) {
                announce(peer);
            } else {
                playMachine(peer, in);
            }
        });
        done = true;
    });
    while (!done) {
        UpdateMain();
    }
    client.join();
    ShutdownMain();
    ::close(peer.fd);
    return rate;
}

double runEcho(double seconds) {
    uint16_t echoPort = 0;
    uint16_t clientPort = 0;
    const int echo = udpSocket((127u << 24) | 1u, 0, &echoPort);
    Peer peer{udpSocket((127u << 24) | 2u, 0, &clientPort)};
    peer.to.sin_family = AF_INET;
    peer.to.sin_addr.s_addr = htonl((127u << 24) | 1u);
    peer.to.sin_port = htons(echoPort);
    peer.known = true;
    std::atomic<bool> done{false};
    std::thread server([&] {
        uint8_t buffer[700];
        while (!done) {
            pollfd p{echo, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got = ::recvfrom(echo, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got > 0) {
                // The answer has the size of the node's: a 2-byte value after the head.
                buffer[18] = static_cast<uint8_t>(0x40 | (buffer[18] & 0x3F));
                buffer[19] = 1;
                buffer[20] = 4;
                ::sendto(echo, buffer, 24, 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    });
    const double rate = measure(peer, seconds, isAnswer, [](const std::vector<uint8_t>&) {});
    done = true;
    server.join();
    ::close(echo);
    ::close(peer.fd);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.3 : 2.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_machine_net [seconds per run]\n");
        return 2;
    }
    // The node prints its link lines; keep the figures readable.
    std::fflush(stdout);
    const double node = runNode(seconds);
    const double echo = runEcho(seconds);
    std::printf("GET_FIELD16 answered, %d in flight, loopback:\n", kInFlight);
    std::printf("  node (UpdateMain)  %10.0f /s\n", node);
    std::printf("  raw UDP echo       %10.0f /s\n", echo);
    std::printf("  ratio              %10.2f\n", echo > 0 ? node / echo : 0.0);
    return 0;
}
