// The link on real loopback sockets, against the simulated machine in-process and as a program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Functions/ByteOrder.h"
#include "Hardware/ENet.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/ENetTransport.h"
#include "Hardware/Hardware.h"
#include "Hardware/MainNetworkIp.h"
#include "MachineDatagramCodec.h"
#include "MachineSimulatorUdp.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;

std::vector<std::vector<uint8_t>> gFrames;

bool recordFrame(uint16_t, uint16_t, uint8_t* frame, uint8_t*, uint32_t length) {
    gFrames.emplace_back(frame, frame + 14 + length);
    return true;
}

class ENetTransportTest : public ::testing::Test {
  protected:
    void startLink(uint16_t peerPort) {
        useLoopbackLink(peerPort);
        InitializeHardware();
        ConfigureHardware();
        ENetData.RxFrameFunction = recordFrame;
        gFrames.clear();
        for (int i = 0; i < 2000 && ENetData.State != ENET_STATE_READY; i++) {
            driver.pass();
        }
        ASSERT_EQ(ENetData.State, ENET_STATE_READY);
        ASSERT_NE(GetENetLocalPort(), 0);
    }
    void TearDown() override {
        ShutdownHardware();
        SetENetLinkSetting(nullptr);
    }
    void sendDatagram(const std::vector<uint8_t>& bytes) {
        ENET_REF_T ref;
        const uint32_t length = static_cast<uint32_t>(42 + bytes.size());
        ASSERT_TRUE(GetENetTx(&ref, length));
        MainNetworkIpHeader(ref.Frame);
        MainNetworkIpDatagramHeader(ref.Frame + 14);
        std::copy(bytes.begin(), bytes.end(), ref.Frame + 42);
        ASSERT_TRUE(PushENetTx(&ref));
    }

    ConsoleCapture console;
    LinkDriver driver{nullptr};
};

TEST_F(ENetTransportTest, LinkAndSimulatorExchangeBothWays) {
    MachineSimulatorUdp::Options options;
    options.bind = {(127u << 24) | 2u, 0};
    options.simulator.router.enabled = false;  // only the datagrams of the test
    MachineSimulatorUdp simulator(options);
    ASSERT_TRUE(simulator.start());
    startLink(simulator.endpoint().port);

    const std::vector<uint8_t> toMachine = {1, 2, 3, 4, 5, 6, 0xDB, 0, 0, 2, 9, 9};
    sendDatagram(toMachine);
    ASSERT_TRUE(waitUntil(
        [&] {
            driver.pass();
            return simulator.withSimulator([](MachineSimulator& s) { return !s.received().empty(); });
        },
        3s));
    const auto received = simulator.withSimulator([](MachineSimulator& s) { return s.received().front(); });
    EXPECT_EQ(received.bytes, toMachine);
    EXPECT_EQ(received.from.text(), "127.0.0.1:" + std::to_string(GetENetLocalPort()));

    const std::vector<uint8_t> toModule = {2, 0, 0, 0, 0, 1, 0xDB, 0, 0, 2, 7, 7, 7};
    simulator.withSimulator([&](MachineSimulator& s) { s.send(toModule); });
    ASSERT_TRUE(waitUntil(
        [&] {
            driver.pass();
            return !gFrames.empty();
        },
        3s));
    const auto& frame = gFrames.front();
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 42, frame.end()), toModule);
    EXPECT_EQ(GetIpAddress(frame.data() + 14 + 12), nodeIp(127, 0, 0, 2)) << "the simulator's address";
    EXPECT_EQ(GetU16Be(frame.data() + 34), simulator.endpoint().port);
    EXPECT_NE(console.text.find("ENet Interface \"test\": IP=127.0.0.1"), std::string::npos);
}

TEST_F(ENetTransportTest, SimulatorProgramPrintsWhatItGot) {
    TempDir dir;
    const uint16_t port = freeUdpPort();
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--no-router", "--bind", "127.0.0.2:" + std::to_string(port)}, dir.path());
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on 127.0.0.2:" + std::to_string(port), 10s));
    startLink(port);
    sendDatagram({0xAA, 0xBB, 0xCC});
    const std::string expected = "rx 127.0.0.1:" + std::to_string(GetENetLocalPort()) + " AA BB CC";
    ASSERT_TRUE(waitUntil(
        [&] {
            driver.pass();
            return simulator.stdoutText().find(expected) != std::string::npos;
        },
        10s))
        << simulator.stdoutText();
}

}  // namespace

// A module that keeps the machine busy must still hear the router: a status that falls due while
// a datagram is being answered goes out with the answer. (Lost, the module's link counted 5 s
// without its router and dropped the machine in the middle of reading it.)
TEST(MachineSimulatorUdpTest, RouterStatusesKeepTheirPeriodWhileDatagramsKeepComing) {
    MachineSimulatorUdp::Options options;
    options.bind = {(127u << 24) | 2u, 0};
    options.simulator.router.statusPeriod1us = 500000;
    MachineSimulatorUdp simulator(options);
    ASSERT_TRUE(simulator.start());

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self), 0);
    sockaddr_in machine{};
    machine.sin_family = AF_INET;
    machine.sin_addr.s_addr = htonl(simulator.endpoint().ip);
    machine.sin_port = htons(simulator.endpoint().port);

    // A datagram every millisecond or two for 2.2 s: no round of the simulator's clock goes without
    // one. Then what is still on its way is read, up to 2.45 s.
    int statuses = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < start + 2450ms; ++round) {
        if (std::chrono::steady_clock::now() < start + 2200ms) {
            const uint8_t busy[] = {1, 2, 3};
            ::sendto(fd, busy, sizeof busy, 0, reinterpret_cast<const sockaddr*>(&machine), sizeof machine);
        }
        uint8_t buffer[600];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            const auto d = decodeMachineDatagram(buffer, static_cast<size_t>(got));
            statuses += d && d->type == 0x80 && d->command == 1 ? 1 : 0;
        }
        std::this_thread::sleep_for(1ms);
    }
    ::close(fd);
    // Due at 0, 0.5, 1, 1.5 and 2 s: one may be late.
    EXPECT_GE(statuses, 4);
}

// A second simulated machine on an address already taken must fail to start, in-process and as
// the program (with the address and the reason). (It bound too and took the other's module's
// datagrams: a second local run answered the first run's module and its own got no machine.)
TEST(MachineSimulatorUdpTest, ASecondSimulatorOnATakenAddressFailsToStart) {
    MachineSimulatorUdp::Options options;
    options.bind = {(127u << 24) | 2u, 0};
    options.simulator.router.enabled = false;
    MachineSimulatorUdp first(options);
    ASSERT_TRUE(first.start());

    options.bind = first.endpoint();
    MachineSimulatorUdp second(options);
    EXPECT_FALSE(second.start());

    TempDir dir;
    ChildProcess program(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                         {"--no-router", "--bind", first.endpoint().text()}, dir.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForExit(10s)) << program.stdoutText();
    EXPECT_EQ(program.exitStatus(), 1);
    EXPECT_NE(program.stderrText().find("bind " + first.endpoint().text() + ": Address already in use"),
              std::string::npos)
        << program.stderrText();
}
