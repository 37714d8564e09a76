/*
 * Runs a CarrierCommInterface against a simulated carrier and checks both sides: the frames that
 * reach the simulator, and the bus messages, files, logs and system calls that result. A test
 * sends a frame or calls the carrier object, then compares what came out. Frames from the
 * simulator are handled asynchronously, so a test waits for an Ack, a message or a log line before
 * it looks at the effects. Received frames add up within a test until they are cleared, so
 * expected counts and indexes depend on the last clearReceived.
 */
#include "CarrierCommInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "BusRecorder.h"
#include "CarrierOnBus.h"
#include "LogCapture.h"
#include "PowerCut.h"
#include "DurableSync.h"
#include "CarrierFrameCodec.h"
#include "CarrierSimulator.h"
#include "ChildProcess.h"
#include "EventServer.h"
#include "FakeHalClocks.h"
#include "HalGlobals.h"
#include "HalUart.h"
#include "LinuxSerial.h"
#include "ReceiveLoop.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::LogCapture;
using Kelvane::test::CarrierFrame;
using Kelvane::test::CarrierSimulator;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

CarrierSimulator::Options carrierOptions() {
    CarrierSimulator::Options options;
    options.appVersion = "604121E";
    options.bootloaderVersion = "B1";
    options.boardRevision = 3;
    return options;
}

// Every topic that a test here passes to bus->next is named in SetUp. A test that reads another
// topic needs it added to that list.
struct CommandLayer : Kelvane::test::CarrierOnBus {
    CommandLayer() : CarrierOnBus(carrierOptions()) {}
    void SetUp() override {
        startCarrierOnBus({"error_log", "carrier_info", "device_settings", "time_sync", "power_down_status"});
    }

    // The first payload byte is the carrier's HAL version: the default 8 comes back as HALVersion
    // 8 in carrier_info, and a payload starting with 5 makes CarrierHALVersion() return 5.
    void heartbeat(const Bytes& payload = {8, 0, 0, 0, 0, 0}) { simulator.sendFrame(CommCommands_CarrierAlive, payload); }
    // GetRTC is the last command of the exchange, so once it has arrived the others have been sent
    // too. Taking carrier_info off the bus and clearing the frames lets the caller count from
    // zero.
    void runStartupExchange() {
        heartbeat();
        ASSERT_TRUE(simulator.waitForCount(CommCommands_GetRTC, 1, 3s));
        ASSERT_NE(bus->next("carrier_info"), nullptr);
        simulator.clearReceived();
    }
    // `times`: the frames the reply answers; -1, every one.
    void answerWith(uint8_t command, const Bytes& data, int times = 1) {
        // Counted rules for one command are used up in the order they were added, so two calls
        // with the default count give the first and the second request different replies.
        CarrierSimulator::Rule rule;
        rule.command = command;
        rule.reply = CarrierSimulator::Reply::AckWith;
        rule.data = data;
        rule.times = times;
        simulator.addRule(rule);
    }
    std::vector<int> commandsReceived() {
        std::vector<int> out;
        for (const auto& r : simulator.received()) {
            out.push_back(r.frame.command);
        }
        return out;
    }
    // Clock settings and shell commands show up as lines in this file below the test's root, for
    // example "clock ..." or "command ...", so a test can compare the whole text.
    std::string systemCalls() { return readFile(root.file("/Kelvane/system_calls.log")); }
};

