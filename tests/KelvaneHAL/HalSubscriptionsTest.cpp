#include "HalSubscriptions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "CarrierOnBus.h"
#include "BusRecorder.h"
#include "CarrierFrameCodec.h"
#include "CarrierSimulator.h"
#include "ChildProcess.h"
#include "EventServer.h"
#include "FakeHalClocks.h"
#include "HalGlobals.h"
#include "HalUart.h"
#include "LinuxSerial.h"
#include "ReceiveLoop.h"
#include "LogCapture.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::CarrierSimulator;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The service's bus side in-process: the command layer on the bus with every subscription of the
// service, and a publisher standing for the other services. The test thread plays the main loop.
struct BusSide : Kelvane::test::CarrierOnBus {
    Kelvane::EventClient publisher{"peer"};
    Kelvane::HALInfo identity;
    std::atomic<int> stops{0};
    std::unique_ptr<HalHandlerContext> context;

    void SetUp() override {
        startCarrierOnBus({"hal_info", "power_down_status", "delayed_device_settings"});
        ASSERT_EQ(publisher.Connect(busPath), 0);
        identity.set_serialNumber("SN-7");
        context = std::unique_ptr<HalHandlerContext>(
            new HalHandlerContext{client, *carrier, identity, 20ms, [this] { ++stops; }});
        activateSubscriptions(*context);
    }
    void TearDown() override {
        publisher.Disconnect();
        CarrierOnBus::TearDown();
    }

    // Publishes as another service would, then runs the deferred handlers as the main loop does
    // until the condition holds.
    template <typename Payload, typename Condition>
    bool deliver(const std::string& channel, Payload& payload, Condition condition,
                 std::chrono::milliseconds timeout = 2000ms) {
        publisher.Publish(channel, payload);
        return waitUntil(
            [&] {
                client.ExecuteDeferredEventHandlers(0);
                return condition();
            },
            timeout);
    }
    template <typename Payload>
    void deliverAndSettle(const std::string& channel, Payload& payload) {
        deliver(channel, payload, [] { return false; }, 300ms);
    }
};

