// Every cloud body against its golden JSON: the values, the "when" rules and the key order the
// cloud reads.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CloudBodyTestSupport.h"
#include "KelvaneColumnDefinition.h"
#include "KelvaneConnectionPropertiesBody.h"
#include "KelvaneDeviceSettingsBody.h"
#include "KelvaneEndWeldBody.h"
#include "KelvaneErrorBody.h"
#include "KelvaneEventBody.h"
#include "KelvaneHeartBeatBody.h"
#include "KelvanePingBody.h"
#include "KelvanePowerFailBody.h"
#include "KelvaneStartWeldBody.h"
#include "KelvaneUnitValue.h"

namespace {

using namespace Kelvane;
using KelvaneVIRN::KelvaneVIRNDataBody;
using KelvaneVIRN::test::expectTree;
using KelvaneVIRN::test::serialize;

// Builds the cloud bodies with chosen values and compares the JSON they write with golden text,
// then checks time stamps, the capabilities mark and the reading of unit values. Two helpers make
// the bodies with many fields, and a table of build functions and expected trees drives the main
// test. The edge cases sit on the limits that decide whether a key is written or left out.
// Serialising is not a pure read: for device settings it also clears a mark on the body.
const Kelvane_UnitValue kUnset;

// The process comes in as a plain int so that cases can go outside the enum's names. With
// withTextsAndUnits false, the texts are empty and the units unset, which must make their keys
// disappear from the JSON.
std::unique_ptr<KelvaneVIRNDataBody> startWeld(int process, double arcAdjust, double arcControl,
                                               bool withTextsAndUnits) {
    Kelvane_UnitValue amps(Amp, 150), volts(Volt, 22.5), ipm(IPM, 300), inch(Inch, 0.035), henry(Henry, 0.25);
    if (!withTextsAndUnits) {
        amps = volts = ipm = inch = henry = kUnset;
    }
    return std::make_unique<Kelvane_StartWeldBody>(
        "weld-1", static_cast<VirnProcessId>(process), 7, withTextsAndUnits ? "ER70S-6" : "",
        withTextsAndUnits ? "C25" : "", amps, volts, ipm, inch, arcAdjust, arcControl, henry,
        withTextsAndUnits ? "Right" : "");
}

// The numbers are set in both modes, so a case can test their limits with the texts left out. The
// u-boot text is passed in but has no key in the golden JSON.
std::unique_ptr<KelvaneVIRNDataBody> deviceSettings(int sensorType, double battery, double lifetime,
                                                    bool withTexts) {
    auto body = std::make_unique<Kelvane_DeviceSettingsBody>(DateTime());
    if (withTexts) {
        body->SetFirmwareInfo("fw 2.1", "app 1.4", "boot 1.0", "kernel 5.10", "uboot 2020", "sdk 3");
        body->psuSerialNumber = "PS-99";
        body->operatorId = "op7";
        // The second adapter has no MAC address: inside the list an empty text is still written as
        // "", unlike the empty texts of the body itself, whose keys are left out.
        body->networkAdapters = {{"Ethernet", "00:11:22:33:44:55", "10.0.0.2"}, {"WiFi", "", "192.168.1.9"}};
    }
    // The JSON carries the sensor type less one: 1 is sent as 0 and 3 as 2, while 0 means not
    // known and leaves the key out.
    body->currentSensorType = sensorType;
    body->batteryVoltage = battery;
    body->lifetimeArc = lifetime;
    body->arcStartThreshold = 12;  // held, never sent
    return body;
}

// The body is made by a function rather than held in the table, so it is built inside the loop,
// under the trace that names its case.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<KelvaneVIRNDataBody>()> build;
    const char* expected;
};

