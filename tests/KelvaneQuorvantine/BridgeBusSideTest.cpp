// The bridge's bus handlers on a device status wired as the program wires it (bus, PC link,
// simulated PC), and the carrier settings download.

#include "KelvaneQuorvantine/BridgeBusSide.h"

#include <sys/stat.h>

#include "DeviceStatusFixture.h"
#include "KelvaneQuorvantine/CarrierDownload.h"

namespace Quorvantine::test {
namespace {

constexpr uint8_t kDeviceIdentityType = 0x0A;

class BridgeBusSide : public DeviceStatusFixture {
  protected:
    void SetUp() override {
        DeviceStatusFixture::SetUp();
        Globals::isTarrowindConnected = false;
        context = std::make_unique<BusSideContext>(
            BusSideContext{*status, g_DeviceSlots, g_DeviceConfiguration, state, nullptr, link.get(), {}});
        context->requestStop = [this] { ++stopRequests; };
    }
    void TearDown() override {
        Globals::isTarrowindConnected = false;
        DeviceStatusFixture::TearDown();
    }
    static Kelvane::DeviceIdentity identity(uint32_t type, const std::string& stock, const std::string& library) {
        Kelvane::DeviceIdentity message;
        message.set_powerSourceType(type);
        message.set_powerSourceStockNumber(stock);
        message.set_standardLibraryPartNUmber(library);
        message.set_powerSourceReportedSerialNumber("PS-1");
        return message;
    }

