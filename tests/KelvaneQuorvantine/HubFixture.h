#pragma once
// The hub as the program wires it: the device status's fixture (bus with a recording watcher,
// PC link with the simulated PC, temp root) plus a fresh slot mirror, settings repository,
// current and downloaded part, part tracking, both I/O module bridges on the bus client, the main loop's
// flags, the context over them, the actions, the receivers and the PC handler table installed
// on the link. The process-wide configuration is the one the device status reads; it is reset
// for each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceStatusFixture.h"
#include "KelvaneQuorvantine/BridgeContext.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/QuorvantineHandlerTable.h"
#include "KelvaneQuorvantine/QuorvantineReceivers.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "PcBodies.h"

namespace Quorvantine::test {

class HubFixture : public DeviceStatusFixture {
  protected:
    // A type the PC never sends: its handler marks that everything sent before it was handled.
    static constexpr uint8_t kSentinelType = 0xEE;
    // ADAM (bit 3) and RTA (bit 4) enabled in advancedSettings2.
    static constexpr const char* kBothModules = "24";

    void SetUp() override {
        DeviceStatusFixture::SetUp();
        for (const char* channel :
             {"adam_process_settings", "adam_socket_info", "adam_digital_output_data_write",
              "rta_module_process_settings", "rta_module_outbound_data_write", "sink_status",
              "get_memory_slot_settings_request", "weld_process_library_request",
              "memory_slot_download_summary"}) {
            ASSERT_TRUE(watcher->subscribe(channel).has_value());
        }
        context = std::make_unique<BridgeContext>(BridgeContext{*status, slots, g_DeviceConfiguration,
                                                                repository, current, received, tracking,
                                                                welds, adam, rta, flags, link.get()});
        actions = std::make_unique<QuorvantineActions>(*context);
        receivers = std::make_unique<QuorvantineReceivers>(*actions);
        WireBridgeContext(*context, *actions);
        slots.SetEventClient(&client);
        slots.SetQuorvantineInterface(link.get());
        tracking.SetQuorvantineInterface(link.get());
        adam.SetQuorvantineInterface(link.get());
        rta.SetQuorvantineInterface(link.get());
        adam.SetEventClient(&client);
        rta.SetEventClient(&client);
        configureQuorvantineInterface(*link, *receivers, nullptr);
        link->Install_NewFormat_MessageHandler(kSentinelType,
                                               [this](void*, int, quorvantine_msg*) { ++sentinels; });
        drain();
    }

    // Sends the message from the PC and runs the link's queue until it was handled.
    void deliver(QuorvantinePeer::PcPeer& peer, uint8_t type, const Bytes& body) {
        const int before = sentinels;
        ASSERT_TRUE(peer.sendNew(type, body));
        ASSERT_TRUE(peer.sendNew(kSentinelType, {}));
        ASSERT_TRUE(pump([&] { return sentinels > before; }));
    }
    // As deliver(), returning what was printed meanwhile.
    std::string deliverPrinting(QuorvantinePeer::PcPeer& peer, uint8_t type, const Bytes& body) {
        testing::internal::CaptureStdout();
        deliver(peer, type, body);
        return testing::internal::GetCapturedStdout();
    }
    // What `run` printed.
    static std::string printed(const std::function<void()>& run) {
        testing::internal::CaptureStdout();
        run();
        return testing::internal::GetCapturedStdout();
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    DeviceSlots slots;
    SettingsRepository repository;
    PartSettings current;
    PartSettings received;
    PartTracking tracking;
    WeldProcessing welds;
    ADAMInterface adam;
    // A heartbeat tick that never comes within a test.
    RtaInterface rta{std::chrono::hours(24)};
    MainLoopFlags flags;
    std::unique_ptr<BridgeContext> context;
    std::unique_ptr<QuorvantineActions> actions;
    std::unique_ptr<QuorvantineReceivers> receivers;
    int sentinels = 0;
};

}  // namespace Quorvantine::test
