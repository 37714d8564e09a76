#include "MachineSimulatorUdp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Kelvane::test {

namespace {

// How long a round of the clock waits for a datagram.
constexpr int kRoundMs = 5;

sockaddr_in socketAddress(const MachineEndpoint& endpoint) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.ip);
    return address;
}

}  // namespace

MachineSimulatorUdp::MachineSimulatorUdp(Options options)
    : mOptions(std::move(options)), mSimulator(mOptions.simulator) {}

MachineSimulatorUdp::~MachineSimulatorUdp() { stop(); }

bool MachineSimulatorUdp::start() {
    mSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0 || ::pipe2(mWake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "machine simulator: socket: %s\n", std::strerror(errno));
        return false;
    }
    // No SO_REUSEADDR: with it a second simulator binds the same address too, one of the two gets
    // every datagram sent there, and it takes the other run's module as its own. A taken address
    // fails here instead, so that a second local run stops at once.
    sockaddr_in address = socketAddress(mOptions.bind);
    if (::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "machine simulator: bind %s: %s\n", mOptions.bind.text().c_str(),
                     std::strerror(errno));
        return false;
    }
    socklen_t length = sizeof(address);
    ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
    mBound = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
    mStart = std::chrono::steady_clock::now();
    mThread = std::thread([this] { run(); });
    return true;
}

void MachineSimulatorUdp::stop() {
    if (mThread.joinable()) {
        const char byte = 0;
        (void)!::write(mWake[1], &byte, 1);
        mThread.join();
    }
    for (int* fd : {&mSocket, &mWake[0], &mWake[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void MachineSimulatorUdp::sendAll(const std::vector<MachineSimulator::Outgoing>& out) {
    for (const auto& datagram : out) {
        const sockaddr_in to = socketAddress(datagram.to);
        ::sendto(mSocket, datagram.bytes.data(), datagram.bytes.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }
}

void MachineSimulatorUdp::run() {
    pthread_setname_np(pthread_self(), "machine-sim");
    for (;;) {
        pollfd fds[2] = {{mSocket, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        // A datagram is answered as soon as it comes; only what the clock sends (statuses every
        // 100 ms or more, answers held back on purpose) waits for the next round, and 5 ms late
        // is nothing to them. A 1 ms round cost a fifth of a core in the sanitized builds.
        ::poll(fds, 2, kRoundMs);
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        const uint64_t now1us = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - mStart)
                .count());
        std::vector<MachineSimulator::Outgoing> out;
        if ((fds[0].revents & POLLIN) != 0) {
            uint8_t buffer[2048];
            sockaddr_in from;
            socklen_t length = sizeof(from);
            const ssize_t got =
                ::recvfrom(mSocket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got >= 0) {
                const MachineEndpoint source{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
                const std::vector<uint8_t> bytes(buffer, buffer + got);
                std::lock_guard<std::mutex> lock(mMutex);
                // The clock runs up to the datagram first; what falls due there (a router status
                // among it) goes out with the answer.
                out = mSimulator.tick(now1us);
                const std::vector<MachineSimulator::Outgoing> answers = mSimulator.onDatagram(source, bytes);
                out.insert(out.end(), answers.begin(), answers.end());
                if (mOptions.onReceived) {
                    mOptions.onReceived(mSimulator.received().back());
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto due = mSimulator.tick(now1us);
            out.insert(out.end(), due.begin(), due.end());
        }
        sendAll(out);
    }
}

}  // namespace Kelvane::test
