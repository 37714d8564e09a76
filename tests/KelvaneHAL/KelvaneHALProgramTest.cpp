// KelvaneHAL as a program: the broker and KelvaneHAL run as child processes, the simulated carrier
// holds the pty, a recorder watches the bus. Each full run takes about ten seconds (three to let
// the UART settle, five for the first status), so there are only two.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <regex>
#include <vector>

#include "BusRecorder.h"
#include "CarrierSimulator.h"
#include "ChildProcess.h"
#include "CommCommands.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::builtProgram;
using Kelvane::test::CarrierSimulator;
using Kelvane::test::ChildProcess;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::waitUntil;
using Kelvane::test::writeFile;
using namespace std::chrono_literals;

// Each test gets its own system root, with the bus socket inside it, so runs share no files. root
// stands first because busPath is derived from it and because members are destroyed in reverse
// order, which keeps the directory until server is gone. server stays null until startServer() is
// called, and that is how the first test gets a bus path with no broker behind it.
struct HalProgram : ::testing::Test {
    ScopedSystemRoot root;
    std::string busPath = root.file("/bus");
    std::unique_ptr<ChildProcess> server;

    // Has to return void, because the ASSERT macros leave a function with a plain return.
    void startServer() {
        server = std::make_unique<ChildProcess>(builtProgram("KelvaneServer/KelvaneServer"),
                                                std::vector<std::string>{"-f", "-s", busPath}, root.path());
        ASSERT_TRUE(server->start());
        // A started process may not be listening yet, so this polls with short-lived clients until
        // one connects. Each probe is a temporary that goes away at the end of its expression, so
        // no connection is left over from the wait.
        ASSERT_TRUE(waitUntil([&] { return Kelvane::test::RawBusClient(busPath).connected(); }, 5s));
    }
    // Only prepares the child. The caller starts it, which leaves room to set up the recorder, the
    // carrier and the identity file first.
    std::unique_ptr<ChildProcess> hal(std::vector<std::string> args) {
        return std::make_unique<ChildProcess>(builtProgram("KelvaneHAL/KelvaneHAL"), std::move(args), root.path());
    }
    // Both full runs create this after the broker answers and before the HAL starts, so that early
    // messages such as hal_info find a listener.
    std::unique_ptr<BusRecorder> recorder() {
        return std::make_unique<BusRecorder>(
            busPath, std::vector<std::string>{"hal_info", "process_ready", "carrier_info", "hal_status",
                                              "system_health", "power_down_status"});
    }
    // Runs after the test body's locals are destroyed, so the HAL child, the recorder and the
    // carrier are gone before the broker is told to stop.
    void TearDown() override {
        if (server) {
            server->signal(SIGTERM);
            server->waitForExit(5s);
        }
    }
};

TEST_F(HalProgram, OptionsThatEndAtOnceAndAMissingBroker) {
    auto version = hal({"-V"});
    ASSERT_TRUE(version->start());
    ASSERT_TRUE(version->waitForExit(10s));
    EXPECT_EQ(version->exitStatus(), 0);
    // regex_match has to cover the whole output, so an extra line before or after the version
    // would fail here.
    EXPECT_TRUE(std::regex_match(version->stdoutText(), std::regex("Version undefined [0-9a-f]{40} dirty\n")))
        << version->stdoutText();

    auto unknown = hal({"-x"});
    ASSERT_TRUE(unknown->start());
    ASSERT_TRUE(unknown->waitForExit(10s));
    EXPECT_EQ(unknown->exitStatus(), 0);
    // A find result of 0 means the output begins with this text. The unknown option prints the
    // usage and still exits with 0.
    EXPECT_EQ(unknown->stdoutText().find("KelvaneHAL\nVersion: undefined\nChange: xx"), 0u) << unknown->stdoutText();
    EXPECT_NE(unknown->stdoutText().find("-V                = Show version information.\n"), std::string::npos);

    // Neither the broker nor the UART path exists here. The status and message expected below are
    // those of the bus, not of the UART.
    auto lonely = hal({"-f", "-s", busPath, "-u", root.file("/no-uart")});
    ASSERT_TRUE(lonely->start());
    ASSERT_TRUE(lonely->waitForExit(10s));
    // A parent sees only the low eight bits of an exit status, so -107 (ENOTCONN on Linux) arrives
    // as 256 - 107 = 149.
    EXPECT_EQ(lonely->exitStatus(), 256 - 107);
    EXPECT_TRUE(std::regex_search(lonely->stderrText(),
                                  std::regex("\\[ERROR \\(-[0-9]+\\)\\] in [A-Za-z]+\\.cpp@ line [0-9]+: Could not "
                                             "connect to the server at " +
                                             busPath + "\\.\n.+\n")))
        << lonely->stderrText();
}

