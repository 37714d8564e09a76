// The whole node on real loopback sockets and the system clock, driven by UpdateMain, against
// the simulated machine as a program: join, stay joined, lose the router, join again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Hardware/ENetLinkSetting.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainRun.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;

bool joined() {
    return MainNetworkData[0].SystemNodeID != 255 && GetNetClientUNetState() >= NC_UNET_STATE_ACTIVE;
}

// The simulator's receive times (seconds) of the node's own status broadcasts as node `id`.
std::vector<double> statusTimes(const std::string& output, uint8_t id) {
    char pattern[32];
    std::snprintf(pattern, sizeof(pattern), " 04 00 80 %02X 00 01 ", id);
    return simulatorReceiveTimes(output, pattern);
}

TEST(MainRunLoopback, JoinsStaysLosesTheRouterAndJoinsAgain) {
    TempDir dir;
    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    const std::vector<std::string> args = {"--bind", "127.0.0.2:" + std::to_string(port)};
    auto simulator = std::make_unique<ChildProcess>(
        builtProgram("tests/peers/MachineSimulator/machine_simulator"), args, dir.path());
    ASSERT_TRUE(simulator->start());
    ASSERT_TRUE(simulator->waitForOutput("machine simulator on", 10s));
    InitializeMain();

    ASSERT_TRUE(runNodeFor(joined, 3s)) << "address and ID within 3 s";
    EXPECT_EQ(MainNetworkData[0].SystemNodeID, 1);
    ASSERT_TRUE(runNodeFor({}, 10s));
    EXPECT_TRUE(joined()) << "still joined on the router's 1 s status";
    EXPECT_EQ(GetMainModeIndex(), MAIN_MODE_READY);
    const auto times = statusTimes(simulator->stdoutText(), 1);
    ASSERT_GE(times.size(), 9u);
    // Taken by the simulator's clock on a loaded machine: a late pass may stretch one gap.
    for (size_t i = 1; i < times.size(); i++) {
        EXPECT_NEAR(times[i] - times[i - 1], 1.0, 0.3) << "between status " << i - 1 << " and " << i;
    }

    simulator->signal(SIGKILL);
    ASSERT_TRUE(simulator->waitForExit(5s));
    EXPECT_TRUE(runNodeFor(
        [] { return GetMainModeIndex() == MAIN_MODE_SYSTEM && MainNetworkData[0].SystemNodeID == 255; }, 6s));

    simulator = std::make_unique<ChildProcess>(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                                               args, dir.path());
    ASSERT_TRUE(simulator->start());
    EXPECT_TRUE(runNodeFor(joined, 4s)) << "joined again by the same exchange";
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

}  // namespace
