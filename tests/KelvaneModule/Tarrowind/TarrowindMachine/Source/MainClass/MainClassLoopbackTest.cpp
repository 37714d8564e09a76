// The node on real loopback sockets, driven by UpdateMain, against the simulated machine as a
// program: the identity file fetched from the media node end to end, a button event sent to the
// user-interface node and answered, and that node's display-text request answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Hardware/ENetLinkSetting.h"
#include "MainClass/MainClassFile.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainRun.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;

size_t occurrences(const std::string& text, const std::string& pattern) {
    size_t count = 0;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) {
        count++;
    }
    return count;
}

TEST(MainClassLoopback, IdentityFileButtonEventAndDisplayText) {
    TempDir dir;
    std::vector<uint8_t> identity(1300);
    for (size_t i = 0; i < identity.size(); i++) {
        identity[i] = static_cast<uint8_t>(i * 13);
    }
    std::FILE* file = std::fopen(dir.file("operator_id.cfg").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(identity.data(), 1, identity.size(), file);
    std::fclose(file);

    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    ChildProcess simulator(
        builtProgram("tests/peers/MachineSimulator/machine_simulator"),
        {"--bind", "127.0.0.2:" + std::to_string(port), "--nodes", "6", "--media-file",
         "operator_id.cfg=" + dir.file("operator_id.cfg"), "--ui", "3:32", "--send-delay-ms", "4000"},
        dir.path());
    // After the delay, the user-interface node asks for the display text (format 6979).
    ASSERT_TRUE(simulator.start("ui 29 00 01 43 1B 14 02\n"));
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));
    InitializeMain();
    ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
    std::vector<uint8_t> buffer(16384);
    uint32_t size = 0;
    SetMainDataClassFileApi("operator_id.cfg", buffer.data(), &size, 16384);

    ASSERT_TRUE(runNodeFor([] { return GetMainModeIndex() == MAIN_MODE_READY; }, 3s));
    ASSERT_TRUE(runNodeFor([&] { return size == identity.size(); }, 8s)) << simulator.stdoutText();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1300), identity);

    ASSERT_TRUE(runNodeFor([] { return GetMainBasicDisplayClientAddress() == 3; }, 2s));
    ASSERT_EQ(QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0), 1);
    ASSERT_TRUE(runNodeFor([] { return !MainBasicInterfaceEventIsQueued(); }, 1s));
    // The event reached node 3, and its answer was taken: sent once, or twice where the answer
    // came after the resend was due (seen on loaded cores); a node that missed the answer would
    // send it every time it may.
    const size_t sent = occurrences(simulator.stdoutText(), " 01 03 24 00 07 05 16 80 1C");
    EXPECT_GE(sent, 1u) << simulator.stdoutText();
    EXPECT_LE(sent, 2u) << simulator.stdoutText();

    // The display-text request is answered: {Node 255, the interface counter, 6979}, no text.
    ASSERT_TRUE(runNodeFor(
        [&] { return simulator.stdoutText().find(" 01 03 1D FF 01 43 1B") != std::string::npos; }, 5s))
        << simulator.stdoutText();

    SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0);
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

}  // namespace

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

// The PC application's monitor names its file while the operator file is still on its way: the
// second name must not be lost behind the first fetch.
TEST(MainClassLoopback, AFileNamedWhileAFetchRunsIsFetchedAfterIt) {
    TempDir dir;
    std::vector<uint8_t> first(1300), second(700);
    for (size_t i = 0; i < first.size(); i++) first[i] = static_cast<uint8_t>(i * 13);
    for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<uint8_t>(i * 7 + 1);
    writeFile(dir.file("operator_id.cfg"), first);
    writeFile(dir.file("quorvantine_id.cfg"), second);

    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--bind", "127.0.0.2:" + std::to_string(port), "--nodes", "6", "--media-file",
                            "operator_id.cfg=" + dir.file("operator_id.cfg"), "--media-file",
                            "quorvantine_id.cfg=" + dir.file("quorvantine_id.cfg")},
                           dir.path());
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));
    InitializeMain();
    ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
    std::vector<uint8_t> buffer(16384);
    uint32_t size = 0;
    SetMainDataClassFileApi("operator_id.cfg", buffer.data(), &size, 16384);

    ASSERT_TRUE(runNodeFor([] { return MainDataClassFileData.State == MD_FILE_STATE_API_FILE_WAIT; }, 8s))
        << simulator.stdoutText();
    SetMainDataClassFileApi("quorvantine_id.cfg", buffer.data(), &size, 16384);
    EXPECT_TRUE(runNodeFor(
        [&] {
            return size == second.size() &&
                   std::equal(second.begin(), second.end(), buffer.begin());
        },
        8s))
        << "size " << size;

    SetMainDataClassFileApi(nullptr, nullptr, nullptr, 0);
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}