TEST_F(HalProgram, ServesTheCarrierAndRebootsOnAcceptedAdminAccess) {
    startServer();
    auto bus = recorder();
    CarrierSimulator::Options options;
    // The HAL answers these heartbeats with Acks, which land in received() between the commands
    // and are skipped below.
    options.heartbeatPeriod = 1000ms;
    CarrierSimulator carrier(options);
    ASSERT_TRUE(writeFile(root.file("/identity.config"),
                          R"({"serialNumber":"SN-9","machineType":"T500","hardwareRevisionNumber":1,)"
                          R"("firmwareImageType":2,"revisionNumber":3})"));
    auto program = hal({"-f", "-s", busPath, "-u", carrier.slavePath(), "-i", root.file("/identity.config")});
    ASSERT_TRUE(program->start());

    auto info = bus->next("hal_info", 8s);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(BusRecorder::text(info, "serialNumber"), "SN-9");
    auto ready = bus->next("process_ready", 2s);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(BusRecorder::number(ready, "index"), 512);

    // GetRTC is the last command of the expected exchange, so once it has been counted, received()
    // holds all the commands before it too.
    ASSERT_TRUE(carrier.waitForCount(CommCommands_GetRTC, 1, 5s));
    std::vector<int> exchange;
    // A command the carrier did not answer within the HAL's reply time-out goes again, so on a
    // loaded machine a late reply shows as the same command twice in a row. Each repeat must be a
    // retry the HAL reports on its output (counted once it has exited and its output is whole).
    size_t repeats = 0;
    for (const auto& r : carrier.received()) {
        // Acks answer the carrier's heartbeats; a Nack answers a heartbeat that crossed a
        // transaction on a slow machine (a collision). Neither belongs to the exchange.
        if (r.frame.command == CommCommands_Ack || r.frame.command == CommCommands_Nack) {
            continue;
        }
        // Acks and Nacks have been skipped by now, so one that lands between two sendings of a
        // command does not hide the repeat. Received GetVBat, Ack, GetVBat, GetRTC gives the
        // exchange GetVBat, GetRTC with repeats at 1.
        if (!exchange.empty() && exchange.back() == r.frame.command) {
            ++repeats;
            continue;
        }
        exchange.push_back(r.frame.command);
    }
    EXPECT_EQ(exchange, (std::vector<int>{CommCommands_GetBootloaderVersion, CommCommands_GetCarrierVersion,
                                          CommCommands_BoardRevision, CommCommands_AdminAccess,
                                          CommCommands_GetVBat, CommCommands_GetRTC}));
    auto carrierInfo = bus->next("carrier_info", 2s);  // published on the -s bus
    ASSERT_NE(carrierInfo, nullptr);
    EXPECT_EQ(BusRecorder::text(carrierInfo, "appVersion"), "604121F");

    auto status = bus->next("hal_status", 10s);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::flag(status, "ready"), true);
    auto health = bus->next("system_health", 3s);
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(BusRecorder::number(health, "code"), 0x230);
    EXPECT_EQ(BusRecorder::text(health, "processName"), "HAL");

    // A separate client plays the program that grants admin access, so the request reaches the HAL
    // through the broker.
    Kelvane::test::RawBusClient peer(busPath);
    ASSERT_TRUE(peer.publish("admin_access",
                             R"({"expiryDate":"2025-06-30T23:59:59.000Z","enableShell":true,"enableConsole":false})"));
    auto powerDown = bus->next("power_down_status", 3s);
    ASSERT_NE(powerDown, nullptr);
    EXPECT_EQ(BusRecorder::text(powerDown, "reasonForPowerdown"), "Admin access status has been set");
    EXPECT_NE(readFile(root.file("/Kelvane/system_calls.log")).find("command shutdown -r now &\n"),
              std::string::npos);
    // Nothing signals the HAL in this test: the accepted admin access alone has to make it shut
    // down and exit with 0.
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
    const std::string output = program->stdoutText();
    EXPECT_NE(output.find("HAL is down"), std::string::npos);
    size_t retries = 0;
    // Starting again at at + 1 moves past the match just counted, so each reported retry counts
    // once.
    for (size_t at = output.find(" retry attempts remaining\n"); at != std::string::npos;
         at = output.find(" retry attempts remaining\n", at + 1)) {
        ++retries;
    }
    // An upper bound rather than equality, because a retry can be reported without showing as a
    // repeat, for instance when it came after received() was copied. Two retries and one repeat
    // pass; one retry and two repeats fail.
    EXPECT_LE(repeats, retries) << "a command sent again that was no retry:\n" << output;
}

