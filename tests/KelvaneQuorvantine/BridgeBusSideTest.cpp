// The bridge's bus handlers on a device status wired as the program wires it (bus, PC link,
// simulated PC), the weld library reports with the uploads they start, and the carrier settings
// download.

#include "KelvaneQuorvantine/BridgeBusSide.h"

#include <sys/stat.h>
#include <unistd.h>

#include "DeviceStatusFixture.h"
#include "HubFixture.h"
#include "KelvaneQuorvantine/CarrierDownload.h"
#include "KelvaneQuorvantine/QuorvantineConnectionHandlers.h"
#include "LogCapture.h"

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

// One weld program as the test writes it into the library file and expects it at the PC.
struct Program {
    uint16_t symbol;
    uint16_t wireType;
    std::string gasText;
};
using Library = std::vector<Program>;

// The weld library reports of KelvaneModule on the hub as the program wires it: the PC's connect
// and disconnect handlers on the link, the main loop's upload step, the slot mirror and the
// device status on one clock the test moves.
class WeldLibraryReports : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        installQuorvantineConnectionHandlers(*link, &client, *actions);
        // The application's connect handlers replace the fixture's recorder.
        connectsRecorded = false;
        busSide = std::make_unique<BusSideContext>(
            BusSideContext{*status, slots, g_DeviceConfiguration, state, actions.get(), link.get(), {}});
        slots.SetClock([this] { return now; });
        status->SetSteadyClock([this] { return now; });
        status->SetDeviceIdentityReceived(true);
        status->SetWeldLibraryPartNumber("LIB-4");
    }

    // KelvaneModule wrote the library file and reports it ready.
    void report(const Library& library) {
        std::string json = R"({"weldLibrary":[)";
        for (size_t i = 0; i < library.size(); ++i) {
            json += std::string(i ? "," : "") + R"({"GroupSymbolID":")" + std::to_string(library[i].symbol) +
                    R"(","WireType":")" + std::to_string(library[i].wireType) + R"(","GasText":")" +
                    library[i].gasText + R"("})";
        }
        reportFile((json + "]}").c_str());
    }
    // The same with the file's text as given; nullptr: the file is missing.
    void reportFile(const char* text) {
        const std::string file = Kelvane::systemPath(DeviceSlots::kWeldLibraryFile);
        ::unlink(file.c_str());
        if (text != nullptr) {
            ASSERT_TRUE(Kelvane::test::writeFile(file, text));
        }
        Kelvane::WeldProcessLibraryReport ready;
        ready.set_IsJsonReportReady(true);
        BridgeBusHandlers::onWeldLibraryReport(*busSide, ready);
    }
    // Main loop passes, 10 ms apart, until no identity or weld library upload is pending, or
    // `passes` of them.
    void runUploads(int passes = 500) {
        for (int pass = 0; pass < passes && (flags.UploadDeviceIdentity || flags.UploadWeldLibrary); ++pass) {
            link->ExecuteQueuedMessageHandlers(0);
            RunUploadStep(*context);
            now += std::chrono::milliseconds(10);
        }
    }
    // The library the PC holds once everything sent so far has arrived.
    QuorvantinePeer::WeldLibraryAtPc atPc(QuorvantinePeer::PcPeer& pc) {
        pcBodies(pc, 0x0B);
        return QuorvantinePeer::weldLibraryAtPc(pc.frames()).value_or(QuorvantinePeer::WeldLibraryAtPc{});
    }
    static void expectWhole(const QuorvantinePeer::WeldLibraryAtPc& got, const Library& library) {
        EXPECT_EQ(got.summary.partNumber, "LIB-4     ");
        EXPECT_EQ(got.summary.entries, library.size());
        ASSERT_EQ(got.entries.size(), library.size());
        for (size_t i = 0; i < library.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got.entries[i].index, i);
            EXPECT_EQ(got.entries[i].groupSymbolId, library[i].symbol);
            EXPECT_EQ(got.entries[i].wireType, library[i].wireType);
            EXPECT_EQ(got.entries[i].gasText, (library[i].gasText + std::string(20, ' ')).substr(0, 20));
        }
    }

    BridgeProcessState state;
    std::unique_ptr<BusSideContext> busSide;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(WeldLibraryReports, AChangedLibraryGoesToTheConnectedPcAgainAndAnUnchangedOneDoesNot) {
    const Library first = {{11, 1, "Argon"}, {12, 2, "C25"}, {13, 3, "C02"}};
    // No PC: the load schedules nothing; the PC's connect uploads what is held then.
    report({{1, 1, "old"}});
    EXPECT_FALSE(flags.UploadWeldLibrary);
    auto pc = connectPeer();
    ASSERT_TRUE(pump([&] { return flags.UploadWeldLibrary; }));
    runUploads();
    expectWhole(atPc(*pc), {{1, 1, "old"}});

    struct Step {
        const char* name;
        Library library;
        bool sent;
    };
    const Step steps[] = {
        {"the machine's programs read", first, true},
        {"the same file again", first, false},
        {"one text changed", {{11, 1, "Argon"}, {12, 2, "C25"}, {13, 3, "Helium"}}, true},
        {"one word changed", {{11, 1, "Argon"}, {12, 9, "C25"}, {13, 3, "Helium"}}, true},
        {"the same entries in another order", {{12, 9, "C25"}, {11, 1, "Argon"}, {13, 3, "Helium"}}, true},
        {"an entry more", {{12, 9, "C25"}, {11, 1, "Argon"}, {13, 3, "Helium"}, {14, 4, "Mix"}}, true},
        {"that file again", {{12, 9, "C25"}, {11, 1, "Argon"}, {13, 3, "Helium"}, {14, 4, "Mix"}}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t summaries = atPc(*pc).summaries;
        report(step.library);
        EXPECT_EQ(flags.UploadWeldLibrary, step.sent);
        runUploads();
        const auto got = atPc(*pc);
        EXPECT_EQ(got.summaries, summaries + (step.sent ? 1 : 0));
        expectWhole(got, step.library);
    }
}

// A library that changes while the last one is on its way: the PC ends with the new one whole,
// after a summary of its own, and nothing of the old one after it.
TEST_F(WeldLibraryReports, AChangeDuringAnUploadStartsItOver) {
    Library before, after;
    for (uint16_t i = 0; i < 8; ++i) {
        before.push_back({static_cast<uint16_t>(100 + i), i, "before"});
    }
    for (uint16_t i = 0; i < 5; ++i) {
        after.push_back({static_cast<uint16_t>(200 + i), i, "after"});
    }
    auto pc = connectPeer();
    ASSERT_TRUE(pump([&] { return flags.UploadWeldLibrary; }));
    report(before);
    for (int pass = 0; pass < 300 && flags.UploadDeviceIdentity; ++pass) {
        RunUploadStep(*context);
        now += std::chrono::milliseconds(10);
    }
    for (int message = 0; message < 4; ++message) {  // the summary and three entries
        RunUploadStep(*context);
        now += std::chrono::milliseconds(10);
    }
    ASSERT_EQ(pcBodies(*pc, 0x0C).size(), 3u);
    ASSERT_TRUE(flags.UploadWeldLibrary) << "the upload is under way";

    report(after);
    runUploads();
    EXPECT_FALSE(flags.UploadWeldLibrary);
    const auto got = atPc(*pc);
    EXPECT_EQ(got.summaries, 2u);
    expectWhole(got, after);
}

// A file reported ready that does not load is no library of the machine (KelvaneModule may have
// written it under another key for another peer): the PC keeps the entries it holds and is sent
// nothing; the next good file reaches it whole.
TEST_F(WeldLibraryReports, AFileThatFailsToLoadSendsThePcNothing) {
    const Library held = {{11, 1, "Argon"}, {12, 2, "C25"}, {13, 3, "C02"}};
    report(held);
    auto pc = connectPeer();
    ASSERT_TRUE(pump([&] { return flags.UploadWeldLibrary; }));
    runUploads();
    const auto before = atPc(*pc);
    expectWhole(before, held);

    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"does not parse", R"({"weldLibrary":[{"GroupSymbolID":"11"},)"},
        {"under another key", R"({"otherLibrary":[{"GroupSymbolID":"99"}]})"},
        {"missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::test::LogCapture log;
        reportFile(c.text);
        EXPECT_FALSE(flags.UploadWeldLibrary) << "nothing for the PC";
        EXPECT_EQ(slots.GetWeldLibrarySize(), held.size());
        EXPECT_EQ(log.count("[error]"), 1) << log.text();
        runUploads();
    }

    const Library good = {{21, 4, "Mix"}, {22, 5, "Argon"}};
    report(good);
    EXPECT_TRUE(flags.UploadWeldLibrary);
    runUploads();
    const auto got = atPc(*pc);
    EXPECT_EQ(got.summaries, before.summaries + 1) << "one summary since: the good file's";
    expectWhole(got, good);
}

}  // namespace
}  // namespace Quorvantine::test
