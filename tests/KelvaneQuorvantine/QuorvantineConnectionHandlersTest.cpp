// The PC's connect and disconnect through the link: the bus's sink status, the device status's
// reports to the new PC, and the uploads scheduled and cancelled.

#include <chrono>
#include <functional>
#include <thread>

#include "HubFixture.h"
#include "KelvaneQuorvantine/QuorvantineConnectionHandlers.h"

namespace Quorvantine::test {
namespace {

class QuorvantineConnectionHandlersTest : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        installQuorvantineConnectionHandlers(*link, &client, *actions);
        connectsRecorded = false;
    }
    std::vector<bool> sinkStatuses() {
        std::vector<bool> out;
        for (const auto& publication : on(drain(), "sink_status")) {
            EXPECT_EQ(textOf(publication.payload, "sinkName"), "quorvantine");
            out.push_back(flag(publication.payload, "connected"));
        }
        return out;
    }
};

TEST_F(QuorvantineConnectionHandlersTest, AConnectReportsToThePcAndSchedulesTheUploads) {
    KelvaneErrorLog::gVerbosity = 1;
    testing::internal::CaptureStdout();
    auto pc = connectPeer();
    ASSERT_TRUE(pump([&] { return Globals::isQuorvantineConnected.load(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, " @ 127.0.0.1 CONNECTED.\n")) << out;
    EXPECT_TRUE(has(out, "[INFO 1] Host ")) << out;
    EXPECT_TRUE(has(out, "Quorvantine CONNECTED\n"));
    EXPECT_EQ(sinkStatuses(), std::vector<bool>({true}));
    EXPECT_TRUE(flags.UploadDeviceIdentity);
    EXPECT_TRUE(flags.UploadWeldLibrary);
    EXPECT_TRUE(flags.UploadAllMemorySlots);

    // The device status's connect: status reports and the machine states 6 and 5.
    EXPECT_EQ(pcBodies(*pc, 0x01).size(), 1u);
    EXPECT_EQ(pcBodies(*pc, 0x02).size(), 1u);
    std::vector<int> majors;
    for (const auto& body : pcBodies(*pc, 0x2D)) {
        auto state = QuorvantinePeer::decodeMachineState(body);
        ASSERT_TRUE(state.has_value());
        majors.push_back(state->major);
    }
    EXPECT_NE(std::find(majors.begin(), majors.end(), 6), majors.end());
    EXPECT_NE(std::find(majors.begin(), majors.end(), 5), majors.end());
}

TEST_F(QuorvantineConnectionHandlersTest, ADisconnectClearsTheFlagAndCancelsPendingUploads) {
    auto pc = connectPeer();
    ASSERT_TRUE(pump([&] { return Globals::isQuorvantineConnected.load(); }));
    drain();
    KelvaneErrorLog::gVerbosity = 1;
    testing::internal::CaptureStdout();
    pc->close();
    ASSERT_TRUE(pump([&] { return !Globals::isQuorvantineConnected.load(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, " DISCONNECTED.\n")) << out;
    EXPECT_TRUE(has(out, "Quorvantine DISconnected.\n"));
    EXPECT_EQ(sinkStatuses(), std::vector<bool>({false}));
    EXPECT_FALSE(flags.UploadDeviceIdentity);
    EXPECT_FALSE(flags.UploadWeldLibrary);
    EXPECT_FALSE(flags.UploadAllMemorySlots);
}

// A PC that floods the link and leaves while the queue is full: its disconnect still reaches
// the application, so the bus hears the PC is gone and nothing is uploaded to nobody.
TEST_F(QuorvantineConnectionHandlersTest, APcThatLeavesWhileTheQueueIsFullIsSeenToLeave) {
    auto pc = connectPeer(false);  // no keep-alive answers among the queued frames
    ASSERT_TRUE(pump([&] { return Globals::isQuorvantineConnected.load(); }));
    EXPECT_EQ(sinkStatuses(), std::vector<bool>({true}));
    for (int i = 0; i < 80; ++i) {
        ASSERT_TRUE(pc->sendNew(kSentinelType, {}));
    }
    const size_t full = MAX_DEFFERED_EVENT_HANDLER_QUEUE_SIZE;
    auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return link->QueuedWorkCount() == full; }));
    pc->close();
    // The listener has let go of the PC; its disconnect waits behind the full queue.
    ASSERT_TRUE(waitFor([&] { return link->ConnectedHosts() == 0 && link->QueuedWorkCount() > full; }));

    ASSERT_TRUE(pump([&] { return !Globals::isQuorvantineConnected.load(); }));
    EXPECT_EQ(sentinels, static_cast<int>(full));
    EXPECT_EQ(sinkStatuses(), std::vector<bool>({false}));
    EXPECT_FALSE(flags.UploadDeviceIdentity);
    EXPECT_FALSE(flags.UploadWeldLibrary);
    EXPECT_FALSE(flags.UploadAllMemorySlots);
}

TEST(PeerAddressText, ASocketWithoutAPeerIsUnknown) { EXPECT_EQ(PeerAddressText(-1), "unknown"); }

}  // namespace
}  // namespace Quorvantine::test
