#pragma once
// A bridge under test with its world: a broker on a temporary socket, the bridge application's
// bus client, an observer on the bus that plays the gateway (it sees what the bridge publishes
// and publishes to it), the device configuration, a recording hub, and on demand the PC link with
// the simulated PC. The test thread plays the bridge's main loop: pump() runs the deferred bus
// handlers until a condition holds.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../ExternalIO/GatewayHarness.h"
#include "../RecordingBridgeActions.h"
#include "EventClient.h"
#include "EventServer.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "LogCapture.h"
#include "PcBodies.h"
#include "PcPeer.h"

namespace Quorvantine::test {

using namespace std::chrono_literals;
using Kelvane::test::BusMessage;

class BridgeFixture : public ::testing::Test {
  protected:
    // Starts the broker and connects the client and the observer of `channels`.
    void startBus(const std::vector<std::string>& channels) {
        ASSERT_EQ(server.Start(world.socket()), 0);
        ASSERT_EQ(client.Connect(world.socket()), 0);
        ASSERT_TRUE(world.observe(channels));
    }

    void TearDown() override {
        if (link) {
            link->End_Listen();
        }
        client.Disconnect();
        server.Stop();
    }

    // Sets configuration fields by name, as the configuration file holds them.
    void configure(std::initializer_list<std::pair<const char*, int>> fields) {
        cJSON* object = cJSON_CreateObject();
        for (const auto& [name, value] : fields) {
            cJSON_AddStringToObject(object, name, std::to_string(value).c_str());
        }
        configuration.ReadFromJSON(object);
        cJSON_Delete(object);
    }

    // Runs the deferred bus handlers, as the main loop does, until `done` or the deadline.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            client.ExecuteDeferredEventHandlers(0);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Pumps until the hub has recorded `call` (one more time than before).
    bool pumpUntilCalled(const std::string& call) {
        const int before = actions.count(call);
        return pump([&] { return actions.count(call) > before; });
    }

    // Shows that nothing was published before `publish`: the next message the observer sees is
    // the one `publish` sends on `channel`.
    void expectNextPublishIs(const std::function<int()>& publish, const std::string& channel) {
        ASSERT_EQ(publish(), 0);
        auto next = world.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->channel, channel);
    }

    // Every one of the lines is in the log.
    void expectLogged(std::initializer_list<const char*> lines) {
        for (const char* line : lines) {
            EXPECT_TRUE(log.contains(line)) << line;
        }
    }

    // The PC link on a free loopback port with the simulated PC connected to it.
    void connectPc() {
        QuorvantineLinkSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.port = 0;
        link = std::make_unique<QuorvantineInterface>(72, settings);
        ASSERT_EQ(link->Start_Listen(), 0);
        QuorvantinePeer::PcPeer::Options options;
        options.port = link->BoundPort();
        pc = std::make_unique<QuorvantinePeer::PcPeer>(options);
        ASSERT_TRUE(pc->connect());
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (link->ConnectedHosts() != 1 && std::chrono::steady_clock::now() < deadline) {
            link->ExecuteQueuedMessageHandlers(0);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(link->ConnectedHosts(), 1);
    }

    // The body of the next frame of `type` the PC receives.
    QuorvantinePeer::Bytes nextPcBody(uint8_t type) {
        auto frame = pc->expect(type, 5s);
        EXPECT_TRUE(frame.has_value()) << "no frame of type " << int(type);
        return frame ? frame->frame.body : QuorvantinePeer::Bytes{};
    }

    Kelvane::test::GatewayHarness world;
    Kelvane::EventServer server;
    Kelvane::EventClient client{"KelvaneQuorvantine"};
    DeviceConfiguration configuration;
    RecordingBridgeActions actions;
    Kelvane::test::LogCapture log;
    std::unique_ptr<QuorvantineInterface> link;
    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

}  // namespace Quorvantine::test
