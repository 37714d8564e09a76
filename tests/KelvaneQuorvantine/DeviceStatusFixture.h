/*
 * Runs a DeviceStatus between a real bus and a loopback PC link, and lets a test read back what it
 * sent to each. Bus messages go from client through server to watcher, and drain() collects them;
 * frames for the PC go over link to the peer that connectPc() returns, and pcBodies() collects
 * those. Both readers send a marker last and read until it shows up, so neither depends on a fixed
 * delay. The configuration, slot mirror, verbosity and connection flag belong to the whole
 * process, so SetUp gives them known values before status is made.
 */
#pragma once
// A device status wired as the bridge wires it: a bus (KelvaneServer on a temp socket) whose
// publications a raw subscriber records, a PC link with the simulated PC on loopback, a fake part
// tracking, and the process-wide configuration and slot mirror reset for each test. The system
// root is a temp dir, so the settings file is the test's own.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Json/JsonTree.h"
#include "EventClient.h"
#include "EventServer.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/AlarmResetActions.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/PartTrackingView.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"
#include "LinkFixture.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace Quorvantine::test {

// Answers from plain fields, so a test can change an answer at any time by assigning the field.
// The weld pointer is not owned: the object behind it must live as long as the status may ask for
// it.
class FakePartTracking : public PartTrackingView {
  public:
    bool partInProgress = false;
    bool partMemoryControl = false;
    bool weldMemoryControl = false;
    WeldSettings* weld = nullptr;
    std::string label;

    bool IsPartInProgress() const override { return partInProgress; }
    bool IsCurrentPartMemoryMgmtEnabled() const override { return partMemoryControl; }
    bool IsMemoryManagementEnabledForCurrentWeld() override { return weldMemoryControl; }
    WeldSettings* GetWeldSettingsForTheCurrentWeld() override { return weld; }
    std::string GetPartLabelOverride() const override { return label; }
};

// The payload is shared because on() copies publications into a second list. It is null when the
// packet had none, and flag(), number() and textOf() then behave as for a missing key.
struct Publication {
    std::string channel;
    std::shared_ptr<cJSON> payload;
};

using TorchRequest = std::pair<bool, bool>;  // DisableLeft, DisableRight

class DeviceStatusFixture : public LinkFixture {
  protected:
    static constexpr const char* kMarker = "test_marker";

    // The order matters: the server must listen before the two clients connect, and the watcher
    // must have subscribed before status exists, or early publications would be missed.
    void SetUp() override {
        LinkFixture::SetUp();
        ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/Kelvane")), 0);
        mVerbosity = KelvaneErrorLog::gVerbosity;
        KelvaneErrorLog::gVerbosity = -1;
        g_DeviceConfiguration = DeviceConfiguration();
        g_DeviceSlots.SetLastActiveSlotNumber(0, false);
        Globals::isQuorvantineConnected = false;
        ASSERT_EQ(server.Start(socket), 0);
        ASSERT_EQ(client.Connect(socket), 0);
        watcher = std::make_unique<Kelvane::test::RawBusClient>(socket);
        ASSERT_TRUE(watcher->connected());
        // Only the channels in this list reach drain(), so a test on another channel has to add it
        // here. kMarker must stay, because drain() waits for it.
        for (const char* channel :
             {"torch_disable_request", "uimenu_status", "quorvantine_led_flags", "system_lock_memory_request",
              "set_memory_slot_settings_global_request", "ltd_torch_configuration", kMarker}) {
            ASSERT_TRUE(watcher->subscribe(channel).has_value());
        }
        status = makeStatus();
    }
    void TearDown() override {
        Globals::isQuorvantineConnected = false;
        KelvaneErrorLog::gVerbosity = mVerbosity;
        client.Disconnect();
        server.Stop();
        LinkFixture::TearDown();
    }

    // A device status as the process sets it up: bus client, PC link, part tracking.
    std::unique_ptr<DeviceStatus> makeStatus() {
        // The three pointers are borrowed, so client, link and partTracking must outlive the
        // result. Calling this a second time plays a restarted process that uses the same bus
        // client and link.
        auto made = std::make_unique<DeviceStatus>();
        made->SetEventClient(&client);
        made->SetQuorvantineInterface(link.get());
        made->SetPartTrackingView(&partTracking);
        return made;
    }

    // Sets configuration fields by their file keys, e.g. {{"advancedSettings", "1"}}.
    static void configure(const std::map<std::string, std::string>& fields) {
        // Each value goes in as a JSON string, numbers too. If the object is refused the test
        // fails, but the ASSERT leaves only this function and the test body runs on.
        JsonTree object(cJSON_CreateObject());
        for (const auto& [key, value] : fields) {
            cJSON_AddStringToObject(object.get(), key.c_str(), value.c_str());
        }
        ASSERT_TRUE(g_DeviceConfiguration.ReadFromJSON(object.get()));
    }

