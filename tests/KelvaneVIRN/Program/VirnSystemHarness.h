#pragma once
// KelvaneVIRN as it runs on the device, for tests: a broker (KelvaneServer as a child) on a
// socket in a fresh system root, the cloud stand-in on loopback, a fake hardware abstraction
// service on the bus (answers "req_hal_info", "req_delayed_device_settings" and
// "req_device_capabilities", and publishes "hal_status" {true} every second while asked to), a
// watcher that records what is published, and the service itself as a child.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "CloudPeer.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "../JsonMember.h"
#include "../SeenPayloads.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace KelvaneVIRN::test {

using namespace std::chrono_literals;
using Kelvane::test::ChildProcess;
using Kelvane::test::CloudPeer;
using Kelvane::test::CloudReply;
using Kelvane::test::CloudRequest;
using Kelvane::test::waitUntil;

class VirnSystemHarness : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("Kelvane/log")), 0);
        ASSERT_TRUE(mPeer.start());
        mBroker = child("KelvaneServer/KelvaneServer", {"-f", "-s", socket()});
        ASSERT_TRUE(mBroker->start());
        ASSERT_TRUE(waitUntil([&] { return mWatcher.Connect(socket()) == 0; }, 5s));
    }

    void TearDown() override {
        mHalStatusRunning = false;
        if (mHalStatusThread.joinable()) {
            mHalStatusThread.join();
        }
        mHal.Disconnect();
        mWatcher.Disconnect();
        mPeer.stop();
    }

    std::string socket() const { return mRoot.file("bus.unix"); }

    std::unique_ptr<ChildProcess> child(const std::string& program, std::vector<std::string> args,
                                        std::map<std::string, std::string> env = {}) {
        env["KELVANE_ROOT"] = mRoot.path();
        return std::make_unique<ChildProcess>(Kelvane::test::builtProgram(program), std::move(args), mRoot.path(),
                                              env);
    }

    // The service with the acceptance's command line and shortened waits; `env` adds to its
    // environment.
    std::unique_ptr<ChildProcess> virn(const std::string& waits = "keepalive_ms=20000,watchdog_ms=1500,"
                                                                  "heartbeat_delay_ms=200",
                                       std::map<std::string, std::string> env = {}) {
        env["KELVANE_VIRN_WAITS"] = waits;
        return child("KelvaneVIRN/KelvaneVIRN",
                     {"-f", "-s", socket(), "-c", mPeer.baseUrl(), "-m", "SN1", "-i", mRoot.file("id.key")}, env);
    }

    // The fake hardware abstraction service; `halStatus` also starts its "hal_status" ticks.
    void startHal(bool halStatus) {
        ASSERT_EQ(mHal.Connect(socket()), 0);
        answer<Kelvane::HALInfo>("hal_info", [](Kelvane::HALInfo& info) { info.set_serialNumber("HALSN"); });
        answer<Kelvane::DeviceSettings>("delayed_device_settings",
                                        [](Kelvane::DeviceSettings& s) { s.set_batteryVoltage(12.5); });
        answer<Kelvane::DeviceCapabilities>("device_capabilities",
                                            [](Kelvane::DeviceCapabilities& c) { c.set_reportsAmps(true); });
        if (halStatus) {
            mHalStatusRunning = true;
            mHalStatusThread = std::thread([this] {
                while (mHalStatusRunning) {
                    Kelvane::HALStatus status;
                    status.set_ready(true);
                    mHal.Publish("hal_status", status);
                    for (int i = 0; i < 10 && mHalStatusRunning; ++i) {
                        std::this_thread::sleep_for(100ms);
                    }
                }
            });
        }
    }

    template <typename Payload, typename Fill>
    void answer(const std::string& channel, Fill fill) {
        ASSERT_EQ(mHal.Subscribe(
                      "req_" + channel,
                      [this, channel, fill](void*, Kelvane::KelvaneDataTypeBase*, int, void*) {
                          Payload reply;
                          fill(reply);
                          mHal.Publish(channel, reply);
                      },
                      Kelvane::RequestType()),
                  0);
    }

    // Records every message of the channel from now on, as its payload's JSON text.
    template <typename Payload>
    void watch(const std::string& channel) {
        ASSERT_EQ(mSeen.watch<Payload>(mWatcher, channel), 0);
    }
    std::vector<std::string> seen(const std::string& channel) { return mSeen.seen(channel); }
    // Waits for a message on the channel, after the first `skip`, whose member has the value.
    bool waitForSeen(const std::string& channel, const char* key, const std::string& value,
                     std::chrono::milliseconds timeout, size_t skip = 0) {
        return waitUntil(
            [&] {
                const auto all = seen(channel);
                for (size_t i = skip; i < all.size(); ++i) {
                    if (jsonMember(all[i], key) == value) {
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    // Index of the first peer request matching; -1 when none.
    int firstRequest(const std::string& path, const std::string& bodyText = "") const {
        const auto all = mPeer.requests();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].path == path && all[i].body.find(bodyText) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int countPosts(const std::string& bodyText) const {
        int n = 0;
        for (const CloudRequest& request : mPeer.requestsTo("/json/direct")) {
            n += request.body.find(bodyText) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    Kelvane::test::TempDir mRoot;
    CloudPeer mPeer;
    std::unique_ptr<ChildProcess> mBroker;
    Kelvane::EventClient mWatcher{"watcher"};
    Kelvane::EventClient mHal{"KelvaneHAL"};
    std::atomic<bool> mHalStatusRunning{false};
    std::thread mHalStatusThread;
    SeenPayloads mSeen;
};

}  // namespace KelvaneVIRN::test