TEST_F(BusSide, IdentityIsPublishedAtStartAndOnRequest) {
    auto info = bus->next("hal_info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(BusRecorder::text(info, "serialNumber"), "SN-7");
    Kelvane::RequestType request;
    publisher.Publish("req_hal_info", request);  // answered on the receive thread, no main loop
    info = bus->next("hal_info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(BusRecorder::text(info, "serialNumber"), "SN-7");
}

TEST_F(BusSide, QuorvantineSettingsReachTheCarrierClamped) {
    Kelvane::QuorvantineSettings settings;
    settings.set_is10KHzRawData(true);
    settings.set_currentSensorTypeEnum(0x102);
    settings.set_weldEndRequirementMSecs(300);
    settings.set_weldStartCurrentThresholdAmps(253.6);
    ASSERT_TRUE(deliver("quorvantine_settings", settings,
                        [&] { return !sent(CommCommands_SetQuorvantineSettings).empty(); }));
    EXPECT_EQ(sent(CommCommands_SetQuorvantineSettings)[0], (Bytes{1, 2, 0, 0, 0, 0, 0, 0xFF, 0xFE}));
}

TEST_F(BusSide, CloudTimeGoesToTheCarrierClockInUtc) {
    Kelvane::TimeSyncType local;
    local.set_serverTimestamp(Kelvane::DateTime(Kelvane::Timespec64(1709618828, 0), false));
    local.set_receivedTimeFromCloud(false);
    deliverAndSettle("time_sync", local);
    EXPECT_TRUE(sent(CommCommands_SetRTC).empty());

    Kelvane::TimeSyncType cloud;
    cloud.set_serverTimestamp(Kelvane::DateTime(Kelvane::Timespec64(1709618828, 500000000), false));
    cloud.set_receivedTimeFromCloud(true);
    ASSERT_TRUE(deliver("time_sync", cloud, [&] { return !sent(CommCommands_SetRTC).empty(); }));
    EXPECT_EQ(sent(CommCommands_SetRTC)[0], (Bytes{0x18, 0x03, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00}));
}

// The check-in is taken on the monotonic clock: a step of the wall clock leaves it where it was.
TEST_F(BusSide, OnlyThePcBridgesCheckInsRefreshItsTime) {
    Kelvane::test::FakeHalClocks clocks;
    const auto before = HalGlobals::monotonicNow() - std::chrono::hours(1);
    HalGlobals::g_QuorvantineUpdateTimer = before;
    clocks.stepWall(std::chrono::hours(-2));
    Kelvane::SystemHealth module;
    module.set_code(0x0830);
    deliverAndSettle("system_health", module);
    EXPECT_EQ(HalGlobals::g_QuorvantineUpdateTimer.load(), before);
    Kelvane::SystemHealth bridge;
    bridge.set_code(0x1030);
    ASSERT_TRUE(deliver("system_health", bridge,
                        [&] { return HalGlobals::g_QuorvantineUpdateTimer.load() != before; }));
    EXPECT_EQ(HalGlobals::g_QuorvantineUpdateTimer.load(), HalGlobals::monotonicNow());
}

TEST_F(BusSide, CloudCommandsSelectTheSensorAndStoreTheThreshold) {
    const std::string config = root.file("/Kelvane/system.config");
    Kelvane::IncomingCommands nothing;
    nothing.set_arcStartThreshold(65536.0);  // low 16 bits 0
    deliverAndSettle("incoming_commands", nothing);
    EXPECT_EQ(readFile(config), "");
    EXPECT_TRUE(sent(CommCommands_CurrentSensorSelection).empty());

    Kelvane::IncomingCommands commands;
    commands.set_currentSensorTypeReceived(true);
    commands.set_currentSensorType(2);
    commands.set_arcStartThreshold(12.7);
    ASSERT_TRUE(deliver("incoming_commands", commands, [&] { return !readFile(config).empty(); }));
    EXPECT_EQ(readFile(config), "{\n\t\"ArcStartAmps\":\t12\n}");
    EXPECT_EQ(told(CommCommands_CurrentSensorSelection), std::vector<Bytes>{{2}});
}

TEST_F(BusSide, AcceptedAdminAccessRebootsAndRefusedChangesNothing) {
    const std::string calls = root.file("/Kelvane/system_calls.log");
    CarrierSimulator::Rule refuse;
    refuse.command = CommCommands_AdminAccess;
    refuse.reply = CarrierSimulator::Reply::Nack;
    refuse.reason = MsgNack_CommandFailed;
    refuse.times = 3;
    simulator.addRule(refuse);
    Kelvane::AdminAccessSettings settings;
    settings.set_expiryDate("2025-06-30T23:59:59.000Z");
    settings.set_enableShell(true);
    ASSERT_TRUE(deliver("admin_access", settings, [&] { return sent(CommCommands_AdminAccess).size() == 3; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(readFile(calls), "");
    EXPECT_EQ(bus->next("power_down_status", 200ms), nullptr);

    ASSERT_TRUE(deliver("admin_access", settings, [&] { return stops > 0; }));
    EXPECT_EQ(readFile(calls), "sync\ncommand shutdown -r now &\n");
    const auto status = bus->next("power_down_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::text(status, "reasonForPowerdown"), "Admin access status has been set");
    EXPECT_TRUE(log.contains("Powerdown received from HAL - Admin access status has been set."));
}

TEST_F(BusSide, LedStatusIsSentWholeAfterAKeepOnlyUpdate) {
    Kelvane::SystemLedStatus keep;
    keep.set_doNotSendToCarrier(true);
    keep.set_ethernetIsUp(true);
    keep.set_operatorIsUp(true);
    deliverAndSettle("system_led_status", keep);
    EXPECT_TRUE(simulator.received().empty());

    Kelvane::SystemLedStatus send;
    send.set_ethernetIsUp(true);
    send.set_operatorIsUp(true);
    send.set_internetQueried(true);
    ASSERT_TRUE(deliver("system_led_status", send, [&] { return !sent(CommCommands_USBActivity).empty(); }));
    // Every state goes again even where it matches the kept one.
    EXPECT_EQ(commandsTold(), (std::vector<int>{CommCommands_EnetUp, CommCommands_WiFiDown, CommCommands_OpIDUp,
                                                CommCommands_InternetQuery, CommCommands_InternetDown,
                                                CommCommands_USBActivity}));
    simulator.clearReceived();
    ASSERT_TRUE(deliver("system_led_status", send, [&] { return !sent(CommCommands_InternetQuery).empty(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(told(CommCommands_InternetQuery).size(), 1u);  // the query is not cached
    EXPECT_EQ(commandsTold().size(), 1u);
}

TEST_F(BusSide, LedSettingsWaitWhileATransferRuns) {
    Kelvane::LedSettings settings;
    settings.set_cloudGreenLed(0x101);
    HalGlobals::gInhibitLEDUpdatesDuringFileTransfer = true;
    deliverAndSettle("led_settings", settings);
    EXPECT_TRUE(simulator.received().empty());
    HalGlobals::gInhibitLEDUpdatesDuringFileTransfer = false;
    ASSERT_TRUE(deliver("led_settings", settings, [&] { return !sent(CommCommands_SetTarrowindLedSettings).empty(); }));
    EXPECT_EQ(sent(CommCommands_SetTarrowindLedSettings)[0], (Bytes{1, 0, 0, 0, 0, 0, 0}));  // HAL version 0
}

TEST_F(BusSide, FirmwareEndAnnouncesTheOutcomePhase) {
    auto phases = [&] { return told(CommCommands_UpdatePhase); };
    Kelvane::FirmwareUpdateEnd good;
    good.set_wasUpdateSuccessful(true);
    Kelvane::FirmwareUpdateEnd bad;
    ASSERT_TRUE(deliver("firmware_update_end", good, [&] { return phases().size() == 1; }));
    ASSERT_TRUE(deliver("firmware_update_end", bad, [&] { return phases().size() == 2; }));
    EXPECT_EQ(phases(), (std::vector<Bytes>{{5, 0}, {7, 0}}));
}

TEST_F(BusSide, CarrierFileIsTransferredOnTheMainLoop) {
    CarrierFirmwareTransfer::Timing timing;
    // Not the carrier's time-outs are under test here but the transfer from the main loop: on a
    // loaded emulated run an Ack can come later than the 200 ms a phase or an end is given (the
    // command then goes again), and the ready later than the 20 polls of 10 ms. The polls end at
    // the ready, so more of them cost nothing when it comes in time.
    timing.phaseTimeoutMs = 2000;
    timing.endTimeoutMs = 2000;
    timing.readyPollMs = 10;
    timing.readyPolls = 300;
    timing.carrierReturnTimeoutMs = 2000;
    carrier->Transfer().SetTiming(timing);
    CarrierSimulator::Rule start;
    start.command = CommCommands_FileTransferStart;
    start.times = -1;
    start.after = Kelvane::test::encodeFrame(CommCommands_FileTransferReady, {});
    start.afterDelay = 10ms;
    simulator.addRule(start);
    CarrierSimulator::Rule apply;
    apply.command = CommCommands_FileTransferApply;
    apply.times = -1;
    apply.reply = CarrierSimulator::Reply::AckThenRestart;
    apply.delay = 100ms;
    simulator.addRule(apply);
    // The device path on the bus, where an updater unpacked it; the file lies under the root.
    const std::string devicePath = "/data/update/KelvaneBoot_CRC.bin";
    const std::string path = root.file(devicePath);
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/data/update")), 0);

    // The file sent is deleted once applied; a newer one the updater puts under the name while
    // the carrier takes the old one is the next to announce, and stays.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced during the transfer" : "the file sent");
        simulator.clearReceived();
        ASSERT_TRUE(Kelvane::test::writeFile(path, std::string(1500, 'x')));
        std::thread updater([&] {
            if (replaced && simulator.waitForCount(CommCommands_FileTransferPacket, 2, 5s)) {
                Kelvane::test::writeFile(path + ".new", "newer image");
                ::rename((path + ".new").c_str(), path.c_str());
            }
        });
        Kelvane::CarrierFileInfo file;
        file.set_fileFullPath(devicePath);
        file.set_fileName("KelvaneBoot_CRC.bin");
        ASSERT_TRUE(deliver(
            "carrier_file", file, [&] { return !sent(CommCommands_FileTransferApply).empty(); }, 5000ms));
        ASSERT_TRUE(waitUntil([&] { return !carrier->FirmwareUpdateInProgress(); }, 5000ms));
        updater.join();
        EXPECT_EQ(told(CommCommands_FileTransferStart), (std::vector<Bytes>{{3, 0xDC, 0x05, 0, 0}}));
        EXPECT_EQ(told(CommCommands_FileTransferPacket).size(), 2u);
        EXPECT_EQ(told(CommCommands_UpdatePhase), (std::vector<Bytes>{{1, 0}}));
        EXPECT_TRUE(log.contains("Carrier is ready for firmware"));
        EXPECT_TRUE(log.contains("Carrier connected after firmware update"));
        EXPECT_EQ(readFile(path), replaced ? "newer image" : "");
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, replaced);
    }
}

// The transfer reads the file, sends it to the carrier as firmware and deletes it: only a file
// under the firmware name announced is taken, reached through no link; anything else is refused
// before it is read, nothing goes to the carrier and every file stays.
TEST_F(BusSide, ACarrierFileThatIsNoFirmwareIsRefusedAndKept) {
    const std::string store = "/run/media/mmcblk1p1/repo.db";
    const std::string configuration = "/run/media/mmcblk1p1/Quorvantine/DeviceConfiguration.json";
    const std::string firmware = "/run/media/mmcblk1p1/KelvaneBoot.hex";
    for (const char* dir : {"/run/media/mmcblk1p1/Quorvantine", "/dev/Downloads", "/data"}) {
        ASSERT_EQ(Kelvane::makeDirectories(root.file(dir)), 0);
    }
    for (const std::string& file : {store, configuration, firmware}) {
        ASSERT_TRUE(Kelvane::test::writeFile(root.file(file), std::string(1500, 'x')));
    }
    ASSERT_EQ(::symlink(root.file(store).c_str(), root.file("/dev/Downloads/KelvaneApp.hex").c_str()), 0);
    ASSERT_EQ(::symlink(root.file("/run/media/mmcblk1p1").c_str(), root.file("/data/update").c_str()), 0);
    ASSERT_EQ(::link(root.file(configuration).c_str(), root.file("/dev/Downloads/PreBoot.hex").c_str()), 0);
    const struct {
        const char* name;
        std::string path;
        std::string fileName;
        const char* why;
    } cases[] = {
        {"the store named as firmware", store, "KelvaneBoot.hex", "not named as carrier firmware"},
        {"the bridge's configuration", configuration, "KelvaneApp.hex", "not named as carrier firmware"},
        {"firmware announced under another name", firmware, "KelvaneApp.hex", "not the file name announced"},
        {"a link under a firmware name", "/dev/Downloads/KelvaneApp.hex", "KelvaneApp.hex",
         "a symbolic link on the way"},
        {"a folder that is a link", "/data/update/KelvaneBoot.hex", "KelvaneBoot.hex",
         "a symbolic link on the way"},
        {"a hard link to the configuration under a firmware name", "/dev/Downloads/PreBoot.hex",
         "PreBoot.hex", "a hard link (the file has another name)"},
        {"a step up", "/dev/Downloads/../../run/media/mmcblk1p1/KelvaneBoot.hex", "KelvaneBoot.hex",
         "not an absolute path of plain names"},
        {"the root's own path", root.file(firmware), "KelvaneBoot.hex", "No such file or directory"},
        {"gone before the transfer", "/run/media/mmcblk1p1/KelvaneApp.hex", "KelvaneApp.hex",
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Kelvane::CarrierFileInfo file;
        file.set_fileFullPath(c.path);
        file.set_fileName(c.fileName);
        ASSERT_TRUE(deliver("carrier_file", file, [&] { return log.contains("refused"); }));
        EXPECT_TRUE(log.contains("[error] Firmware file " + c.path + " refused: " + c.why)) << log.text();
    }
    EXPECT_TRUE(simulator.received().empty()) << "nothing went to the carrier";
    for (const std::string& file : {store, configuration, firmware}) {
        EXPECT_EQ(readFile(root.file(file)), std::string(1500, 'x')) << file;
    }
}

TEST_F(BusSide, BatteryAnswerAndPowerDownStop) {
    HalGlobals::g_batteryVoltage = 12.25f;
    Kelvane::RequestType request;
    publisher.Publish("req_delayed_device_settings", request);
    std::shared_ptr<cJSON> answer;
    ASSERT_TRUE(waitUntil(
        [&] {
            client.ExecuteDeferredEventHandlers(0);
            answer = bus->next("delayed_device_settings", 10ms);
            return answer != nullptr;
        },
        2000ms));
    EXPECT_EQ(BusRecorder::number(answer, "batteryVoltage"), 12.25);

    Kelvane::PowerDownStatus anything;  // isPoweringDown false: stops all the same
    ASSERT_TRUE(deliver("power_down_status", anything, [&] { return stops == 1; }));
}

// A weld's trace comes as hundreds of messages while the main loop may be busy: the power-down
// behind them must still be handled.
TEST_F(BusSide, PowerDownBehindAWeldsTraceBurstIsHandled) {
    // A channel of the test's own, handled at once on the service's receive thread: once it has
    // come, every message published before it has been taken off the socket.
    std::atomic<bool> drained{false};
    ASSERT_EQ(client.Subscribe(
                  "test_marker", [&](void*, Kelvane::KelvaneDataTypeBase*, int, void*) { drained = true; },
                  Kelvane::RequestType(), nullptr, false),
              0);
    Kelvane::WeldTriggerStart start;
    publisher.Publish("weld_trigger_start", start);
    Kelvane::WeldTraceData sample;
    for (int i = 0; i < 300; i++) {
        sample.set_sequence(i);
        ASSERT_EQ(publisher.Publish("weld_trace_data", sample), 0);
    }
    Kelvane::WeldTriggerEnd end;
    publisher.Publish("weld_trigger_end", end);
    Kelvane::PowerDownStatus status;
    status.set_isPoweringDown(true);
    publisher.Publish("power_down_status", status);
    Kelvane::RequestType marker;
    publisher.Publish("test_marker", marker);
    ASSERT_TRUE(waitUntil([&] { return drained.load(); }, 5000ms));
    EXPECT_TRUE(waitUntil(
        [&] {
            client.ExecuteDeferredEventHandlers(0);
            return stops == 1;
        },
        2000ms));
    EXPECT_TRUE(log.contains("Weld started at"));
}

}  // namespace