TEST_F(CommandLayer, FirstHeartbeatRunsTheStartupExchangeOnce) {
    heartbeat();
    ASSERT_TRUE(simulator.waitForCount(CommCommands_GetRTC, 1, 3s));
    // The comparison covers the order as well as the set: the heartbeat is acknowledged first, and
    // GetRTC closes the exchange, which the waits on GetRTC in this fixture rely on.
    EXPECT_EQ(commandsReceived(), (std::vector<int>{CommCommands_Ack, CommCommands_GetBootloaderVersion,
                                                    CommCommands_GetCarrierVersion, CommCommands_BoardRevision,
                                                    CommCommands_AdminAccess, CommCommands_GetVBat,
                                                    CommCommands_GetRTC}));
    EXPECT_TRUE(simulator.receivedOf(CommCommands_AdminAccess)[0].frame.payload.empty());

    // The simulator reports the version set in carrierOptions, which differs from the expected one
    // in its last letter. The mismatch is reported, yet the exchange still completes and
    // carrier_info follows.
    const auto mismatch = bus->next("error_log");
    ASSERT_NE(mismatch, nullptr);
    EXPECT_EQ(BusRecorder::text(mismatch, "code"), "SWMismatch_System");
    EXPECT_EQ(BusRecorder::text(mismatch, "message"), "604121E received, but expecting 604121F");
    const auto info = bus->next("carrier_info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(BusRecorder::text(info, "appVersion"), "604121E");
    EXPECT_EQ(BusRecorder::text(info, "bootloaderVersion"), "B1");
    EXPECT_EQ(BusRecorder::number(info, "HALVersion"), 8);
    const auto battery = bus->next("device_settings");  // on the test's bus path, not the default
    ASSERT_NE(battery, nullptr);
    EXPECT_EQ(BusRecorder::number(battery, "batteryVoltage"), 12.5);
    EXPECT_TRUE(log.contains("Deprecated AdminAccess command sent by carrier 0d1"));

    simulator.clearReceived();
    heartbeat();
    ASSERT_TRUE(simulator.waitForCount(CommCommands_Ack, 1, 2s));
    // The Ack alone would not show that the exchange stayed away, so this leaves time for further
    // commands to arrive before the list is compared.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(commandsReceived(), std::vector<int>{CommCommands_Ack});
    EXPECT_TRUE(simulator.received()[0].frame.payload.empty());
    EXPECT_EQ(bus->next("error_log", 100ms), nullptr);
}

// Each length in a fixture of its own: an Ack later than the command layer's wait has the
// command sent again, and the answer to the copy would come in the other's turn.
TEST_F(CommandLayer, BatteryReplyOfFourBytesIsPublished) {
    // A little-endian 32-bit float: the bytes read as 0x41480000, which is 1.5625 times 2 to the
    // power 3, or 12.5.
    answerWith(CommCommands_GetVBat, {0x00, 0x00, 0x48, 0x41});
    EXPECT_EQ(carrier->SendCommand(CommCommands_GetVBat, 0, nullptr, 200), KelvaneNetMaster::commError_None);
    const auto settings = bus->next("device_settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(BusRecorder::number(settings, "batteryVoltage"), 12.5);
    EXPECT_EQ(HalGlobals::g_batteryVoltage, 12.5f);
}

// The two bytes are the upper half of the 12.5 used above. A float needs four, so the reply has to
// be logged and dropped rather than read past its end.
TEST_F(CommandLayer, BatteryReplyOfTwoBytesIsNotPublished) {
    answerWith(CommCommands_GetVBat, {0x48, 0x41}, -1);  // a copy sent again too
    carrier->SendCommand(CommCommands_GetVBat, 0, nullptr, 200);
    EXPECT_TRUE(log.contains("Unable to process VBat"));
    EXPECT_EQ(bus->next("device_settings", 200ms), nullptr);
}

TEST_F(CommandLayer, CarrierClockSetsTheModuleClockOnceInCloudModeWhenValid) {
    // Year 25, month 3, day 7, 14:05:09 and two zero millisecond bytes. That is
    // 2025-03-07T14:05:09Z, or 1741356309 in Unix seconds, the number expected in the system call
    // log below.
    const Bytes valid = {0x19, 3, 7, 0x0E, 5, 9, 0, 0};
    const Bytes month13 = {0x19, 13, 7, 0x0E, 5, 9, 0, 0};
    struct Case {
        const char* name;
        bool cloud;
        Bytes first;
        Bytes second;
        bool setsClock;
    };
    // Year 24 is a valid calendar date and is still refused, while year 25 is taken, so the clock
    // is set only from a reply that passes a year check as well as the calendar check.
    const std::vector<Case> cases = {
        {"not in cloud mode", false, valid, valid, false},
        {"year 24", true, {0x18, 3, 7, 0x0E, 5, 9, 0, 0}, {0x18, 3, 7, 0x0E, 5, 9, 0, 0}, false},
        {"month 13", true, month13, month13, false},
        {"day 0", true, {0x19, 3, 0, 0x0E, 5, 9, 0, 0}, {0x19, 3, 0, 0x0E, 5, 9, 0, 0}, false},
        // The one attempt of a run is spent on a reply that does not convert.
        {"month 13, then valid", true, month13, valid, false},
        {"valid", true, valid, valid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is a global that outlives the object, so each case sets it before its object is
        // built.
        gVirnEnabled = c.cloud;
        CarrierCommInterface fresh(port, client, busPath);  // the clock is taken once per run
        // Emptied for each case, because the comparison below is with the whole file and an
        // earlier case's clock line would count against this one.
        writeFile(root.file("/Kelvane/system_calls.log"), "");
        answerWith(CommCommands_GetRTC, c.first);
        answerWith(CommCommands_GetRTC, c.second);
        receiveLoop->stop();  // the test's object receives for itself
        // Two requests, so that the valid case proves a second good reply sets nothing, and the
        // mixed case proves a second reply is not tried.
        fresh.SendCommand(CommCommands_GetRTC, 0, nullptr, 200);
        fresh.SendCommand(CommCommands_GetRTC, 0, nullptr, 200);
        EXPECT_EQ(systemCalls(), c.setsClock ? "clock 1741356309.000000000\n" : "");
        // A message that should come gets a generous wait, while one that should not come costs
        // only 200 ms per case.
        const auto sync = bus->next("time_sync", c.setsClock ? 2000ms : 200ms);
        ASSERT_EQ(sync != nullptr, c.setsClock);
        if (sync) {
            EXPECT_EQ(BusRecorder::text(sync, "serverTimestamp"), "/Date(1741356309000)/");
            EXPECT_EQ(BusRecorder::flag(sync, "receivedTimeFromCloud"), false);
            EXPECT_EQ(bus->next("time_sync", 200ms), nullptr);  // one publication for two replies
        }
        // The loop was stopped for this case only; the fixture's own receiver takes the port back
        // before the next one.
        receiveLoop->start();
    }
}

TEST_F(CommandLayer, PowerFailAndResetAnnounceThePowerDown) {
    simulator.sendFrame(CommCommands_PowerFail);
    auto status = bus->next("power_down_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::flag(status, "isPoweringDown"), true);
    EXPECT_EQ(BusRecorder::text(status, "nameOfCaller"), "HAL");
    EXPECT_EQ(BusRecorder::text(status, "reasonForPowerdown"), "Carrier indicated a power fail");
    ASSERT_TRUE(simulator.waitForCount(CommCommands_Ack, 1, 2s));

    simulator.sendFrame(CommCommands_SBC_Reset);
    status = bus->next("power_down_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::text(status, "reasonForPowerdown"), "Received a reset request from Carrier");
    // The whole log is compared after both frames, so this also shows that the power fail
    // announced the shutdown without running a command.
    EXPECT_EQ(systemCalls(), "command shutdown -r now &\n");
    // Frames were not cleared in between, so the count of 2 includes the Ack for the power fail.
    EXPECT_TRUE(simulator.waitForCount(CommCommands_Ack, 2, 2s));
}

// Each case lists the complete answer in order. An empty list means the frame must draw no reply
// at all, not even an Ack.
TEST_F(CommandLayer, AnswersTheCarriersOwnFrames) {
    struct Case {
        const char* name;
        uint8_t command;
        Bytes payload;
        std::vector<CarrierFrame> expected;
    };
    std::string firmware = "604118D_NTP_Disabled_Patch_241105b";
    Bytes firmwareReply(firmware.begin(), firmware.end());
    // The version text goes out with its terminating zero, which counts towards the payload
    // length.
    firmwareReply.push_back(0);
    // The SD card question draws two frames: an empty Ack and then a separate status frame, whose
    // byte is 0 while no card entry exists. A comms test is the one case whose Ack carries the
    // request's payload back.
    const std::vector<Case> cases = {
        {"comms test echo", CommCommands_CommsTest, {1, 2, 3}, {{CommCommands_Ack, {1, 2, 3}}}},
        {"firmware versions", CommCommands_GetFirmwareVersions, {}, {{CommCommands_Ack, firmwareReply}}},
        {"SD card question", CommCommands_SDCardStatus, {}, {{CommCommands_Ack, {}}, {CommCommands_SDCardStatus, {0}}}},
        {"carrier-sent clock question", CommCommands_GetRTC, {}, {{CommCommands_Ack, {}}}},
        {"sample data", CommCommands_SampleData, {9}, {{CommCommands_Ack, {}}}},
        {"unexpected Ack", CommCommands_Ack, {}, {}},
        {"unknown 45", 45, {}, {}},
        {"dropbear", CommCommands_Dropbear, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simulator.clearReceived();
        simulator.sendFrame(c.command, c.payload);
        // For cases that expect nothing this holds at once, and the pause below does the checking.
        // The result is not asserted here because the size comparison reports a missing frame.
        simulator.waitUntil([&](const auto& frames) { return frames.size() >= c.expected.size(); }, 2s);
        std::this_thread::sleep_for(100ms);  // nothing more follows
        const auto received = simulator.received();
        ASSERT_EQ(received.size(), c.expected.size());
        for (size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].frame.command, c.expected[i].command);
            EXPECT_EQ(received[i].frame.payload, c.expected[i].payload);
        }
    }
    // The frames that get no answer are only logged: the wait is for the log, as the 100 ms
    // above may pass before a loaded HAL has read the last one.
    EXPECT_TRUE(Kelvane::test::waitUntil([&] { return log.contains("Unknown packet received 0d45"); }, 2s));
    EXPECT_TRUE(Kelvane::test::waitUntil(
        [&] { return log.contains("Deprecated Dropbear command called by carrier: 0d41"); }, 2s));

    simulator.clearReceived();
    // An entry with an mmcblk name is enough for the card to count as present; the file is empty.
    // The same question is now answered with 1.
    writeFile(root.file("/run/media/mmcblk1p1"), "");
    simulator.sendFrame(CommCommands_SDCardStatus);
    ASSERT_TRUE(simulator.waitForCount(CommCommands_SDCardStatus, 1, 2s));
    EXPECT_EQ(simulator.receivedOf(CommCommands_SDCardStatus)[0].frame.payload, Bytes{1});
}

TEST_F(CommandLayer, CarrierErrorTextsGoToTheCarrierLog) {
    const std::string text = "Overcurrent on rail3";
    const std::string path = root.file("/Kelvane/log/Carrier.log");
    simulator.sendFrame(CommCommands_CarrierErrorMessage, Bytes(text.begin(), text.end()));
    ASSERT_TRUE(simulator.waitForCount(CommCommands_Ack, 1, 2s));
    // The file is read as soon as the Ack is seen, so the handler has to append the text before it
    // acknowledges the frame.
    const std::string logged = readFile(path);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
    EXPECT_NE(logged.find(") - Overcurrent on rail3\n"), std::string::npos);

    // One byte above the 100000 limit. The old log moves to Carrier.log.1 with its full size, and
    // the new text starts a fresh file.
    writeFile(path, std::string(100001, '.'));
    simulator.sendFrame(CommCommands_CarrierErrorMessage, Bytes(text.begin(), text.end()));
    ASSERT_TRUE(simulator.waitForCount(CommCommands_Ack, 2, 2s));
    EXPECT_EQ(readFile(path + ".1").size(), 100001u);
    EXPECT_NE(readFile(path).find("Overcurrent"), std::string::npos);
}

TEST_F(CommandLayer, AdminAccessRecordIsSentOnlyWhenItsDateReads) {
    Kelvane::AdminAccessSettings settings;
    settings.set_enableConsole(true);
    settings.set_enableShell(false);
    // The date is cut off after the month, so it does not parse. Both refusals must happen before
    // anything is sent, which the empty frame list below confirms.
    settings.set_expiryDate("2025-06");
    EXPECT_FALSE(carrier->SendAdminAccessStatus(settings));
    settings.set_expiryDate("");
    EXPECT_FALSE(carrier->SendAdminAccessStatus(settings));
    EXPECT_TRUE(simulator.receivedOf(CommCommands_AdminAccess).empty());

    // The refusals above released the lock: this record goes.
    settings.set_expiryDate("2025-06-30T23:59:59.000Z");
    EXPECT_TRUE(carrier->SendAdminAccessStatus(settings));
    // The date as single bytes 25, 6, 30, 23, 59, 59, then two zero bytes of milliseconds, then 1
    // for the enabled console and 0 for the disabled shell.
    EXPECT_EQ(told(CommCommands_AdminAccess),
              (std::vector<Bytes>{{0x19, 0x06, 0x1E, 0x17, 0x3B, 0x3B, 0x00, 0x00, 0x01, 0x00}}));

    // Every copy refused: on a loaded host the record above may have been sent again after a
    // late Ack, and that copy, still on its way, would take one of a counted few refusals.
    CarrierSimulator::Rule refuse;
    refuse.command = CommCommands_AdminAccess;
    refuse.reply = CarrierSimulator::Reply::Nack;
    refuse.reason = MsgNack_CommandFailed;
    refuse.times = -1;
    simulator.addRule(refuse);
    EXPECT_FALSE(carrier->SendAdminAccessStatus(settings));
    EXPECT_TRUE(log.contains("Failed to send Admin access request to Carrier"));
}

TEST_F(CommandLayer, ArcStartThresholdIsStoredAndAnnounced) {
    // A request for 5 is stored and announced as 8, while the 20 in the next test is stored
    // unchanged.
    carrier->UpdateStoredConfig(5);
    const auto settings = bus->next("device_settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(BusRecorder::number(settings, "arcStartThreshold"), 8);
    EXPECT_EQ(readFile(root.file("/Kelvane/system.config")), "{\n\t\"ArcStartAmps\":\t8\n}");

    // Zero changes nothing: no announcement goes out and the file keeps the 8.
    carrier->UpdateStoredConfig(0);
    EXPECT_EQ(bus->next("device_settings", 200ms), nullptr);
    EXPECT_EQ(readFile(root.file("/Kelvane/system.config")), "{\n\t\"ArcStartAmps\":\t8\n}");

    writeFile(root.file("/Kelvane/system.config"), "{\"ArcStartAmps\": 42}");
    uint16_t threshold = 0;
    CarrierCommInterface::ReadStoredConfig(threshold);
    EXPECT_EQ(threshold, 42);
    // Text that does not parse leaves the output argument untouched, so the 42 from the previous
    // read remains. A caller has to initialise the variable before reading.
    writeFile(root.file("/Kelvane/system.config"), "not json");
    CarrierCommInterface::ReadStoredConfig(threshold);
    EXPECT_EQ(threshold, 42);
}

// The threshold file is replaced whole and made durable: a cut right after the update keeps the
// new value, and one during it the previous value, never an empty file that would read as the
// default. A threshold the card cannot take (full) is logged, not announced, and the stored one
// stays in force.
TEST_F(CommandLayer, ArcStartThresholdSurvivesAPowerCutAndAFailedWriteKeepsTheOld) {
    const std::string path = root.file("/Kelvane/system.config");
    carrier->UpdateStoredConfig(12);
    // Set up after 12 is stored and before 20 is written, so the cut falls right behind the second
    // update and reading 12 or 0 would be a failure.
    Kelvane::test::PowerCut power(root.file("/Kelvane"));
    carrier->UpdateStoredConfig(20);
    power.cut();
    uint16_t threshold = 0;
    CarrierCommInterface::ReadStoredConfig(threshold);
    EXPECT_EQ(threshold, 20);
    // Takes the announcements of 12 and 20 off the bus. Otherwise the check for silence after the
    // failed write would find one of them.
    while (bus->next("device_settings", 200ms) != nullptr) {
    }

    Kelvane::setSyncFailure(path, ENOSPC);
    // Hides the fixture's log inside this test, so the search below covers just the messages from
    // the failed write onwards.
    LogCapture log;
    carrier->UpdateStoredConfig(30);
    // The failure is set through a free function and not tied to a scope, so it is lifted right
    // after the one update it is meant for.
    Kelvane::setSyncFailure("", 0);
    EXPECT_TRUE(log.contains("Unable to write the arc start threshold to " + path)) << log.text();
    EXPECT_EQ(bus->next("device_settings", 200ms), nullptr) << "announced though not stored";
    // The threshold held in memory must agree with the file: a value that was not stored must not
    // take effect either.
    EXPECT_EQ(CarrierCommInterface::mArcMinThreshold, 20);
    // A second cut shows that the failed write left the durable copy alone, not only the copy
    // visible before the cut.
    power.cut();
    CarrierCommInterface::ReadStoredConfig(threshold);
    EXPECT_EQ(threshold, 20);
}

TEST_F(CommandLayer, SensorSelectionIsAnnouncedCountedFromOne) {
    Kelvane::IncomingCommands commands;
    commands.set_currentSensorType(2);
    EXPECT_TRUE(carrier->SendServerCommands(commands));
    // The carrier gets the selection as it came, counted from zero, while the bus announcement
    // below adds one: 2 becomes 3.
    EXPECT_EQ(simulator.receivedOf(CommCommands_CurrentSensorSelection)[0].frame.payload, Bytes{2});
    const auto settings = bus->next("device_settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(BusRecorder::number(settings, "currentSensorConfig"), 3);
}

TEST_F(CommandLayer, LedStatesFollowTheCarriersAcknowledgements) {
    carrier->SendLedUpdate(CarrierCommInterface::ethernetLED, true);
    carrier->SendLedUpdate(CarrierCommInterface::ethernetLED, true);
    // Two identical updates give one frame: the first was acknowledged and remembered, so the
    // second has nothing new to send.
    EXPECT_EQ(simulator.receivedOf(CommCommands_EnetUp).size(), 1u);

    // A refused update is not cached, so the next event repeats it.
    CarrierSimulator::Rule refuse;
    refuse.command = CommCommands_WiFiUp;
    refuse.reply = CarrierSimulator::Reply::Nack;
    refuse.reason = MsgNack_CommandFailed;
    // Three refusals use up the attempts of the first call. The second call is then acknowledged
    // on its first attempt, which makes the 4 frames counted below.
    refuse.times = 3;
    simulator.addRule(refuse);
    carrier->SendLedUpdate(CarrierCommInterface::wifiLED, true);
    carrier->SendLedUpdate(CarrierCommInterface::wifiLED, true);
    EXPECT_EQ(simulator.receivedOf(CommCommands_WiFiUp).size(), 4u);
    EXPECT_TRUE(carrier->OldLedStatus().isWifiLedOn);

    // A heartbeat asks for every state again; a 5-version carrier gets seven LED settings.
    runStartupExchange();
    heartbeat({5, 0, 0, 0, 0, 0});
    // Both conditions are set while the heartbeat is handled, so the wait covers them together. An
    // update sent earlier could still be held back as already known.
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] { return carrier->CarrierHALVersion() == 5 && carrier->mForceLEDRefresh.load(); }, 2s));
    carrier->SendLedUpdate(CarrierCommInterface::ethernetLED, true);
    // The Ethernet LED was on and acknowledged before, so this frame exists only because of the
    // forced refresh. The count is 1 since runStartupExchange cleared the earlier one.
    EXPECT_EQ(simulator.receivedOf(CommCommands_EnetUp).size(), 1u);
    carrier->SendTarrowindLedSettings(1, 2, 3, 4, 5, 6, 7, 8, 9);
    // The last two of the nine values are dropped for version 5. After the version 8 heartbeat
    // below, the same call sends all nine.
    EXPECT_EQ(simulator.receivedOf(CommCommands_SetTarrowindLedSettings)[0].frame.payload,
              (Bytes{1, 2, 3, 4, 5, 6, 7}));
    heartbeat();
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return carrier->CarrierHALVersion() == 8; }, 2s));
    carrier->SendTarrowindLedSettings(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(simulator.receivedOf(CommCommands_SetTarrowindLedSettings)[1].frame.payload,
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The carrier's raw data follows the age of the PC bridge's last check-in, measured on the
// monotonic clock: neither a step of the wall clock back nor one forward switches it.
TEST_F(CommandLayer, RawDataReportingFollowsThePcBridgeCheckInsNotTheWallClock) {
    using std::chrono::hours;
    using std::chrono::milliseconds;
    // 3650 days of 24 hours.
    constexpr hours kTenYears{87600};
    struct Step {
        const char* name;
        bool checkIn;                 // the bridge checks in, then time passes
        milliseconds passed;          // before the heartbeat
        hours wallStep;               // the wall clock is set meanwhile
        std::vector<Bytes> switched;  // DataTransmitEnable sent at this heartbeat
    };
    // Steps build on each other. After the first check-in the age grows to 1.0, 1.9 and 2.0 s, and
    // reporting goes off at 2.0 s. The later check-ins are 0.5 s and 1.5 s old at their
    // heartbeats, so the first switches it on and the second sends nothing. Another 3 s make the
    // age 4.5 s and switch it off. A frame is expected only where the state changes.
    const Step steps[] = {
        {"check-in", true, milliseconds(0), hours(0), {Bytes{1}}},
        {"1 s on, wall 2 h back", false, milliseconds(1000), hours(-2), {}},
        {"1.9 s on, wall 10 y forward", false, milliseconds(900), kTenYears, {}},
        {"2 s without a check-in", false, milliseconds(100), hours(0), {Bytes{0}}},
        {"wall 2 h back without a check-in", false, milliseconds(1000), hours(-2), {}},
        {"check-in, wall 10 y back", true, milliseconds(500), -kTenYears, {Bytes{1}}},
        {"check-in, wall 2 h back", true, milliseconds(1500), hours(-2), {}},
        {"3 s without a check-in", false, milliseconds(3000), hours(0), {Bytes{0}}},
    };
    Kelvane::test::FakeHalClocks clocks;
    // Starts with a check-in an hour old, so reporting is off during the startup exchange and the
    // first step has a change to show. The fake clocks are in place first, so this time comes from
    // them.
    HalGlobals::g_QuorvantineUpdateTimer = HalGlobals::monotonicNow() - hours(1);
    runStartupExchange();

    // Returns once the carrier thread has handled what was sent before: the echo of a test frame
    // comes only from its receive path. A frame that arrives while a command waits for its Ack is
    // swallowed by that wait, so it is sent again.
    uint8_t marker = 0;
    const auto settled = [&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            // Every attempt carries a new marker, so a late echo of an earlier one is not mistaken
            // for this one. Eight steps of at most 20 attempts use 160 values, which a byte holds
            // without repeating.
            const Bytes echo{0x5A, ++marker};
            simulator.sendFrame(CommCommands_CommsTest, echo);
            const bool echoed = simulator.waitUntil(
                [&](const std::vector<CarrierSimulator::Received>& received) {
                    for (const auto& r : received) {
                        if (r.frame.command == CommCommands_Ack && r.frame.payload == echo) {
                            return true;
                        }
                    }
                    return false;
                },
                250ms);
            if (echoed) {
                return true;
            }
        }
        return false;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        simulator.clearReceived();
        // The check-in is stamped before time advances, so step.passed is its age when the
        // heartbeat arrives.
        if (step.checkIn) {
            HalGlobals::g_QuorvantineUpdateTimer = HalGlobals::monotonicNow();
        }
        clocks.advance(step.passed);
        clocks.stepWall(step.wallStep);
        heartbeat();
        // Without this the frames could be compared before the heartbeat was handled, and a step
        // that expects none would pass for the wrong reason.
        ASSERT_TRUE(settled());
        EXPECT_EQ(told(CommCommands_DataTransmitEnable), step.switched);
    }
}

}  // namespace
