// The replayed cloud records: the bodies they become, and what the repository is told.

#include <gtest/gtest.h>

#include <functional>

#include "BusHandlerTestSupport.h"
#include "CloudRecordHandlers.h"
#include "VIRN/CloudBodyTestSupport.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;

// Feeds replayed cloud records straight to their bus handlers and checks two outcomes: the body
// handed to a recording uploader, and the confirmation published for the record. Each test builds
// a record, calls the handler with the fixture's context, then reads the recorded uploads and
// publications. Handlers also consult program-wide state (the link and power-down flags, the
// battery voltage, the capabilities), so tests set or read those globals around the call.
// Settings, error and network records go through an upload whose result decides the confirmation.
// Capabilities are only copied into the shared state and confirmed without one.
class CloudRecordHandlersTest : public BusHandlerTest {};

// Sets only what the settings tests share, so a field appears in a body only if the case filled it
// or remembered state supplied it. The serial 77 is deliberately non-zero: the upload must carry
// 0, which would prove nothing if the record held 0 as well.
Kelvane::DeviceSettings settingsRecord() {
    Kelvane::DeviceSettings settings;
    settings.setId("ds-1");
    settings.set_timestamp(at(1750000001000));
    settings.set_messageSerial(77);
    return settings;
}

TEST_F(CloudRecordHandlersTest, DeviceSettingsBecomeABodyWithAFreshSerial) {
    struct Case {
        const char* name;
        std::function<void(Kelvane::DeviceSettings&)> fill;
        const char* body;  // the inner object of "DeviceSettingsBody_v1"
        bool outgoingCommands;
    };
    // The sensor value is cut to its low byte, a zero byte means no sensor, and otherwise the body
    // carries the byte minus one: 3 gives 2, 0x101 has low byte 1 and gives 0, and 256 has low
    // byte 0 and is omitted. A body left as {} is still uploaded and confirmed.
    const Case cases[] = {
        {"sensor 3", [](auto& s) { s.set_currentSensorConfig(3); }, R"({"CurrentSensorConfiguration":2})",
         false},
        {"sensor 256 keeps its low 8 bits: none", [](auto& s) { s.set_currentSensorConfig(256); }, "{}",
         false},
        {"sensor 0x101", [](auto& s) { s.set_currentSensorConfig(0x101); },
         R"({"CurrentSensorConfiguration":0})", false},
        {"operator asks for commands", [](auto& s) { s.set_operatorID("op-7"); }, R"({"OperatorId":"op-7"})",
         true},
        {"lifetime and power source",
         [](auto& s) {
             s.set_lifetimeArc(321.5);
             s.set_powerSourceReportedSerialNumber("PS-9");
         },
         R"({"PowerSourceSerialNumber":"PS-9","LifetimeArc":321.5})", false},
        {"negative lifetime left out", [](auto& s) { s.set_lifetimeArc(-1); }, "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders belong to the fixture and keep growing, so without these clears the checks
        // on the first upload and the sole publication would meet an earlier case's entries.
        uploader.uploads.clear();
        published.clear();
        Kelvane::DeviceSettings settings = settingsRecord();
        c.fill(settings);
        onDelayedDeviceSettings(context, settings);
        ASSERT_EQ(uploader.uploads.size(), 1u);
        const Upload& upload = uploader.uploads[0];
        EXPECT_EQ(upload.kind, Upload::Data);
        EXPECT_EQ(upload.messageSerial, 0u) << "not the record's serial";
        EXPECT_EQ(upload.sendOutgoingCommands, c.outgoingCommands);
        EXPECT_EQ(upload.time, settings.get_timestamp());
        Json tree(cJSON_Parse(upload.json.c_str()));
        expectTree(tree.get(), std::string(R"({"DeviceSettingsBody_v1":)") + c.body + "}");
        EXPECT_EQ(only().member("confirmed"), "true");
    }
}

TEST_F(CloudRecordHandlersTest, ABatteryVoltageIsRememberedForLaterBodies) {
    Kelvane::DeviceSettings settings = settingsRecord();
    settings.set_batteryVoltage(3.256);
    onDelayedDeviceSettings(context, settings);
    EXPECT_DOUBLE_EQ(gBatteryVoltage.load(), 3.256);
    // Zero counts as no reading and must not overwrite the remembered voltage. The global keeps
    // the full 3.256 and rounding happens in the body, so this second record still reports 3.26.
    settings.set_batteryVoltage(0);
    onDelayedDeviceSettings(context, settings);
    ASSERT_EQ(uploader.uploads.size(), 2u);
    EXPECT_EQ(uploader.uploads[1].json, R"({"DeviceSettingsBody_v1":{"BatteryVoltage":3.26}})");
}

// Both uploads keep the record's own time, so a late replay does not shift the event to the moment
// of sending. Each confirmation repeats the record's id and names the channel it came from, which
// ties it to one stored record.
TEST_F(CloudRecordHandlersTest, ErrorAndNetworkRecordsBecomeTheirBodies) {
    Kelvane::ErrorLogType error;
    error.setId("err-1");
    error.set_code("2");
    error.set_message("Firmware update failed");
    error.set_timestamp(at(1750000002000));
    error.set_messageSerial(5);
    onDelayedErrorLog(context, error);

    Kelvane::NetworkInfo info;
    info.setId("net-1");
    // Unlike the lifetime, where a negative value is dropped, a negative signal strength is a real
    // reading and must reach the body.
    info.set_signalStrength(-61);
    info.set_wiFiIsConnected(true);
    info.set_timestamp(at(1750000003000));
    onDelayedNetworkInfo(context, info);

    ASSERT_EQ(uploader.uploads.size(), 2u);
    EXPECT_EQ(uploader.uploads[0].json,
              R"({"ErrorBody_v1":{"Code":"2","Message":"Firmware update failed"}})");
    EXPECT_EQ(uploader.uploads[0].time, error.get_timestamp());
    EXPECT_EQ(uploader.uploads[0].messageSerial, 0u);
    EXPECT_EQ(uploader.uploads[1].json,
              R"({"ConnectionPropertiesBody_v1":{"WifiSignalStrength":-61,"WifiConnectionStatus":true}})");
    EXPECT_EQ(uploader.uploads[1].time, info.get_timestamp());
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].json, R"({"id":"err-1","channel":"delayed_error_log","confirmed":true})");
    EXPECT_EQ(published[1].json, R"({"id":"net-1","channel":"delayed_network_info","confirmed":true})");
}

