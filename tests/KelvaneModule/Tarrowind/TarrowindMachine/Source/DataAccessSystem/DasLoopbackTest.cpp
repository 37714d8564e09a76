// The DAS engine on real loopback sockets, driven by UpdateMain, against the simulated machine as
// a program whose node 0 answers data-access commands: a command travels link 1, the loop, the
// router and node 0 and its answer comes back the same way. Then the described node answering
// the configuration, status, storage and information actions.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/Rtc.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainRun.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;
using DasApi::DasData;

// Counts sends, not actions: each repeat of a command adds one.
int gCommandsSent = 0;

// A null frame reports a time-out, not a send. Byte 2 of a frame is the node it goes to, which
// selects the record. Comparing addresses, not contents, keeps out frames that were not built in
// that record's own scratch message.
void countCommands(uint8_t link, const uint8_t* frame, uint16_t) {
    if (frame == nullptr) return;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(link, frame[2]));
    if (record != nullptr && frame == reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame)) {
        gCommandsSent++;
    }
}

// Also true for a record that has no result yet, so it is meant to be called after a request was
// accepted as pending.
bool finished(const DAS_MAIN_SYSTEM_T* record) {
    return record->Result != DAS_RESULT_PENDING && record->Result != DAS_RESULT_PROCESSING;
}

TEST(DasLoopback, CommandsReachThePowerSourceOverTheLoop) {
    TempDir dir;
    ConsoleCapture console;
    // The port is chosen at run time and given to both the link and the simulator, so a fixed port
    // in use elsewhere cannot disturb the test.
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    // Node 0 answers two commands, then nothing.
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--bind", "127.0.0.2:" + std::to_string(port), "--status-ms", "250", "--nodes",
                            "3", "--power-source", "--answers", "2"},
                           dir.path());
    ASSERT_TRUE(simulator.start());
    // The simulator is a separate process. Its start message is awaited so that the module does
    // not send to a socket that is not open yet.
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));
    InitializeMain();
    SetMainSystemDasAutoConnect(1);
    // An open link is not enough: the node count decides which nodes are present, and a non-zero
    // Status1ms shows that status has arrived as well.
    ASSERT_TRUE(runNodeFor(
        [] {
            return DasData::sInstance.ExternalLinkIsOpen(1, 0) && MainNetworkData[1].SystemNodeCount == 3 &&
                   MainNetworkData[1].Status1ms != 0;
        },
        5s));
    DAS_SERIAL_T serial = 0;
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0100, serial));
    // The exchange is driven directly: a host that belongs to no node stays out of it.
    DasData::sInstance.GetSystemNode(1, 0)->GetHost().Clear(kDasLinkSystemIdNone);
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    // ONLINE is answered at once, but the present flag is set by a later update, so it has to be
    // awaited before commands are accepted.
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr), DAS_RESULT_DONE);
    ASSERT_TRUE(runNodeFor([&] { return (record->Flags & DAS_FLAG_PRESENT) != 0; }, 2s));
    // Installed once the node is present, so the count starts with the commands requested below.
    SetMainSystemDasLogFunction(countCommands);

    // GET_GROUP16 of table 0, entry 0 from field 0: the power source's eight values.
    DAS_ACTION_ARG_T group;
    ResetDasActionArgument(&group, DAS_ACT_DATA_MESSAGE);
    // The header is type, source, destination and command. The type is left 0 here; the engine
    // puts its own tag in when it sends.
    group.Data.Message.CommandFrame.Header = DAS_FRAME_HEADER_T{0, MainNetworkData[1].SystemNodeID, 0, 17};
    group.Data.Message.CommandPaySize = 4;
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &group), DAS_RESULT_PENDING);
    ASSERT_TRUE(runNodeFor([&] { return finished(record); }, 3s));
    DAS_ACTION_ARG_T response;
    // Fetching the result also frees the record for the next action. The answer's 16 bytes are
    // eight values of two bytes.
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, &response), DAS_RESULT_DATA);
    EXPECT_EQ(response.Data.Message.ResponsePaySize, 16);
    EXPECT_EQ(response.Data.Message.ResponseFrame.Header.Command, 17);
    EXPECT_EQ(response.Data.Message.ResponseFrame.Header.Source, 0);

    // Set Symbol {7298, 6933}.
    DAS_ACTION_ARG_T single;
    ResetDasActionArgument(&single, DAS_ACT_DATA_SINGLE_ACTION);
    single.Data.Single.ActionID = 5382;
    single.Data.Single.Argument1 = 7298;
    single.Data.Single.Argument2 = 6933;
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_SINGLE, &single), DAS_RESULT_PENDING);
    ASSERT_TRUE(runNodeFor([&] { return finished(record); }, 3s));
    // A single action returns no data, so its result is DONE and no response argument is needed.
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), DAS_RESULT_DONE);
    // One send for the group and one for the action: neither was repeated, and the action needed
    // no access command around it.
    EXPECT_EQ(gCommandsSent, 2);
    // The arguments travel low byte first: 7298 is 0x1C82, sent as 82 1C, and 6933 is 0x1B15, sent
    // as 15 1B.
    EXPECT_NE(simulator.stdoutText().find(" 82 1C 15 1B 00 00"), std::string::npos) << simulator.stdoutText();

    // Silent now: six sends, then the time-out.
    gCommandsSent = 0;
    // The two answers allowed by the simulator's option are used up, so the same command that
    // worked above now gets none. The counter was set back to 0 to count this action alone.
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &group), DAS_RESULT_PENDING);
    ASSERT_TRUE(runNodeFor([&] { return finished(record); }, 4s));
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(gCommandsSent, 6);
    SetMainSystemDasLogFunction(nullptr);
    // The log function is removed first, so shutting down cannot call it. Clearing the link
    // setting ends the loopback arrangement for tests that follow.
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