TEST(KelvaneVIRNDataBodyTest, BodiesSerialiseToTheirGoldenTrees) {
    // The start weld cases pin two rules. An arc value is sent only above -1000000: -999999.9
    // appears, while -1000000 and anything lower is left out. A process number outside the table,
    // such as 26 or -1, keeps its key with an empty text, so the cloud still finds "Process".
    const GoldenCase cases[] = {
        {"start weld, everything", [] { return startWeld(3, 1.5, -2, true); },
         R"({"StartWeldBody_v1":{"WeldId":"weld-1","Process":"PULSE","ProgramNumber":7,"Alloy":"ER70S-6",
             "Gas":"C25","CommandCurrent":{"Unit":"Amp","Value":150},"CommandVoltage":{"Unit":"Volt","Value":22.5},
             "CommandWFS":{"Unit":"IPM","Value":300},"WireDiameter":{"Unit":"Inch","Value":0.035},
             "CommandInductance":{"Unit":"Henry","Value":0.25},"CommandArcAdjust":1.5,"CommandArcControl":-2,
             "FeederSide":"Right"}})"},
        {"start weld, last process, arc values just above the marker",
         [] { return startWeld(25, -999999.9, -999999.9, false); },
         R"({"StartWeldBody_v1":{"WeldId":"weld-1","Process":"MIG_JORN","ProgramNumber":7,
             "CommandArcAdjust":-999999.9,"CommandArcControl":-999999.9}})"},
        {"start weld, process past the table, arc values at the marker",
         [] { return startWeld(26, -1000000, -1000000, false); },
         R"({"StartWeldBody_v1":{"WeldId":"weld-1","Process":"","ProgramNumber":7}})"},
        {"start weld, negative process, arc values below the marker",
         [] { return startWeld(-1, -2000000, -1e9, false); },
         R"({"StartWeldBody_v1":{"WeldId":"weld-1","Process":"","ProgramNumber":7}})"},
        {"end weld, nothing set",
         [] {
             // A lifetime of 0 is left out just as the unset units are, leaving the weld id alone.
             // The later case with -1 shows that negative values are treated the same way.
             return std::make_unique<Kelvane_EndWeldBody>("w", 0.0, kUnset, kUnset, kUnset, kUnset, kUnset,
                                                          kUnset, kUnset);
         },
         R"({"EndWeldBody_v1":{"WeldId":"w"}})"},
        {"end weld, everything, duration last",
         [] {
             // ArcDuration is the third argument but the last key written. The unit texts differ
             // from the enum names in places: Pound is written as "Pounds", Gas as "CFH" and
             // Energy as "Joule".
             return std::make_unique<Kelvane_EndWeldBody>(
                 "w", 12.5, Kelvane_UnitValue(Second, 3.25), Kelvane_UnitValue(Pound, 0.5),
                 Kelvane_UnitValue(IPM, 310), Kelvane_UnitValue(Volt, 21), Kelvane_UnitValue(Amp, 180),
                 Kelvane_UnitValue(Gas, 35), Kelvane_UnitValue(Energy, 4000));
         },
         R"({"EndWeldBody_v1":{"WeldId":"w","LifetimeArc":12.5,"TotalDeposition":{"Unit":"Pounds","Value":0.5},
             "AverageWFS":{"Unit":"IPM","Value":310},"AverageVolt":{"Unit":"Volt","Value":21},
             "AverageCurrent":{"Unit":"Amp","Value":180},"AverageGas":{"Unit":"CFH","Value":35},
             "TotalEnergy":{"Unit":"Joule","Value":4000},"ArcDuration":{"Unit":"Second","Value":3.25}}})"},
        {"end weld, negative lifetime omitted",
         [] {
             return std::make_unique<Kelvane_EndWeldBody>("w", -1.0, kUnset, kUnset, kUnset, kUnset, kUnset,
                                                          kUnset, kUnset);
         },
         R"({"EndWeldBody_v1":{"WeldId":"w"}})"},
        {"device settings, everything", [] { return deviceSettings(1, 12.3456, 0.5, true); },
         R"({"DeviceSettingsBody_v1":{"KelvaneVirnFirmwareVersion":"fw 2.1","CarrierAppVersion":"app 1.4",
             "CarrierBootVersion":"boot 1.0","PowerSourceSerialNumber":"PS-99","OperatingSystemVersion":"kernel 5.10",
             "SDKVersion":"sdk 3","OperatorId":"op7","BatteryVoltage":12.35,"LifetimeArc":0.5,
             "CurrentSensorConfiguration":0,"NetworkAdapters":[
             {"Type":"Ethernet","MacAddress":"00:11:22:33:44:55","IPAddress":"10.0.0.2"},
             {"Type":"WiFi","MacAddress":"","IPAddress":"192.168.1.9"}]}})"},
        {"device settings, nothing known", [] { return deviceSettings(0, 0, 0.0001, false); },
         R"({"DeviceSettingsBody_v1":{}})"},
        {"device settings, sensor 3, negative battery",
         [] { return deviceSettings(3, -0.004, 0.00011, false); },
         R"({"DeviceSettingsBody_v1":{"BatteryVoltage":-0,"LifetimeArc":0.00011,"CurrentSensorConfiguration":2}})"},
        {"error", [] { return std::make_unique<Kelvane_ErrorBody>("E42", "Torch overheated"); },
         R"({"ErrorBody_v1":{"Code":"E42","Message":"Torch overheated"}})"},
        {"event", [] { return std::make_unique<Kelvane_EventBody>("PowerOn"); },
         R"({"EventBody_v1":{"Type":"PowerOn"}})"},
        {"heartbeat", [] { return std::make_unique<Kelvane_HeartBeatBody>(); }, R"({"HeartBeatBody_v1":{}})"},
        {"ping without reason", [] { return std::make_unique<Kelvane_PingBody>(""); },
         R"({"PingBody_v1":{}})"},
        {"ping with reason", [] { return std::make_unique<Kelvane_PingBody>("Registration"); },
         R"({"PingBody_v1":{"ReasonForPing":"Registration"}})"},
        {"connection properties",
         [] { return std::make_unique<Kelvane_ConnectionPropertiesBody>(-67, true); },
         R"({"ConnectionPropertiesBody_v1":{"WifiSignalStrength":-67,"WifiConnectionStatus":true}})"},
        {"power fail", [] { return std::make_unique<Kelvane_PowerFailBody>(); },
         R"({"PowerFailBody_v1":{}})"},
        {"unit value", [] { return std::make_unique<Kelvane_UnitValue>(Gas, 1.5); },
         R"({"Unit":"CFH","Value":1.5})"},
        {"unit value outside the table",
         [] { return std::make_unique<Kelvane_UnitValue>(static_cast<UnitType>(13), 2); },
         R"({"Unit":"","Value":2})"},
        {"column definition", [] { return std::make_unique<Kelvane_ColumnDefinition>("Amps", "Amp"); },
         R"({"Type":"Amps","Unit":"Amp"})"},
    };
    // For device settings, the battery key is left out at exactly 0 but sent when negative: -0.004
    // rounds to -0 and is still written. LifetimeArc must exceed 0.0001 and is not rounded, so
    // 0.0001 is dropped and 0.00011 goes out as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = c.build();
        auto tree = serialize(*body);
        expectTree(tree.get(), c.expected);
    }
}