TEST_F(HalProgram, SilentCarrierAndMissingIdentity) {
    startServer();
    auto bus = recorder();
    CarrierSimulator carrier;
    // Set before the HAL starts, so that even its first command goes unanswered.
    carrier.setSilent(true);
    auto program = hal({"-f", "-s", busPath, "-u", carrier.slavePath(), "-i", root.file("/missing.config")});
    ASSERT_TRUE(program->start());

    auto info = bus->next("hal_info", 8s);
    ASSERT_NE(info, nullptr);
    // hal_info goes out even without an identity file, carrying an empty serial number and
    // revision 0.
    EXPECT_EQ(BusRecorder::text(info, "serialNumber"), "");
    EXPECT_EQ(BusRecorder::number(info, "revisionNumber"), 0);
    EXPECT_NE(program->stderrText().find("ERROR (-22) @ "), std::string::npos);
    EXPECT_NE(program->stderrText().find("-> Could not open the identity file ('" + root.file("/missing.config") +
                                         "')!"),
              std::string::npos);
    EXPECT_NE(program->stdoutText().find("Failed to read the identity from " + root.file("/missing.config")),
              std::string::npos)
        << program->stdoutText();
    EXPECT_EQ(program->stdoutText().find("Got identity"), std::string::npos);

    auto status = bus->next("hal_status", 10s);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::flag(status, "ready"), false);
    // The first check-in falls due about when the first status goes out.
    const std::string logPath = root.file("/Kelvane/log/HAL.log");
    EXPECT_TRUE(waitUntil(
        [&] { return readFile(logPath).find("Did not check in because Tx failed") != std::string::npos; }, 3s));
    // The log must blame sending alone. The wait above has already seen the Tx entry, so the
    // check-in has been tried by now.
    EXPECT_EQ(readFile(logPath).find("Did not check in because Rx failed"), std::string::npos);
    // A refused check-in publishes no system_health, in contrast to the run with an answering
    // carrier.
    EXPECT_EQ(bus->next("system_health", 200ms), nullptr);

    // With no reboot request in this run, SIGTERM is what ends the HAL, and it must still leave in
    // an orderly way with status 0.
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
    EXPECT_NE(program->stdoutText().find("HAL is down"), std::string::npos);
}

}  // namespace
