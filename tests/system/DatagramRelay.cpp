/*
 * Passes UDP datagrams both ways between a module and a machine, dropping some at random or all of
 * them during a cut. A single thread polls the two sockets and a wake pipe, and asks for a verdict
 * on each datagram before sending it on. Calls from other threads reach it through the
 * mutex-guarded cut time and loss rate, through atomic counters, and through the pipe that ends
 * it. The module has to send first, since its address is learned from its own datagrams.
 */
#include "DatagramRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "LoopbackPorts.h"

namespace Kelvane::test {

namespace {

sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ip);
    return address;
}

// Returns a socket the caller must close, or -1 with nothing left open.
int boundSocket(uint32_t ip, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = socketAddress(ip, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "datagram relay: bind: %s\n", std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr uint32_t kLoopback = (127u << 24) | 1u;
constexpr uint32_t kMachineNetwork = (127u << 24) | 2u;

}  // namespace

DatagramRelay::DatagramRelay(uint32_t machineIp, uint16_t machinePort, uint32_t seed)
    : mMachineIp(machineIp), mMachinePort(machinePort) {
    // Each direction draws from its own sequence, so that the traffic one way does not shift
    // which datagrams the other way loses.
    mToMachine.random.seed(seed);
    mToModule.random.seed(seed ^ 0x9E3779B9u);
}

DatagramRelay::~DatagramRelay() {
    if (mThread.joinable()) {
        // The thread polls without a time-out, so only this byte gets it to return. The join comes
        // before the closes, so that no descriptor is closed while the thread still uses it.
        const char byte = 0;
        (void)!::write(mWake[1], &byte, 1);
        mThread.join();
    }
    for (int fd : {mModuleSide, mMachineSide, mWake[0], mWake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool DatagramRelay::start() {
    mModuleSidePort = freeUdpPortOn127002();
    if (mModuleSidePort == 0 || ::pipe2(mWake, O_CLOEXEC) != 0) {
        return false;
    }
    mModuleSide = boundSocket(kMachineNetwork, mModuleSidePort);
    // Port 0 lets the system pick a free one; the machine learns it from the datagrams it
    // receives.
    mMachineSide = boundSocket(kLoopback, 0);
    if (mModuleSide < 0 || mMachineSide < 0) {
        // Whatever was opened so far stays in the members, and the destructor closes it.
        return false;
    }
    mThread = std::thread([this] { run(); });
    return true;
}

void DatagramRelay::cutFor(std::chrono::milliseconds span) {
    std::lock_guard<std::mutex> lock(mMutex);
    // A later call replaces the end of the cut, even with an earlier one.
    mCutUntil = std::chrono::steady_clock::now() + span;
}

void DatagramRelay::setLossRate(double rate) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLossRate = rate;
}

bool DatagramRelay::drops(Direction& direction) {
    bool cut = false;
    double rate = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        cut = std::chrono::steady_clock::now() < mCutUntil;
        rate = mLossRate;
    }
    // Drawn for every datagram, cut or not, so that an outage does not shift the sequence after it.
    const bool lost = std::bernoulli_distribution(rate)(direction.random) || cut;
    (lost ? direction.dropped : direction.passed).fetch_add(1);
    return lost;
}

void DatagramRelay::run() {
    pthread_setname_np(pthread_self(), "datagram-relay");
    const sockaddr_in machine = socketAddress(mMachineIp, mMachinePort);
    sockaddr_in module{};
    bool moduleKnown = false;
    uint8_t buffer[65536];
    for (;;) {
        // Built anew each round with `revents` at 0, so a poll interrupted by a signal falls
        // through the checks below and polls again.
        pollfd fds[3] = {{mModuleSide, POLLIN, 0}, {mMachineSide, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            return;
        }
        if ((fds[2].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const ssize_t got = ::recvfrom(mModuleSide, buffer, sizeof(buffer), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            // A result of 0 is an empty datagram, which is valid in UDP and is relayed too.
            if (got >= 0) {
                // The module's address is where the machine's datagrams go back to.
                module = from;
                moduleKnown = true;
                if (!drops(mToMachine)) {
                    ::sendto(mMachineSide, buffer, static_cast<size_t>(got), 0,
                             reinterpret_cast<const sockaddr*>(&machine), sizeof(machine));
                }
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t got = ::recv(mMachineSide, buffer, sizeof(buffer), MSG_DONTWAIT);
            // Before the module is heard there is nowhere to send: such a datagram is discarded
            // uncounted and uses up no random draw.
            if (got >= 0 && moduleKnown && !drops(mToModule)) {
                ::sendto(mModuleSide, buffer, static_cast<size_t>(got), 0, reinterpret_cast<const sockaddr*>(&module),
                         sizeof(module));
            }
        }
    }
}

}  // namespace Kelvane::test