TEST(KelvaneVIRNDataBodyTest, BodiesAreStampedNowUnlessGivenATime) {
    // The clock is read on both sides of the constructor, so the stamp must lie between the two
    // readings. The checks are written as "not greater" because equal readings are allowed.
    DateTime before = DateTime::Now(CLOCK_REALTIME);
    Kelvane_EventBody event("StartWeld");
    DateTime after = DateTime::Now(CLOCK_REALTIME);
    EXPECT_FALSE(before.IsGreaterThan(event.time.getTime()));
    EXPECT_FALSE(event.time.IsGreaterThan(after.getTime()));

    DateTime given(Timespec64(1700000000, 5), false);
    // A time passed in is kept as given and not replaced by the current time.
    EXPECT_EQ(Kelvane_DeviceSettingsBody(given).time, given);
}

// Serialising has a side effect here: it resets capabilitiesWereUpdated. Code that needs to know
// of a change must look at the mark before the body is written.
TEST(KelvaneVIRNDataBodyTest, SerialisingDeviceSettingsClearsTheCapabilitiesMark) {
    CapabilitiesStruct capabilities;
    capabilities.capabilitiesUpdated = true;
    capabilities.reportsGasFlowRate = true;
    capabilities.realTimeStatusDrivenByEvents = true;
    Kelvane_DeviceSettingsBody body{DateTime()};
    body.SetCapabilities(capabilities);
    EXPECT_TRUE(body.capabilitiesWereUpdated);
    EXPECT_TRUE(body.reportsGasFlowRate);
    // This capability was not set above, so it shows that SetCapabilities copies the fields one
    // for one and does not turn them all on.
    EXPECT_FALSE(body.reportsPower);

    auto tree = serialize(body);
    EXPECT_FALSE(body.capabilitiesWereUpdated);
    // The capabilities are held, not sent.
    expectTree(tree.get(), R"({"DeviceSettingsBody_v1":{}})");
}

