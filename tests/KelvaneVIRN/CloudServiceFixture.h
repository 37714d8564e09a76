#pragma once
// The surroundings of KelvaneVIRN's cloud managers in a test: a fresh system root, the cloud
// stand-in on loopback, a bus broker (KelvaneServer as a child) with the service's client and a
// watcher that records what the service publishes, and the program-wide state at its start
// values. The recording system calls of the test build stay in place: nothing sets the clock
// or runs a script.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CloudPeer.h"
#include "CurlEasyHandle.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "MachineCredentials.h"
#include "SeenPayloads.h"
#include "SystemPaths.h"
#include "TempDir.h"
#include "VIRN/WebInterfaceTestSupport.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN::test {

using namespace std::chrono_literals;

// The web client's state (resetProgramState) and what the keep-alive cycle reads besides.
inline void resetServiceState() {
    resetProgramState();
    {
        std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
        gEndTimeOfLastWeld = Kelvane::DateTime();
    }
    gIsWeldInProgress = false;
    gFirmwareJustCompleted = false;
    gBatteryVoltage = 0;
}

class CloudServiceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/log")), 0);
        resetServiceState();
        mPeerPtr = std::make_unique<CloudPeer>(peerOptions());
        ASSERT_TRUE(peer().start());
        mCredentials = std::make_unique<MachineCredentials>(peer().baseUrl(), "SN-1", "SN-1", "secret");

        const std::string socket = mRoot.file("/bus.unix");
        mBroker = std::make_unique<Kelvane::test::ChildProcess>(
            Kelvane::test::builtProgram("KelvaneServer/KelvaneServer"),
            std::vector<std::string>{"-f", "-s", socket}, mRoot.path(),
            std::map<std::string, std::string>{{"KELVANE_ROOT", mRoot.path()}});
        ASSERT_TRUE(mBroker->start());
        ASSERT_TRUE(Kelvane::test::waitUntil([&] { return mService.Connect(socket) == 0; }, 5s));
        ASSERT_EQ(mWatcher.Connect(socket), 0);
    }
    void TearDown() override {
        mWatcher.Disconnect();
        mService.Disconnect();
        if (mPeerPtr) {
            peer().stop();
        }
        resetServiceState();
    }

    virtual CloudPeer::Options peerOptions() const { return CloudPeer::Options(); }
    CloudPeer& peer() const { return *mPeerPtr; }

    // Records every message of the channel, as its payload's JSON text, from now on.
    template <typename Payload>
    void watch(const std::string& channel) {
        ASSERT_EQ(mSeen.watch<Payload>(mWatcher, channel), 0);
    }
    std::vector<std::string> seen(const std::string& channel) { return mSeen.seen(channel); }
    bool waitForSeen(const std::string& channel, size_t count) {
        return Kelvane::test::waitUntil([&] { return seen(channel).size() >= count; }, 5s);
    }
    // Publishes a marker on the service's client and waits until the watcher has it: every
    // message the service published before has then reached the watcher too.
    void drainBus() {
        watch<Kelvane::RequestType>("test_marker");
        const size_t before = seen("test_marker").size();
        ASSERT_EQ(mService.Publish("test_marker", Kelvane::RequestType()), 0);
        ASSERT_TRUE(waitForSeen("test_marker", before + 1));
    }
    // "/json/direct" bodies holding the text, in order.
    std::vector<std::string> postsWith(const std::string& text) const {
        std::vector<std::string> bodies;
        for (const CloudRequest& request : peer().requestsTo("/json/direct")) {
            if (request.body.find(text) != std::string::npos) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
    std::string systemCalls() const { return readFile(mRoot.file("/Kelvane/system_calls.log")); }

    Kelvane::test::ScopedSystemRoot mRoot;
    std::unique_ptr<CloudPeer> mPeerPtr;
    std::unique_ptr<MachineCredentials> mCredentials;
    std::unique_ptr<Kelvane::test::ChildProcess> mBroker;
    Kelvane::EventClient mService{"KelvaneVIRN"};
    Kelvane::EventClient mWatcher{"watcher"};
    SeenPayloads mSeen;
};

}  // namespace KelvaneVIRN::test
