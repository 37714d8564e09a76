// The command server on real loopback sockets, driven by UpdateMain, against the simulated
// machine as a program: a service tool's commands answered byte for byte, and the node's
// periodic broadcasts on time.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Hardware/ENetLinkSetting.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainRun.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;

TEST(MainSystemLoopback, ServiceToolCommandsAndPeriodicBroadcasts) {
    TempDir dir;
    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    // The service tool (node 4): TABLE of 7 bytes, GET_FIELD16 {0, 6, 0} and {0, 10, 0}, command 40.
    // It asks one thing at a time, as the node serves one command at a time and drops one that
    // comes while it still answers the last: sent all at once, on a loaded machine the node at
    // times answered only the first. Under an emulator on a loaded machine one answer can take
    // longer than 100 ms.
    const std::string pause = "pause " + std::to_string(Kelvane::test::stretched(100ms).count()) + "\n";
    const std::string commands = "sys 01 04 01 03 01 00 00 00 00 00 00\n" + pause +
                                 "sys 02 04 01 10 00 06 00 00\n" + pause +
                                 "sys 03 04 01 10 00 0A 00 00\n" + pause + "sys 04 04 01 28\n";
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--bind", "127.0.0.2:" + std::to_string(port), "--nodes", "5", "--media-node",
                            "1", "--send-delay-ms", "3000"},
                           dir.path());
    ASSERT_TRUE(simulator.start(commands));
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));
    InitializeMain();
    // The data-access host binds the loop link; the node's messages are delivered there.
    ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
    ASSERT_TRUE(runNodeFor([] { return GetMainModeIndex() == MAIN_MODE_READY; }, 3s));
    const std::vector<std::string> answers = {
        " 04 00 41 01 04 00 03 02 08 00",  // TABLE of 7 bytes: PAYLOAD, 8
        " 02 00 42 01 04 10 05 10",        // the mode symbol 4101
        " 04 00 43 01 04 00 10 13 0A 00",  // FIELD 10
        " 04 00 44 01 04 00 28 01 00 00",  // COMMAND
    };
    // Under an emulator on a loaded machine the simulator's commands and the node's answers take
    // many times longer.
    const auto answered = Kelvane::test::stretched(10s);
    ASSERT_TRUE(runNodeFor(
        [&] {
            const std::string out = simulator.stdoutText();
            for (const auto& a : answers) {
                if (out.find(a) == std::string::npos) {
                    return false;
                }
            }
            return true;
        },
        answered))
        << simulator.stdoutText() << simulator.stderrText() << "node console:\n" << console.text;
    runNodeFor({}, 3s);
    const std::string out = simulator.stdoutText();
    const auto status16 = simulatorReceiveTimes(out, " 00 01 2F 51 ");
    // The fast repeats after the mode changes of the join come first; then 400 ms apart. The
    // times are taken by another process on a loaded machine, where one late pass stretches one
    // gap and shortens the next: the period is the mean of the last five gaps.
    ASSERT_GE(status16.size(), 8u);
    const size_t last = status16.size() - 1;
    EXPECT_NEAR((status16[last] - status16[last - 5]) / 5, 0.4, 0.08);
    const auto nodeStatus = simulatorReceiveTimes(out, " 10 00 3F 01 00 0A ");
    ASSERT_GE(nodeStatus.size(), 4u);
    // Links 0 and 1 each send one; the pairs come a second apart.
    const size_t pairs = (nodeStatus.size() - 1) / 2;
    EXPECT_NEAR((nodeStatus[2 * pairs] - nodeStatus[0]) / static_cast<double>(pairs), 1.0, 0.1);
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

}  // namespace
