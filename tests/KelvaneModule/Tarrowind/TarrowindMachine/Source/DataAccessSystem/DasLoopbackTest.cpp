// The DAS engine on real loopback sockets, driven by UpdateMain, against the simulated machine as
// a program whose node 0 answers data-access commands: a command travels link 1, the loop, the
// router and node 0 and its answer comes back the same way.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Hardware/ENetLinkSetting.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainRun.h"
#include "NodeTestRig.h"
#include "TempDir.h"

namespace {

using namespace Kelvane::test;
using namespace std::chrono_literals;
using DasApi::DasData;

int gCommandsSent = 0;

void countCommands(uint8_t link, const uint8_t* frame, uint16_t) {
    if (frame == nullptr) return;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(link, frame[2]));
    if (record != nullptr && frame == reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame)) {
        gCommandsSent++;
    }
}

bool finished(const DAS_MAIN_SYSTEM_T* record) {
    return record->Result != DAS_RESULT_PENDING && record->Result != DAS_RESULT_PROCESSING;
}

TEST(DasLoopback, CommandsReachThePowerSourceOverTheLoop) {
    TempDir dir;
    ConsoleCapture console;
    const uint16_t port = freeUdpPort();
    useLoopbackLink(port);
    // Node 0 answers two commands, then nothing.
    ChildProcess simulator(builtProgram("tests/peers/MachineSimulator/machine_simulator"),
                           {"--bind", "127.0.0.2:" + std::to_string(port), "--status-ms", "250", "--nodes",
                            "3", "--power-source", "--answers", "2"},
                           dir.path());
    ASSERT_TRUE(simulator.start());
    ASSERT_TRUE(simulator.waitForOutput("machine simulator on", 10s));
    InitializeMain();
    SetMainSystemDasAutoConnect(1);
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
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr), DAS_RESULT_DONE);
    ASSERT_TRUE(runNodeFor([&] { return (record->Flags & DAS_FLAG_PRESENT) != 0; }, 2s));
    SetMainSystemDasLogFunction(countCommands);

    // GET_GROUP16 of table 0, entry 0 from field 0: the power source's eight values.
    DAS_ACTION_ARG_T group;
    ResetDasActionArgument(&group, DAS_ACT_DATA_MESSAGE);
    group.Data.Message.CommandFrame.Header = DAS_FRAME_HEADER_T{0, MainNetworkData[1].SystemNodeID, 0, 17};
    group.Data.Message.CommandPaySize = 4;
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &group), DAS_RESULT_PENDING);
    ASSERT_TRUE(runNodeFor([&] { return finished(record); }, 3s));
    DAS_ACTION_ARG_T response;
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
    EXPECT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr), DAS_RESULT_DONE);
    EXPECT_EQ(gCommandsSent, 2);
    EXPECT_NE(simulator.stdoutText().find(" 82 1C 15 1B 00 00"), std::string::npos) << simulator.stdoutText();

    // Silent now: six sends, then the time-out.
    gCommandsSent = 0;
    ASSERT_EQ(RequestMainSystemDasAction(record, DAS_ACTION_COMMAND, &group), DAS_RESULT_PENDING);
    ASSERT_TRUE(runNodeFor([&] { return finished(record); }, 4s));
    EXPECT_EQ(record->Result, DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(gCommandsSent, 6);
    SetMainSystemDasLogFunction(nullptr);
    ShutdownMain();
    SetENetLinkSetting(nullptr);
}

}  // namespace
