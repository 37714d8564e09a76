// The program's machine port on the real facade against the simulated machine as a program: the
// flags reach the machine and a foreign control word is corrected, the weld library lists the
// machine's programs, and the update-screen handshake sees the machine enter service mode.
// One case: the facade's runtime and its link setting belong to the process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "ChildProcess.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/Tarrowind/TarrowindFlags.h"
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"
#include "KelvaneModule/Tarrowind/TarrowindUpdateScreen.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldLibrary.h"
#include "LoopbackPorts.h"
#include "RecordingPublisher.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using KelvaneApi::KelvaneMachineCommon;

TEST(TarrowindMachinePort, TheRealFacadeDrivesTheSimulatedMachine) {
    Kelvane::test::TempDir dir;
    const uint16_t port = Kelvane::test::freeUdpPortOn127002();
    const std::string link =
        "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=02:00:00:00:00:0B";
    ::setenv("KELVANE_MACHINE_LINK", link.c_str(), 1);
    // The control node's burst carries a foreign control word (configured only).
    Kelvane::test::ChildProcess simulator(
        Kelvane::test::builtProgram("tests/peers/MachineSimulator/machine_simulator"),
        {"--bind", "127.0.0.2:" + std::to_string(port), "--welding-power-source", "--nodes", "3",
         "--control-word", "0x0001"},
        dir.path());
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));

    KelvaneApi::TarrowindMachinePort machine;
    machine.SetStatusInterval(100000);
    KelvaneTest::RecordingPublisher bus;
    KelvaneApi::TarrowindFlags flags(&machine, &bus);
    KelvaneApi::TarrowindUpdateScreen updateScreen;
    bool wasConnected = false;
    // KelvaneModule's loop pass, with its settings on each new connection.
    auto pass = [&] {
        machine.Update(true);
        for (int i = 0; i < 24 && machine.IsProcessing(false); ++i) machine.Update(false);
        const bool connected = machine.IsConnected();
        if (connected && !wasConnected) {
            machine.SetActiveSleep1us(100);
            machine.SetIdleSleep1us(1000);
            machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 0);
            machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive, 1);
            machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 0);
            machine.SetRequestedMachineMode(KelvaneMachineCommon::eMachineModeNormal);
        }
        wasConnected = connected;
    };
    auto runUntil = [&](std::chrono::milliseconds timeout, const std::function<bool()>& until) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pass();
            if (until()) return true;
        }
        return false;
    };
    KelvaneApi::KelvaneMachineStatus status;
    ASSERT_TRUE(runUntil(8s, [&] { return machine.GetStatus(status); }));

    // PC mode: the machine records the module's words.
    auto machineRecords = [&](const std::string& line) {
        return runUntil(8s, [&] { return simulator.stdoutText().find(line) != std::string::npos; });
    };
    // The flags print what they publish; kept off the test's output.
    auto updateFlags = [&] {
        testing::internal::CaptureStdout();
        const bool written = flags.Update(true, false);
        testing::internal::GetCapturedStdout();
        return written;
    };
    ASSERT_TRUE(updateFlags());
    EXPECT_TRUE(machineRecords("module word 1123 = 0x0003")) << simulator.stdoutText();
    EXPECT_TRUE(machineRecords("module word 1093 = ")) << "the PC indicator word";
    // The memory locked.
    flags.SetSystemLockMemory(true);
    ASSERT_TRUE(updateFlags());
    EXPECT_TRUE(machineRecords("module word 1123 = 0x2003")) << simulator.stdoutText();
    ASSERT_EQ(bus.on("system_lock_memory_reply").size(), 1u);

    // The machine holds another word: the read-back finds it and writes the module's again.
    const auto written = Clock::now();
    const bool corrected = runUntil(6s, [&] {
        updateFlags();
        return bus.on("system_lock_memory_reply").size() == 2;
    });
    EXPECT_TRUE(corrected) << "actual word 0x" << std::hex
                           << machine.GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, true);
    EXPECT_LT(Clock::now() - written, 4500ms);

    // The weld library lists the machine's programs.
    KelvaneApi::KelvaneMachineProgramList programs;
    ASSERT_TRUE(runUntil(5s, [&] { return machine.GetProgramList(programs); }));
    TarrowindWeldLibrary library;
    testing::internal::CaptureStdout();
    const bool populated = library.PopulateWeldLibrary(&machine);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(populated);
    EXPECT_EQ(library.GetProgramListSize(&machine), programs.mValidProgramCount);
    EXPECT_EQ(programs.mValidProgramCount, 10u);

    // The update screen: the machine goes into service mode and the bus hears {Code 1} once.
    updateScreen.RequestServiceMode(true);
    testing::internal::CaptureStdout();
    const bool answered = runUntil(10s, [&] {
        updateScreen.Update(&machine, &bus);
        return !bus.on("can_kelvane_update_reply").empty();
    });
    runUntil(300ms, [&] {
        updateScreen.Update(&machine, &bus);
        return false;
    });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    EXPECT_EQ(machine.GetActiveSystemMode(), 4104);
    const auto replies = bus.on("can_kelvane_update_reply");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].as<Kelvane::CanKelvaneUpdateCode>().get_Code(), 1);
    EXPECT_TRUE(updateScreen.IsKelvaneUpdating());
}

}  // namespace