    BridgeProcessState state;
    std::unique_ptr<BusSideContext> context;
    int stopRequests = 0;
};

TEST_F(BridgeBusSide, PowerSourceConnectionRaisesAnEventOnlyOnAChange) {
    struct Step {
        bool connected;
        bool event;
    };
    const Step steps[] = {{false, false}, {true, true}, {true, false}, {false, true}, {false, false}, {true, true}};
    for (const Step& step : steps) {
        Kelvane::PowerSourceConnection message;
        message.set_isConnected(step.connected);
        state.newTarrowindConnectionEvent = false;
        BridgeBusHandlers::onPowerSourceConnection(*context, message);
        EXPECT_EQ(state.newTarrowindConnectionEvent, step.event) << step.connected;
        EXPECT_EQ(Globals::isTarrowindConnected.load(), step.connected);
    }
}

TEST_F(BridgeBusSide, DeviceIdentityFillsTheStatusAndGoesToAConnectedPcAtOnce) {
    auto first = identity(2, "K-100", "LIB-7");
    BridgeBusHandlers::onDeviceIdentity(*context, first);
    EXPECT_TRUE(status->IsDeviceIdentityReceived());
    EXPECT_FLOAT_EQ(status->GetTWAmperageClass(), 500.0f);
    EXPECT_EQ(status->GetWeldLibraryPartNumber(), "LIB-7");

    // Type 0 and empty texts leave what an earlier identity gave.
    auto peer = connectPc();
    auto second = identity(0, "", "");
    BridgeBusHandlers::onDeviceIdentity(*context, second);
    EXPECT_FLOAT_EQ(status->GetTWAmperageClass(), 500.0f);
    EXPECT_EQ(status->GetWeldLibraryPartNumber(), "LIB-7");
    EXPECT_EQ(pcBodies(*peer, kDeviceIdentityType).size(), 1u);

    auto third = identity(1, "", "");
    BridgeBusHandlers::onDeviceIdentity(*context, third);
    EXPECT_FLOAT_EQ(status->GetTWAmperageClass(), 350.0f);
}

TEST_F(BridgeBusSide, GlobalReplySavesTheConfigurationOnlyWhenASelectionChanged) {
    const std::string file = DeviceConfiguration::ConfigurationFilePath();
    ASSERT_EQ(Kelvane::makeDirectories(file.substr(0, file.rfind('/'))), 0);
    Kelvane::GlobalMemorySlotDownload reply;
    reply.set_LockCode(-1);
    reply.set_Locked(1);
    reply.set_MetricUnits(g_DeviceConfiguration.GetTarrowindMetricSelection());
    reply.set_LanguageIndex(g_DeviceConfiguration.GetTarrowindLanguageSelection());
    BridgeBusHandlers::onGlobalMemorySlotReply(*context, reply);
    struct stat info {};
    EXPECT_NE(::stat(file.c_str(), &info), 0) << "nothing changed, nothing saved";

    reply.set_MetricUnits(1);
    BridgeBusHandlers::onGlobalMemorySlotReply(*context, reply);
    EXPECT_EQ(g_DeviceConfiguration.GetTarrowindMetricSelection(), 1);
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
}

TEST_F(BridgeBusSide, PowerDownStopsOnlyWhenTrue) {
    Kelvane::PowerDownStatus message;
    message.set_isPoweringDown(false);
    BridgeBusHandlers::onPowerDownStatus(*context, message);
    EXPECT_FALSE(state.isPoweringDown.load());
    EXPECT_EQ(stopRequests, 0);
    message.set_isPoweringDown(true);
    BridgeBusHandlers::onPowerDownStatus(*context, message);
    EXPECT_TRUE(state.isPoweringDown.load());
    EXPECT_EQ(stopRequests, 1);
}

TEST_F(BridgeBusSide, BuildVersionsFromTheFileOrUnknown) {
    EXPECT_EQ(ReadBuildVersions("/BuildVersion/BuildVersion").kernel, "Unknown");
    ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/BuildVersion")), 0);
    ASSERT_TRUE(Kelvane::test::writeFile(Kelvane::systemPath("/BuildVersion/BuildVersion"),
                                         R"({"YoctoVersion":"4.0","SDKVersion":7})"));
    const BuildVersions versions = ReadBuildVersions("/BuildVersion/BuildVersion");
    EXPECT_EQ(versions.kernel, "4.0");
    EXPECT_EQ(versions.sdk, "Unknown") << "a member that is not text";
}

TEST_F(BridgeBusSide, CarrierSettingsArePublishedOnceWhileDue) {
    ASSERT_TRUE(watcher->subscribe("quorvantine_settings").has_value());
    configure({{"rawDataSampleRate", "3"}, {"activeSensors", "12"}, {"gasType", "2"},
               {"weldStartCurrentThresholdAmps", "35.500000"}, {"weldEndRequirementMSecs", "150"},
               {"preWeldDataTenthSeconds", "4"}, {"postWeldDataTenthSeconds", "6"}});
    EXPECT_FALSE(PublishCarrierSettingsIfDue(g_DeviceConfiguration, client)) << "not due";
    g_DeviceConfiguration.SetDownloadToSTMRequired();
    EXPECT_TRUE(PublishCarrierSettingsIfDue(g_DeviceConfiguration, client));
    EXPECT_FALSE(g_DeviceConfiguration.IsDownloadToSTMRequired());
    EXPECT_FALSE(PublishCarrierSettingsIfDue(g_DeviceConfiguration, client));
    auto sent = on(drain(), "quorvantine_settings");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(flag(sent[0].payload, "is10KHzRawData"));
    EXPECT_TRUE(flag(sent[0].payload, "useWireFeedSensor"));
    EXPECT_TRUE(flag(sent[0].payload, "useGasSensor"));
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(sent[0].payload.get(), "weldStartCurrentThresholdAmps")->valuedouble, 35.5);
    EXPECT_EQ(number(sent[0].payload, "weldEndRequirementMSecs"), 150);
    EXPECT_EQ(number(sent[0].payload, "gasTypeEnum"), 2);
    EXPECT_EQ(number(sent[0].payload, "preWeldDataTenthSeconds"), 4);
    EXPECT_EQ(number(sent[0].payload, "postWeldDataTenthSeconds"), 6);

    // A publish that fails keeps the download due for the next idle pass.
    g_DeviceConfiguration.SetDownloadToSTMRequired();
    Kelvane::EventClient offline("offline");
    EXPECT_FALSE(PublishCarrierSettingsIfDue(g_DeviceConfiguration, offline));
    EXPECT_TRUE(g_DeviceConfiguration.IsDownloadToSTMRequired());
    g_DeviceConfiguration.ClearDownloadToSTMRequired();
}

}  // namespace
}  // namespace Quorvantine::test
