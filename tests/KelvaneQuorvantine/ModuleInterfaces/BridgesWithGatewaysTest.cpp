// Both bridges on the bridge application's one bus client, with the real gateway programs:
// AdamGateway polling a Modbus/TCP server peer and EipGateway serving the RTA module peer.

#include <gtest/gtest.h>
#include <signal.h>

#include "BridgeFixture.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "LoopbackPorts.h"
#include "ModbusServerPeer.h"
#include "RtaModulePeer.h"
#include "SystemPaths.h"

namespace {

using namespace Quorvantine::test;
using Kelvane::test::ChildProcess;
using Kelvane::test::ModbusServerPeer;
using Kelvane::test::RtaModulePeer;

class BridgesWithGatewaysTest : public BridgeFixture {
  protected:
    void SetUp() override {
        rtaPort = Kelvane::test::freePort();
        ASSERT_TRUE(modbus.listening());
        ASSERT_EQ(Kelvane::makeDirectories(world.file("/run/media/mmcblk1p1/ExternalIO")), 0);
        ASSERT_TRUE(Kelvane::test::writeFile(
            world.file("/run/media/mmcblk1p1/ExternalIO/ADAMSettings.json"),
            R"({"ipAddress": "127.0.0.1", "modbusPort": ")" + std::to_string(modbus.port()) + R"("})"));
        ASSERT_TRUE(Kelvane::test::writeFile(world.file("/run/media/mmcblk1p1/ExternalIO/RTASettings.json"),
                                             R"({"port": ")" + std::to_string(rtaPort) + R"("})"));
        startBus({"process_ready"});
        adamGateway =
            world.program("AdamGateway", {"-f", "-s", world.socket()},
                          {{"KELVANE_ADAM_RECONNECT_MS", "300"}, {"KELVANE_ADAM_SOCKET_TIMEOUT_MS", "400"}});
        eipGateway = world.program("EipGateway", {"-f", "-s", world.socket()},
                                   {{"KELVANE_EIP_SERVER_RETRY_MS", "200"}});
        for (auto* gateway : {adamGateway.get(), eipGateway.get()}) {
            ASSERT_TRUE(gateway->start());
            ASSERT_TRUE(world.nextOn("process_ready")) << gateway->stdoutText();
        }

        configure({{"advancedSettings2", 0x18}, {"ptPartStartSelect", 1}});
        for (ModuleInterface* bridge :
             {static_cast<ModuleInterface*>(&adam), static_cast<ModuleInterface*>(&rta)}) {
            bridge->SetDeviceConfiguration(&configuration);
            bridge->SetBridgeActions(&actions);
        }
        // As the bridge application wires them: the ADAM bridge first.
        adam.SetEventClient(&client);
        rta.SetEventClient(&client);
        ASSERT_EQ(adam.WriteIsEnabledToADAMModule(true), 0);
        ASSERT_EQ(rta.WriteIsEnabledToRTAModule(true), 0);
        ASSERT_TRUE(pump([&] { return adam.GetProcessEnabled() && rta.GetProcessEnabled(); }));
    }

    void TearDown() override {
        for (auto* gateway : {adamGateway.get(), eipGateway.get()}) {
            if (gateway && gateway->running()) {
                gateway->signal(SIGTERM);
                EXPECT_TRUE(gateway->waitForExit(10s));
                EXPECT_EQ(gateway->exitStatus(), 0) << gateway->stdoutText();
            }
        }
        BridgeFixture::TearDown();
    }

    ModbusServerPeer modbus;
    uint16_t rtaPort = 0;
    std::unique_ptr<ChildProcess> adamGateway;
    std::unique_ptr<ChildProcess> eipGateway;
    ADAMInterface adam;
    RtaInterface rta{std::chrono::hours(1)};
};

TEST_F(BridgesWithGatewaysTest, TheModulesInputsAndOutputsReachTheBridges) {
    // The ADAM module's part clamp input starts one part.
    ASSERT_TRUE(pump([&] { return adam.GetState().status == ADAMDataStatus::NO_ERROR; }));
    modbus.setDiscreteInput(11, true);
    ASSERT_TRUE(pumpUntilCalled("ActionPartClampOn()"));
    pump([] { return false; }, 300ms);  // later polls of the same input start nothing more
    EXPECT_EQ(actions.count("ActionPartClampOn()"), 1);

    // A weld start written by the bridge reaches the RTA module's line with the welding bit.
    RtaModulePeer module;
    ASSERT_TRUE(module.connect(rtaPort, 5s));
    ASSERT_TRUE(pump([&] { return rta.GetState().status == RTADataStatus::NO_ERROR; }));
    ASSERT_EQ(rta.WriteWeldStartToRTAModule(), 0);
    std::optional<std::string> line;
    for (int i = 0; i < 10; ++i) {
        line = module.readLine(5s);
        ASSERT_TRUE(line);
        const auto numbers = RtaModulePeer::answerNumbers(*line);
        ASSERT_EQ(numbers.size(), 28u);
        if (numbers[0] & 0x01) break;
    }
    EXPECT_EQ(RtaModulePeer::answerNumbers(*line)[0] & 0x01, 1);

    // One client keeps one handler per channel: the RTA bridge's "sink_status" is in force.
    actions.clear();
    ASSERT_TRUE(world.publish("sink_status", R"({"sinkName":"quorvantine","connected":true})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestRTAStatus()"));
    EXPECT_EQ(actions.count("ActionRequestADAMStatus()"), 0);
    EXPECT_TRUE(rta.GetQuorvantineConnectionStatus());
}

}  // namespace