    // Everything published on the watched channels since the last call: a marker published
    // after them by the same client arrives after them.
    std::vector<Publication> drain() {
        // Only the channel of this message counts; the lock state is just something to publish.
        client.Publish(kMarker, Kelvane::SystemLockMemoryState());
        std::vector<Publication> out;
        for (int packets = 0; packets < 1000; ++packets) {
            auto text = watcher->receive();
            if (!text) {
                ADD_FAILURE() << "the marker did not come";
                break;
            }
            JsonTree packet(cJSON_Parse(text->c_str()));
            const cJSON* header = cJSON_GetObjectItem(packet.get(), "header");
            // A packet without a string header is passed over, though it still counts towards the
            // limit of 1000.
            if (!cJSON_IsString(header)) {
                continue;
            }
            const std::string channel = header->valuestring;
            if (channel == kMarker) {
                break;
            }
            // The payload is taken out of packet because that tree ends with this pass of the
            // loop, while the publication lives on.
            out.push_back({channel, std::shared_ptr<cJSON>(
                                        cJSON_DetachItemFromObject(packet.get(), "payload"), cJSON_Delete)});
        }
        return out;
    }
    // Keeps the order of arrival. To check several channels, call drain() once and filter its
    // result several times, since a second drain() finds only what came later.
    static std::vector<Publication> on(const std::vector<Publication>& all, const std::string& channel) {
        std::vector<Publication> out;
        for (const auto& publication : all) {
            if (publication.channel == channel) {
                out.push_back(publication);
            }
        }
        return out;
    }
    // Drains the bus, so whatever arrived on the other channels is lost. A pair {true, false} asks
    // to disable the left torch only.
    std::vector<TorchRequest> torchRequests() {
        std::vector<TorchRequest> out;
        for (const auto& request : on(drain(), "torch_disable_request")) {
            out.emplace_back(flag(request.payload, "DisableLeft"), flag(request.payload, "DisableRight"));
        }
        return out;
    }
    // A missing key or a value that is not a boolean also reads as false, so false does not prove
    // that the key was sent.
    static bool flag(const std::shared_ptr<cJSON>& payload, const char* key) {
        return cJSON_IsTrue(cJSON_GetObjectItem(payload.get(), key));
    }
    // -999 stands for a missing or non-numeric value. Fractions are cut off, so 2.9 gives 2.
    static long number(const std::shared_ptr<cJSON>& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItem(payload.get(), key);
        return cJSON_IsNumber(item) ? static_cast<long>(item->valuedouble) : -999;
    }
    static std::string textOf(const std::shared_ptr<cJSON>& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItem(payload.get(), key);
        return cJSON_IsString(item) ? item->valuestring : "<none>";
    }

    // The simulated PC, connected, with the bridge's connection flag set.
    std::unique_ptr<QuorvantinePeer::PcPeer> connectPc() {
        auto peer = connectPeer();
        Globals::isQuorvantineConnected = true;
        return peer;
    }
    // The bodies of `type` the PC has received; a debug text sent last arrives after them all.
    std::vector<Bytes> pcBodies(QuorvantinePeer::PcPeer& peer, uint8_t type) {
        // The rising number keeps the marker of an earlier call, which is still among the frames,
        // from ending the wait too soon.
        const std::string marker = "marker " + std::to_string(++mPcMarkers);
        EXPECT_TRUE(status->SendDebugMessage(marker));
        EXPECT_TRUE(pump([&] {
            for (const auto& frame : peer.frames()) {
                const Bytes& body = frame.frame.body;
                if (frame.frame.type == 0x06 &&
                    std::string(body.begin(), body.end()).find(marker) != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        // The peer's frames are not cleared here, so the result covers the whole connection: after
        // a second report it holds two bodies, not one. For type 0x06 it includes the markers too.
        std::vector<Bytes> out;
        for (const auto& frame : peer.frames()) {
            if (frame.frame.type == type) {
                out.push_back(frame.frame.body);
            }
        }
        return out;
    }

    // Members are built from here downwards and destroyed in reverse. So socket can use dir, and
    // status goes before the client and the part tracking it points to.
    Kelvane::test::ScopedSystemRoot root;
    Kelvane::test::LogCapture log;
    Kelvane::test::TempDir dir;
    std::string socket = dir.file("bus.unix");
    Kelvane::EventServer server;
    Kelvane::EventClient client{"KelvaneQuorvantine"};
    std::unique_ptr<Kelvane::test::RawBusClient> watcher;
    FakePartTracking partTracking;
    std::unique_ptr<DeviceStatus> status;
    int mVerbosity = 0;
    int mPcMarkers = 0;
};

}  // namespace Quorvantine::test