// The simulator as a program with its described node 0, joined and online; null when it failed.
DAS_MAIN_SYSTEM_T* joinSimulator(ChildProcess& simulator, uint16_t port) {
    // The link setting has to be in place before InitializeMain, and the simulator must be
    // listening before the module begins to send.
    useLoopbackLink(port);
    if (!simulator.start() || !simulator.waitForOutput("machine simulator on", 10s)) return nullptr;
    InitializeMain();
    SetMainSystemDasAutoConnect(1);
    if (!runNodeFor(
            [] {
                return DasData::sInstance.ExternalLinkIsOpen(1, 0) && MainNetworkData[1].SystemNodeCount == 3 &&
                       MainNetworkData[1].Status1ms != 0;
            },
            5s)) {
        return nullptr;
    }
    DAS_SERIAL_T serial = 0;
    if (!DasData::sInstance.OpenSystemNode(0x0100, serial)) return nullptr;
    // The actions are run on the engine directly: a host that belongs to no node stays out of it.
    DasData::sInstance.GetSystemNode(1, 0)->GetHost().Clear(kDasLinkSystemIdNone);
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(0x0100);
    // The result is not looked at, because a refused request shows up below as a node that does
    // not become present.
    RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr);
    // The record belongs to the engine and is valid only while the module runs, so the caller must
    // not use it after ShutdownMain.
    return runNodeFor([&] { return (record->Flags & DAS_FLAG_PRESENT) != 0; }, 2s) ? record : nullptr;
}

std::vector<uint8_t> gClockCommands;

// Keeps commands 26 and 32 sent to node 0, in the order they go out. The null check comes first
// because time-outs are reported without a frame.
void recordClockCommands(uint8_t, const uint8_t* frame, uint16_t) {
    if (frame != nullptr && (frame[3] == 26 || frame[3] == 32) && frame[2] == 0) gClockCommands.push_back(frame[3]);
}

// Runs one action from request to fetched result. It returns 0 when the request is not accepted or
// does not finish in 5 seconds. The final fetch releases the record, so calls can follow one
// another directly, but after a time limit the action is still held.
DAS_RESULT_T runAction(DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T action, DAS_ACTION_ARG_T* argument,
                       DAS_ACTION_ARG_T* response = nullptr) {
    if (RequestMainSystemDasAction(record, action, argument) != DAS_RESULT_PENDING) return 0;
    if (!runNodeFor([&] { return finished(record); }, 5s)) return 0;
    return RequestMainSystemDasAction(record, DAS_ACTION_RESULT, response);
}

TEST(DasLoopback, TheDescribedNodeIsConfiguredReadAndWritten) {
    TempDir dir;
    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--bind", "127.0.0.2:" + std::to_string(port), "--status-ms", "250", "--nodes", "3",
                            "--das-node", "--clock-offset-min", "-30"},
                           dir.path());
    DAS_MAIN_SYSTEM_T* record = joinSimulator(simulator, port);
    // The helper reports a failed start as null, and the test has to stop here because the lines
    // below use the record.
    ASSERT_NE(record, nullptr);
    GetRealTime(true);
    ASSERT_GE(RtcData.RealTime.CountMinutes, 11570879u) << "the system clock is before 2022";

    // The configuration is loaded first; the field count checked next is read from what this
    // action stored.
    EXPECT_EQ(runAction(record, DAS_ACTION_CONFIG, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(GetDasConfigTableFieldCount(0x0100, 0), 4);

    // The list is global and is emptied before the function is installed, and the function is
    // removed straight after the action, so the list holds the STATUS commands alone.
    gClockCommands.clear();
    SetMainSystemDasLogFunction(recordClockCommands);
    EXPECT_EQ(runAction(record, DAS_ACTION_STATUS, nullptr), DAS_RESULT_DONE);
    SetMainSystemDasLogFunction(nullptr);
    // The simulator's clock was started with an offset of -30 minutes. Comparing whole vectors
    // checks the order too: 32, then 26, then 32 again.
    EXPECT_EQ(gClockCommands, (std::vector<uint8_t>{32, 26, 32}));
    EXPECT_TRUE(DasInformationIsLoaded(0x0100));

    DAS_ACTION_ARG_T read, data;
    ResetDasActionArgument(&read, DAS_ACT_DATA_STORAGE_DATA);
    read.Data.Storage.Count = 1000;
    EXPECT_EQ(runAction(record, DAS_ACTION_STORAGE_READ, &read, &data), DAS_RESULT_DATA);
    // This must stop the test on a mismatch, because the loop reads 1000 bytes of the buffer.
    ASSERT_EQ(data.Data.Storage.Count, 1000u);
    // The expected pattern wraps at 256: byte 0 is 3, byte 36 is 255 and byte 37 is 262 - 256 = 6.
    // A shifted or repeated block therefore shows up at its first wrong byte.
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(data.Data.Storage.Buffer[i], static_cast<uint8_t>(i * 7 + 3)) << i;

    DAS_ACTION_ARG_T information;
    ResetDasActionArgument(&information, DAS_ACT_DATA_INFORMATION);
    information.Data.Information.Symbol = 1549;
    // The text is passed by length; memcpy writes no terminating zero.
    information.Data.Information.TextSize = 3;
    std::memcpy(information.Data.Information.Text, "XYZ", 3);
    // Run after STATUS has loaded the node's information, since the engine refuses to set
    // information the node does not have.
    EXPECT_EQ(runAction(record, DAS_ACTION_SET_INFORMATION, &information), DAS_RESULT_DONE);
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

}  // namespace
