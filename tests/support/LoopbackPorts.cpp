#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

namespace Kelvane::test {

namespace {

// A port handed out, then released and bound again by the program under test, could be handed to
// a test running beside this one in that gap. The simulated machine and the module's link bind with
// SO_REUSEADDR, so both tests would bind it, and each would get some of the other's datagrams: a
// module that asks one machine and hears another. So a port is claimed machine-wide, for the rest
// of this process, under an abstract Unix socket name (gone with the process, whatever ends it),
// and is taken from below the kernel's ephemeral range, where no bind to port 0 ever lands.
constexpr int kAttempts = 2000;

uint16_t ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (!(range >> low) || low <= 2048 || low > 65535) {
        return 32768;
    }
    return static_cast<uint16_t>(low);
}

// Holds the claim on `port` until the process ends; false when another process has it.
bool claim(uint16_t port) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int length = std::snprintf(name.sun_path + 1, sizeof(name.sun_path) - 1, "kelvane-test-port-%u",
                                     static_cast<unsigned>(port));
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&name), size) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: it is the claim
}

bool bindable(int type, uint32_t address, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = htonl(address);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) == 0;
    ::close(fd);
    return ok;
}

uint16_t claimFree(int type, uint32_t address) {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    const uint16_t high = static_cast<uint16_t>(ephemeralLow() - 1);
    std::uniform_int_distribution<unsigned> pick(high > 17408 ? high - 16383u : 1024u, high);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(random));
        // Claimed first, then checked: a port in use outside the tests stays claimed, and so is
        // not tried again.
        if (claim(port) && bindable(type, address, port)) {
            return port;
        }
    }
    return 0;
}

}  // namespace

uint16_t freePort() { return claimFree(SOCK_STREAM, INADDR_LOOPBACK); }

uint16_t freeUdpPortOn(uint32_t address) { return claimFree(SOCK_DGRAM, address); }

}  // namespace Kelvane::test
