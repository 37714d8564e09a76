// Ports a test hands to the programs it starts: two tests running side by side must never be given
// the same one, since the programs bind them with SO_REUSEADDR and would share the traffic.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <vector>

#include "LoopbackPorts.h"

namespace Kelvane::test {
namespace {

constexpr uint32_t kMachineAddress = (127u << 24) | 2u;

unsigned ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 32768;
    range >> low;
    return low;
}

std::vector<uint16_t> ports(int count, uint16_t (*next)()) {
    std::vector<uint16_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(next());
    }
    return out;
}

uint16_t udp() { return freeUdpPortOn(kMachineAddress); }

TEST(LoopbackPorts, NoPortIsGivenTwiceInAProcessOrToAnotherProcessAndNoneIsEphemeral) {
    // A released port comes back from the kernel's own choice often enough: 400 picks of it give
    // a few repeats. The other process holds its ports, as a test does while it runs, until this
    // one has taken its own: a claim ends with its process.
    int link[2];
    int hold[2];
    ASSERT_EQ(::pipe(link), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(link[0]);
        ::close(hold[1]);
        for (uint16_t port : ports(400, udp)) {
            (void)!::write(link[1], &port, sizeof port);
        }
        ::close(link[1]);
        char end;
        (void)!::read(hold[0], &end, 1);
        ::_exit(0);
    }
    ::close(link[1]);
    ::close(hold[0]);
    std::vector<uint16_t> theirs;
    uint16_t port = 0;
    while (::read(link[0], &port, sizeof port) == sizeof port) {
        theirs.push_back(port);
    }
    ::close(link[0]);
    std::vector<uint16_t> mine = ports(300, udp);
    const std::vector<uint16_t> tcp = ports(100, freePort);
    mine.insert(mine.end(), tcp.begin(), tcp.end());
    ::close(hold[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(theirs.size(), 400u);

    std::set<uint16_t> all;
    for (const auto* list : {&mine, &theirs}) {
        for (uint16_t p : *list) {
            EXPECT_NE(p, 0);
            EXPECT_LT(p, ephemeralLow()) << "a bind to port 0 elsewhere could be given " << p;
            EXPECT_TRUE(all.insert(p).second) << "port " << p << " given twice";
        }
    }
}

}  // namespace
}  // namespace Kelvane::test