// The unit and value are those expected after reading the text into a value that started as 2
// volts.
struct FromJsonCase {
    const char* name;
    const char* json;
    UnitType unit;
    double value;
};

// Each key is judged alone, so an unknown unit still lets the value in. An empty unit text is
// known and clears the unit to EmptyType, whereas an unknown, mistyped or missing one keeps Volt.
// Matching is case-sensitive.
TEST(KelvaneVIRNDataBodyTest, UnitValueFromJsonTakesOnlyWhatItKnows) {
    const FromJsonCase cases[] = {
        {"both", R"({"Unit":"Joule","Value":7.5})", Energy, 7.5},
        {"empty unit text", R"({"Unit":"","Value":1})", EmptyType, 1},
        {"unknown unit keeps the unit", R"({"Unit":"Furlong","Value":3})", Volt, 3},
        {"unit of another case is unknown", R"({"Unit":"volt","Value":3})", Volt, 3},
        {"mistyped keys keep both", R"({"Unit":6,"Value":"3"})", Volt, 2},
        {"missing keys keep both", R"({})", Volt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane_UnitValue unitValue(Volt, 2);
        KelvaneVIRN::test::Json json(cJSON_Parse(c.json));
        ASSERT_NE(json, nullptr);
        // The result is 0 even when nothing was taken, so a caller cannot use it to tell a full
        // read from an empty one.
        EXPECT_EQ(unitValue.FromJSON(json.get()), 0);
        EXPECT_EQ(unitValue.unit, c.unit);
        EXPECT_EQ(unitValue.value, c.value);
    }
}

TEST(KelvaneVIRNDataBodyTest, EveryUnitTextReadsBackAsItsUnit) {
    // Runs over the whole enum up to UnitTypeCount, so two units that shared a text would fail
    // here: the later of the two would read back as the other, or the other way round.
    for (int unit = EmptyType; unit < UnitTypeCount; ++unit) {
        SCOPED_TRACE(unit);
        Kelvane_UnitValue written(static_cast<UnitType>(unit), unit * 1.5);
        KelvaneVIRN::test::Json json(written.ToJSON());
        // The start value -1 is no multiple of 1.5, so it cannot match a written value by chance.
        // This matters for Henry, whose unit would agree even if nothing were read.
        Kelvane_UnitValue read(Henry, -1);
        read.FromJSON(json.get());
        EXPECT_EQ(read.unit, written.unit);
        EXPECT_EQ(read.value, written.value);
    }
}

}  // namespace