TEST_F(CloudRecordHandlersTest, RecordsAreConfirmedOnlyWhenStoredOrNeverStorable) {
    struct Case {
        const char* name;
        bool connected;
        bool poweringDown;
        int upload;
        const char* confirmed;
        size_t uploads;
    };
    // A refused body is confirmed because replaying the same record could not succeed, while a
    // server error or an unusable batch file leaves the record unconfirmed. Offline or powering
    // down, no upload is attempted at all.
    const Case cases[] = {
        {"stored", true, false, 0, "true", 1},          {"refused body", true, false, -22, "true", 1},
        {"server error", true, false, 500, "false", 1}, {"batch file unusable", true, false, -9, "false", 1},
        {"not connected", false, false, 0, "false", 0}, {"powering down", true, true, 0, "false", 0},
    };
    using Handler = std::function<void(BusHandlerContext&)>;
    // Every handler runs against every case, 6 by 3 or 18 runs, so the three record types must
    // follow one confirmation rule.
    const Handler handlers[] = {
        [](BusHandlerContext& c) {
            Kelvane::DeviceSettings r = settingsRecord();
            onDelayedDeviceSettings(c, r);
        },
        [](BusHandlerContext& c) {
            Kelvane::ErrorLogType r;
            r.set_timestamp(at(1750000000000));
            onDelayedErrorLog(c, r);
        },
        [](BusHandlerContext& c) {
            Kelvane::NetworkInfo r;
            r.set_timestamp(at(1750000000000));
            onDelayedNetworkInfo(c, r);
        },
    };
    for (const Case& c : cases) {
        for (const Handler& handle : handlers) {
            SCOPED_TRACE(c.name);
            gIsConnectedToInternet = c.connected;
            gPoweringDownNow = c.poweringDown;
            uploader.uploads.clear();
            // In the last two cases the scripted result is 0, a success, so their "false" has to
            // come from the flags and not from the upload.
            uploader.dataResults = {c.upload};
            published.clear();
            handle(context);
            EXPECT_EQ(only().member("confirmed"), c.confirmed);
            EXPECT_EQ(uploader.uploads.size(), c.uploads);
            // Even the 500 leaves the flag true here.
            EXPECT_EQ(gIsConnectedToInternet.load(), c.connected) << "only the weld replays judge the link";
            uploader.dataResults.clear();
        }
    }
}

TEST_F(CloudRecordHandlersTest, CapabilitiesAreTakenAndAlwaysConfirmed) {
    // With the link down, an upload-based handler would answer "false"; the confirmation below
    // shows that this one does not depend on the link.
    gIsConnectedToInternet = false;
    Kelvane::DeviceCapabilities capabilities;
    capabilities.setId("cap-1");
    capabilities.set_allowsFeederAttachment(true);
    capabilities.set_realTimeStatusDrivenByEvents(true);
    capabilities.set_reportsVolts(true);
    capabilities.set_reportsGasFlowRate(true);
    onDelayedDeviceCapabilities(context, capabilities);
    EXPECT_EQ(only().json, R"({"id":"cap-1","channel":"delayed_device_capabilities","confirmed":true})");
    // Taken after the handler has returned, since a std::mutex held here could not be locked again
    // by a handler on the same thread.
    std::lock_guard<std::mutex> lock(gCapabilitiesMutex);
    EXPECT_TRUE(gCapabilities.capabilitiesUpdated);
    EXPECT_TRUE(gCapabilities.allowsOnlineFirmwareUpdate);
    EXPECT_TRUE(gCapabilities.allowsFeederAttachment);
    // The record sets this flag to true, so false shows that the handler copies chosen flags and
    // not the whole record. The amps flag below is false because the record never set it.
    EXPECT_FALSE(gCapabilities.realTimeStatusDrivenByEvents) << "not one of the flags taken";
    EXPECT_TRUE(gCapabilities.reportsVolts);
    EXPECT_TRUE(gCapabilities.reportsGasFlowRate);
    EXPECT_FALSE(gCapabilities.reportsAmps);
    EXPECT_TRUE(uploader.uploads.empty());
}

}  // namespace
