/*
 * Checks how the device configuration takes in the PC's message bodies, holds the settings and
 * keeps them in a JSON file on the SD card. A body passes through a length check, then into the
 * state in force, then to the file; a failed save does not undo the accepted settings but leaves a
 * save pending for later tries. The selections made at the machine are held apart from the
 * downloaded ones until they are synchronised. Each test runs on its own system root, so it starts
 * without a saved file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

#include "Common/Json/JsonTree.h"
#include "DurableSync.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "LogCapture.h"
#include "PcBodies.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using QuorvantinePeer::BodyBuilder;

// The SD card's directory for the configuration file, under a fresh root.
class DeviceConfigurationTest : public ::testing::Test {
  protected:
    // The directory has to exist before a test saves, because saving does not create it; the last
    // test shows a save failing without it.
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/run/media/mmcblk1p1/Quorvantine")), 0);
        mVerbosity = KelvaneErrorLog::gVerbosity;
        KelvaneErrorLog::gVerbosity = -1;  // the download's console lines
    }
    // The verbosity is a global that outlives the fixture, so the value found in SetUp goes back
    // for the tests that run afterwards.
    void TearDown() override { KelvaneErrorLog::gVerbosity = mVerbosity; }

    // The long general configuration of `length` bytes, in a buffer two bytes longer as the
    // link hands it over: every field set away from its default.
    static Bytes generalConfiguration(size_t length) {
        BodyBuilder body(81);
        body.text(0, 20, "Cell 7");
        // Gives each byte its own offset as its value, so a field not set below still has a known
        // content that differs from its neighbours. The expected weld end requirement of 41 is
        // simply the filler at offset 41.
        for (size_t offset = 20; offset < 81; ++offset) {
            body.u8(offset, static_cast<uint8_t>(offset));
        }
        body.f32(29, 75.5f).u8(38, 2).u8(39, 0).u8(67, 0x18);
        body.u16(68, 5020).u8(70, 10).u8(71, 0).u8(72, 0).u8(73, 5).u16(74, 7000);
        body.u8(79, 1).u8(80, 4);
        Bytes bytes(body.bytes().begin(),
                    body.bytes().begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(length, 81)));
        bytes.resize(length, 0x77);
        // The two extra bytes are zero, so a read past the body gives a wrong value and not a
        // crash. With length 74, a port read at offset 74 would come out as 0, where the test
        // expects the default 9897.
        bytes.resize(length + 2, 0);
        return bytes;
    }

    // As a member it exists before SetUp runs and lasts until after TearDown, so the paths used in
    // a test stay under this root throughout.
    Kelvane::test::ScopedSystemRoot root;
    int mVerbosity = 0;
};

TEST_F(DeviceConfigurationTest, AFreshDeviceHasTheDefaults) {
    DeviceConfiguration configuration;
    EXPECT_TRUE(configuration.IsPartTrackingMode());
    EXPECT_FALSE(configuration.IsAuditingMode());
    EXPECT_TRUE(configuration.IsCurrentSensor1000Amps());
    EXPECT_EQ(configuration.GetCurrentSensorTypeInSTMEnum(), 2);
    EXPECT_TRUE(configuration.IsRawDataSampleRate10KHz());
    EXPECT_EQ(configuration.GetAdamInterfaceIPHighOctet(), 192);
    EXPECT_EQ(configuration.GetAdamInterfaceIPMidHighOctet(), 168);
    EXPECT_EQ(configuration.GetAdamInterfaceIPMidLowOctet(), 1);
    EXPECT_EQ(configuration.GetAdamInterfaceIPLowOctet(), 107);
    EXPECT_EQ(configuration.GetAdamInterfacePort(), 502);
    EXPECT_EQ(configuration.GetRtaInterfacePort(), 9897);
    // The downloaded selections start at 255 and 2, the values that the shorter general
    // configurations below must leave in place.
    EXPECT_EQ(configuration.GetDownloadedMetricSelection(), 255);
    EXPECT_EQ(configuration.GetDownloadedLanguageSelection(), 2);
    EXPECT_EQ(configuration.GetweldStartCurrentThresholdAmps(), 50.0f);
    EXPECT_TRUE(configuration.IsSendTimeSeriesOn());
    EXPECT_TRUE(configuration.IsJoinWeldEnabled());
    EXPECT_FALSE(configuration.IsDownloadToSTMRequired());
    // A load without a file reports failure and must not disturb the defaults, which is why the
    // mode is checked once more afterwards.
    EXPECT_FALSE(configuration.LoadSettingsFromFile()) << "no file yet";
    EXPECT_TRUE(configuration.IsPartTrackingMode());
}

TEST_F(DeviceConfigurationTest, GeneralConfigurationTakesTheGroupsItHoldsWhole) {
    // Every length from one short of the minimum to the longest body: a group is taken only when
    // the body holds all of it (each body sits in a buffer two bytes longer, as the link gives it).
    struct Case {
        size_t length;
        bool taken, advanced2, modules, selections;
    };
    std::vector<Case> cases;
    for (size_t length = 66; length <= 81; ++length) {
        // The limits are 67 for the basic group, 69 for the interface switches, 76 for addresses
        // and ports and 81 for the selections. Length 68 already includes the switch byte at
        // offset 67 but gives the same result as 67, and length 75 has the switches on with the
        // ports still at their defaults.
        cases.push_back({length, length >= 67, length >= 69, length >= 76, length >= 81});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        DeviceConfiguration configuration;
        // A new configuration and a new capture for each length keep one case's settings and log
        // lines from satisfying the checks of the next.
        Kelvane::test::LogCapture log;
        const Bytes body = generalConfiguration(c.length);
        EXPECT_EQ(configuration.ReceiveGeneralConfigMessage(body.data(), static_cast<int>(c.length)),
                  c.taken);
        if (!c.taken) {
            // The number can be written out because 66 is the one length in the table that is
            // refused. A refused body must change nothing: the name stays at its default and no
            // download to the carrier becomes due.
            EXPECT_TRUE(log.contains("[error] GeneralConfig Message too short. Length = 66\n"));
            EXPECT_EQ(configuration.GetDeviceName(), "unnamed");
            EXPECT_FALSE(configuration.IsDownloadToSTMRequired());
            continue;
        }
        EXPECT_EQ(configuration.GetDeviceName(), "Cell 7");
        EXPECT_EQ(configuration.GetweldStartCurrentThresholdAmps(), 75.5f);
        EXPECT_TRUE(configuration.IsCurrentSensor150Amps());
        EXPECT_EQ(configuration.GetCurrentSensorTypeInSTMEnum(), 0);
        EXPECT_TRUE(configuration.IsRawDataSampleRate1KHz());
        EXPECT_EQ(configuration.GetweldEndRequirementMSecs(), 41);
        // Accepting the body also marks the settings as due for the carrier, even when the
        // optional groups at the end are absent.
        EXPECT_TRUE(configuration.IsDownloadToSTMRequired());
        // The value 0x18 at offset 67 switches both interfaces on; without its group both stay
        // off.
        EXPECT_EQ(configuration.IsADAMInterfaceEnabled(), c.advanced2);
        EXPECT_EQ(configuration.IsRTAInterfaceEnabled(), c.advanced2);
        EXPECT_EQ(configuration.GetAdamInterfacePort(), c.modules ? 5020 : 502);
        EXPECT_EQ(configuration.GetAdamInterfaceIPHighOctet(), c.modules ? 10 : 192);
        EXPECT_EQ(configuration.GetAdamInterfaceIPLowOctet(), c.modules ? 5 : 107);
        EXPECT_EQ(configuration.GetRtaInterfacePort(), c.modules ? 7000 : 9897);
        // Offsets 79 and 80 carry 1 and 4. At length 80 the first of them is present, yet both
        // selections keep their defaults because the group is taken as a whole.
        EXPECT_EQ(configuration.GetDownloadedMetricSelection(), c.selections ? 1 : 255);
        EXPECT_EQ(configuration.GetDownloadedLanguageSelection(), c.selections ? 4 : 2);
    }
}

TEST_F(DeviceConfigurationTest, DeviceNamesDropTrailingBlanks) {
    DeviceConfiguration configuration;
    Bytes body = generalConfiguration(67);
    // Twenty blanks are the extreme case: trimming has to end at the start of the field and give
    // an empty name, not the default "unnamed".
    std::fill(body.begin(), body.begin() + 20, ' ');
    ASSERT_TRUE(configuration.ReceiveGeneralConfigMessage(body.data(), 67));
    EXPECT_EQ(configuration.GetDeviceName(), "");
}

// A NaN from the PC would be saved as "nan" and reach the carrier as null: the threshold in
// force stays, whichever form of the general configuration brought it.
TEST_F(DeviceConfigurationTest, ANonFiniteThresholdKeepsTheCurrentOne) {
    DeviceConfiguration configuration;
    Kelvane::test::LogCapture log;
    Bytes body = generalConfiguration(67);
    BodyBuilder nan(4);
    nan.f32(0, NAN);
    // Overwrites the four bytes at offset 29, where the helper had put the threshold 75.5.
    std::copy(nan.bytes().begin(), nan.bytes().end(), body.begin() + 29);
    // The body as a whole is still accepted; just the threshold in it is passed over, so the
    // default 50 remains.
    ASSERT_TRUE(configuration.ReceiveGeneralConfigMessage(body.data(), 67));
    EXPECT_EQ(configuration.GetweldStartCurrentThresholdAmps(), 50.0f);
    // The setter has to apply the same guard, and to infinity as well as NaN. Together with the
    // body above that makes the two log lines counted below.
    configuration.SetweldStartCurrentThresholdAmps(INFINITY);
    EXPECT_EQ(configuration.GetweldStartCurrentThresholdAmps(), 50.0f);
    EXPECT_EQ(log.count("is not a number; keeping 50"), 2);
    configuration.SetweldStartCurrentThresholdAmps(20.5f);
    EXPECT_EQ(configuration.GetweldStartCurrentThresholdAmps(), 20.5f);
    // Numbers are saved as quoted text with six decimals. The file comes from the download, so it
    // must show the threshold that was kept and not the NaN that was sent.
    EXPECT_NE(Kelvane::test::readFile(DeviceConfiguration::ConfigurationFilePath()).find("\"50.000000\""),
              std::string::npos);
}

TEST_F(DeviceConfigurationTest, PartTrackingConfiguration) {
    DeviceConfiguration configuration;
    Kelvane::test::LogCapture log;
    // Nineteen bytes are a 17-byte body with the link's two extra bytes. The shortest accepted
    // body is 18, since offset 17 is the last byte the test fills.
    Bytes body(19, 0);
    EXPECT_FALSE(configuration.ReceivePartTrackingConfigMessage(body.data(), 17));
    EXPECT_TRUE(log.contains("Part-Tracking Config Message too short. Length = 17"));
    // The two rounds differ in byte 13 alone, so the enabled state follows from the length itself:
    // 25 reads as enabled and 0 as disabled.
    for (uint8_t falseArc : {25, 0}) {
        SCOPED_TRACE(static_cast<int>(falseArc));
        body = Bytes(20, 0);
        body[0] = 1;
        body[9] = 4;
        body[10] = 0x08;
        body[13] = falseArc;
        body[17] = 0x02;
        ASSERT_TRUE(configuration.ReceivePartTrackingConfigMessage(body.data(), 18));
        EXPECT_EQ(configuration.GetGlobalFalseArcLength(), falseArc);
        EXPECT_EQ(configuration.IsGlobalFalseArcEnabled(), falseArc != 0);
        EXPECT_TRUE(configuration.CanRTAStartPart());
        EXPECT_FALSE(configuration.CanADAMStartPart());
        EXPECT_TRUE(configuration.CanRTASelectPart());
        EXPECT_FALSE(configuration.CanADAMSelectWeld());
        EXPECT_TRUE(configuration.CanADAMResetFault());
        EXPECT_FALSE(configuration.IsJoinWeldEnabled());
    }
    // Changes byte 9 from 4 to 1 and leaves the rest. With 4 just the RTA side may start a part,
    // with 1 both sides may.
    body[9] = 1;
    ASSERT_TRUE(configuration.ReceivePartTrackingConfigMessage(body.data(), 18));
    EXPECT_TRUE(configuration.CanRTAStartPart());
    EXPECT_TRUE(configuration.CanADAMStartPart());
}

TEST_F(DeviceConfigurationTest, RealTimeDataSwitches) {
    DeviceConfiguration configuration;
    // Byte 0 stands for the time series and byte 1 for the feature sets. A request switches on
    // what is marked with 1, a terminate switches it off, and a stream marked 0 keeps its state.
    Bytes off = {1, 1, 0, 0};
    ASSERT_TRUE(configuration.ReceiveTerminateRealTimeData(off.data(), 2));
    EXPECT_FALSE(configuration.IsSendTimeSeriesOn());
    EXPECT_FALSE(configuration.IsSendFeatureSetsOn());
    Bytes request = {1, 0, 0, 0};
    ASSERT_TRUE(configuration.ReceiveRealTimeDataRequest(request.data(), 2));
    EXPECT_TRUE(configuration.IsSendTimeSeriesOn());
    EXPECT_FALSE(configuration.IsSendFeatureSetsOn());
    // The 2 in byte 0 does not count as a mark: the time series stays on, while the 1 in byte 1
    // ends the feature sets.
    Bytes terminate = {2, 1, 0, 0};
    // The temporary vector lives until the end of this statement, so its pointer is good for this
    // one call.
    ASSERT_TRUE(configuration.ReceiveRealTimeDataRequest(Bytes{0, 1, 0, 0}.data(), 2));
    ASSERT_TRUE(configuration.ReceiveTerminateRealTimeData(terminate.data(), 2));
    EXPECT_TRUE(configuration.IsSendTimeSeriesOn());
    EXPECT_FALSE(configuration.IsSendFeatureSetsOn());
    Bytes oneByte = {1, 0, 0};  // the second byte is the link's slack
    // Switches the feature sets on again, so the checks after the one-byte terminate can tell that
    // it reached the time series and left the other stream as it was.
    ASSERT_TRUE(configuration.ReceiveRealTimeDataRequest(Bytes{0, 1, 0, 0}.data(), 2));
    ASSERT_TRUE(configuration.ReceiveTerminateRealTimeData(oneByte.data(), 1));
    EXPECT_FALSE(configuration.IsSendTimeSeriesOn());
    EXPECT_TRUE(configuration.IsSendFeatureSetsOn());
    Kelvane::test::LogCapture log;
    // A length of zero is refused in both directions, whatever the buffer holds.
    EXPECT_FALSE(configuration.ReceiveRealTimeDataRequest(oneByte.data(), 0));
    EXPECT_TRUE(log.contains("Real-Time Data Request Message too short. Length = 0"));
    EXPECT_FALSE(configuration.ReceiveTerminateRealTimeData(oneByte.data(), 0));
    EXPECT_TRUE(log.contains("Terminate Real-Time Data Message too short. Length = 0"));
}

TEST_F(DeviceConfigurationTest, SelectionsAgainstTheMachineAndTheDownload) {
    DeviceConfiguration configuration;
    // The setters return whether the value changed. The language starts at 2, so setting 2 is no
    // change and does not raise the change mark either.
    EXPECT_FALSE(configuration.SetTarrowindLanguageSelection(2)) << "the value in force";
    EXPECT_FALSE(configuration.DidTarrowindLanguageSelectionChange());
    // Just the low byte is kept: 0x0105 becomes 5, so setting 5 further down is again no change.
    EXPECT_TRUE(configuration.SetTarrowindLanguageSelection(0x0105));
    EXPECT_EQ(configuration.GetTarrowindLanguageSelection(), 5);
    EXPECT_TRUE(configuration.DidTarrowindLanguageSelectionChange());
    EXPECT_FALSE(configuration.SetTarrowindLanguageSelection(5));
    EXPECT_TRUE(configuration.SetTarrowindMetricSelection(1));
    Kelvane::test::LogCapture log;
    EXPECT_TRUE(configuration.IsDownloadedLanguageSelectionDifferentFromCurrent());
    EXPECT_TRUE(log.contains(
        "[info] [WATCHING] Checking language selection changes via feeder UI. Selected index from "
        "Quorvantine: 2, from feeder: 5\n"));
    EXPECT_TRUE(configuration.IsDownloadedMetricSelectionDifferentFromCurrent());
    // Synchronising copies the machine's selections over the downloaded ones, not the other way
    // round: the downloaded language goes from 2 to 5, and neither comparison finds a difference
    // any more.
    configuration.SyncDownloadedData();
    EXPECT_FALSE(configuration.IsDownloadedLanguageSelectionDifferentFromCurrent());
    EXPECT_FALSE(configuration.IsDownloadedMetricSelectionDifferentFromCurrent());
    EXPECT_EQ(configuration.GetDownloadedLanguageSelection(), 5);
}

TEST_F(DeviceConfigurationTest, ShortFormSettersAndTheDownloadFlag) {
    DeviceConfiguration configuration;
    configuration.SetweldEndRequirementMSecs(7);
    configuration.SetGasType(3);
    configuration.SetpreWeldDataTenthSeconds(4);
    configuration.SetpostWeldDataTenthSeconds(5);
    configuration.SetRawDataSampleRate(0);
    // The four low bits each switch on one of the settings checked below, so 0x0F gives all four.
    configuration.SetGeneralSettingsForSPs(0x0F);
    configuration.SetCurrentSensorType(0);
    EXPECT_EQ(configuration.GetweldEndRequirementMSecs(), 7);
    EXPECT_EQ(configuration.GetGasType(), 3);
    EXPECT_EQ(configuration.GetpreWeldDataTenthSeconds(), 4);
    EXPECT_EQ(configuration.GetpostWeldDataTenthSeconds(), 5);
    EXPECT_TRUE(configuration.IsRawDataSampleRate1KHz());
    EXPECT_TRUE(configuration.IsDebugMessagesEnabled() && configuration.IsWCEIOBoardEnabled() &&
                configuration.IsOstrelModeEnabled() && configuration.IsVoltageRange600V());
    // The carrier's number for the sensor is mapped and not passed through: selection 0 becomes 1
    // here, while a fresh device reports 2.
    EXPECT_EQ(configuration.GetCurrentSensorTypeInSTMEnum(), 1);
    configuration.SetDownloadToSTMRequired();
    EXPECT_TRUE(configuration.IsDownloadToSTMRequired());
    configuration.ClearDownloadToSTMRequired();
    EXPECT_FALSE(configuration.IsDownloadToSTMRequired());
}

TEST_F(DeviceConfigurationTest, SaveThenLoadGivesTheSameState) {
    DeviceConfiguration saved;
    const Bytes body = generalConfiguration(81);
    ASSERT_TRUE(saved.ReceiveGeneralConfigMessage(body.data(), 81));
    // The metric selection is cut to one byte as well: 300 - 256 = 44, which is the value expected
    // after loading.
    ASSERT_TRUE(saved.SetTarrowindMetricSelection(300));
    ASSERT_TRUE(saved.SaveSettingsToFile());

    DeviceConfiguration loaded;
    ASSERT_TRUE(loaded.LoadSettingsFromFile());
    // Comparing both objects as JSON covers whatever WriteToJSON writes, so a setting that is
    // saved but not read back shows up without a getter check of its own.
    JsonTree a(cJSON_CreateObject());
    JsonTree b(cJSON_CreateObject());
    ASSERT_TRUE(saved.WriteToJSON(a.get()));
    ASSERT_TRUE(loaded.WriteToJSON(b.get()));
    EXPECT_TRUE(cJSON_Compare(a.get(), b.get(), true));
    EXPECT_EQ(loaded.GetTarrowindMetricSelection(), 44);
    // The saved object has a download due from the body it received. The loaded one must not
    // inherit that.
    EXPECT_FALSE(loaded.IsDownloadToSTMRequired()) << "never written to the file";
    // The body had set the downloaded language to 4 in the saved object; the loaded one shows the
    // default instead.
    EXPECT_EQ(loaded.GetDownloadedLanguageSelection(), 2) << "not part of the file";
}

TEST_F(DeviceConfigurationTest, BadFilesLeaveTheStateAlone) {
    struct Case {
        const char* name;
        const char* content;
        bool loaded;
    } cases[] = {
        {"truncated", R"({"gasType": "9", "operationalMode": )", false},
        {"empty", "", false},
        {"not an object", R"(["gasType"])", false},
        {"bad values",
         R"({"gasType": "abc", "operationalMode": 1, "rtaInterfacePort": "80", "sampleSize": "-"})", true},
    };
    // A file that does not parse, or whose top level is not an object, is refused whole: the gas
    // type "9" ahead of the break in the truncated text must not get through. In a file that does
    // parse, unusable values are skipped one by one, so "abc" leaves the gas type at 0 while the
    // port "80" beside it is taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Kelvane::test::writeFile(DeviceConfiguration::ConfigurationFilePath(), c.content));
        // A new object for each file makes the defaults the state that has to survive.
        DeviceConfiguration configuration;
        EXPECT_EQ(configuration.LoadSettingsFromFile(), c.loaded);
        EXPECT_EQ(configuration.GetGasType(), 0);
        EXPECT_TRUE(configuration.IsPartTrackingMode());
        EXPECT_EQ(configuration.GetRtaInterfacePort(), c.loaded ? 80 : 9897);
    }
}

// A general configuration the full card refuses is in force at once and saved once the card has
// room, tried again with a growing pause, so the next start does not bring the old one back.
TEST_F(DeviceConfigurationTest, AConfigurationTheFullCardRefusedIsSavedOnceThereIsRoom) {
    // Declared ahead of the configuration because the clock given to the pending save refers to it
    // and must not outlive it. The test moves this time by hand, so no real waiting is needed.
    std::chrono::steady_clock::time_point now{};
    DeviceConfiguration configuration;
    configuration.pendingSave().setClock([&now] { return now; });
    Kelvane::test::LogCapture log;
    // Makes syncing this one file fail as on a full card until the failure is cleared below.
    Kelvane::setSyncFailure(DeviceConfiguration::ConfigurationFilePath(), ENOSPC);
    const Bytes body = generalConfiguration(67);
    // The result tells whether the body was accepted, not whether it reached the card, so it is
    // true although the save fails.
    EXPECT_TRUE(configuration.ReceiveGeneralConfigMessage(body.data(), 67));
    EXPECT_EQ(configuration.GetDeviceName(), "Cell 7") << "in force";
    EXPECT_TRUE(
        log.contains("DeviceConfiguration - Unable to save General Configuration setting to JSON file"));
    EXPECT_TRUE(log.contains("DeviceConfiguration.json could not be saved")) << log.text();

    // Each time is added to the one before. The first failure makes a try due after 1 s, and each
    // further failure doubles the pause: tries fall at 1 s, 3 s and 7 s after the download.
    const struct {
        int afterMs;
        bool due;
    } steps[] = {{999, false}, {1, true}, {1000, false}, {1000, true}, {3999, false}, {1, true}};
    for (const auto& step : steps) {
        now += std::chrono::milliseconds(step.afterMs);
        EXPECT_EQ(configuration.pendingSave().due(), step.due);
        // Called in the steps that are not due as well, where it must not touch the card. Six
        // calls give three tries, which with the first save make the 4 failures logged at the end.
        configuration.RetryPendingSave();  // the card is still full
    }
    Kelvane::setSyncFailure("", 0);
    // A failed save must not leave a partial file that a later start could load.
    EXPECT_FALSE(DeviceConfiguration().LoadSettingsFromFile()) << "nothing on the card yet";
    // After pauses of 1, 2 and 4 seconds the next is 8, so this step makes the save due again, now
    // with room on the card.
    now += std::chrono::seconds(8);
    configuration.RetryPendingSave();
    EXPECT_FALSE(configuration.pendingSave().pending());
    EXPECT_TRUE(log.contains("DeviceConfiguration.json saved after 4 failed tries")) << log.text();
    // A second object that knows nothing but the file plays the part of the program after a
    // restart.
    DeviceConfiguration afterRestart;
    ASSERT_TRUE(afterRestart.LoadSettingsFromFile());
    EXPECT_EQ(afterRestart.GetDeviceName(), "Cell 7");
}

TEST_F(DeviceConfigurationTest, SaveFailsWithoutTheDirectoryButTheDownloadHolds) {
    // Takes the place of the fixture's root for this test, so the directory made in SetUp is not
    // found and the save fails for a lasting reason instead of an injected one.
    Kelvane::test::ScopedSystemRoot bare;  // no SD card directory
    DeviceConfiguration configuration;
    Kelvane::test::LogCapture log;
    const Bytes body = generalConfiguration(67);
    EXPECT_TRUE(configuration.ReceiveGeneralConfigMessage(body.data(), 67));
    EXPECT_EQ(configuration.GetDeviceName(), "Cell 7");
    EXPECT_TRUE(
        log.contains("DeviceConfiguration - Unable to save General Configuration setting to JSON file"));
}

}  // namespace
