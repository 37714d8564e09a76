/*
 * Drives a DeviceStatus through its accessors, its JSON output and its settings file, with no
 * event client attached to it. The settings tests write a file by hand or through
 * SaveSettingsToFile, load it, and compare what the object then reports, including the lines it
 * logs. The fixture supplies a scoped system root and creates the /Kelvane directory there before
 * each body runs, since the tests write the settings file themselves.
 */
#include <gtest/gtest.h>

#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "LogCapture.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

// The root is a member, so gtest's fresh fixture object builds it before SetUp asks systemPath for
// a directory. The verbosity is process-wide, hence saved here and put back in TearDown for the
// tests that follow.
class DeviceStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/Kelvane")), 0);
        mVerbosity = KelvaneErrorLog::gVerbosity;
        KelvaneErrorLog::gVerbosity = -1;
    }
    void TearDown() override { KelvaneErrorLog::gVerbosity = mVerbosity; }

    Kelvane::test::ScopedSystemRoot root;
    int mVerbosity = 0;
};

TEST_F(DeviceStatusTest, PlainAccessors) {
    DeviceStatus status;
    EXPECT_EQ(status.GetDeviceID(), 72);
    EXPECT_EQ(status.GetSerialNumber(), "n/a");
    EXPECT_EQ(status.GetWeldLibraryPartNumber(), "n/a");
    EXPECT_FALSE(status.IsSPDevice());
    EXPECT_FALSE(status.DoesQuorvantineInterfaceHaveAConnection());
    // The default id 72 is not an SP device, while 73 and 81 both are.
    for (uint8_t id : {73, 81}) {
        status.SetDeviceID(id);
        EXPECT_TRUE(status.IsSPDevice());
    }
    // A value other than 1 does not make the feeder dual: after 3, IsDualFeeder is still false and
    // identity byte 10 reads 1.
    status.SetIsFeederDual(3);
    EXPECT_FALSE(status.IsDualFeeder());
    EXPECT_EQ(status.GetDeviceIdentityByte10(), 1);
    status.SetIsFeederDual(1);
    EXPECT_TRUE(status.IsDualFeeder());
    status.SetTWSerialNumber("SN1");
    // An empty serial number is ignored, so the earlier SN1 must survive.
    status.SetTWSerialNumber("");
    EXPECT_EQ(status.GetTWSerialNumber(), "SN1");
    status.RequestASimulatedWeld(7);
    EXPECT_TRUE(status.WasASimulatedWeldRequested());
    EXPECT_EQ(status.SimulatedWeldLengthInSeconds(), 7);
    status.ClearTheSimulatedWeldRequest();
    EXPECT_FALSE(status.WasASimulatedWeldRequested());
    status.ReceiveIgnoreWeldsOn();
    EXPECT_TRUE(status.IsIgnoreWeldsOn());
    status.ReceiveIgnoreWeldsOff();
    EXPECT_FALSE(status.IsIgnoreWeldsOn());
    EXPECT_FALSE(status.IsWeldInProgress());
    EXPECT_FALSE(status.IsTorchDisabledForAnyReason());
}

TEST_F(DeviceStatusTest, TheLockIsWrittenToTheFile) {
    DeviceStatus status;
    status.SetLockCode(0x1234);
    status.SetLocked(1);
    JsonTree object(cJSON_CreateObject());
    ASSERT_TRUE(status.WriteToJSON(object.get()));
    // Numbers are written as decimal strings: 0x1234 becomes "4660", not a JSON number and not
    // hexadecimal.
    EXPECT_STREQ(cJSON_GetObjectItem(object.get(), "mLockCode")->valuestring, "4660");
    EXPECT_STREQ(cJSON_GetObjectItem(object.get(), "mLocked")->valuestring, "1");
}

TEST_F(DeviceStatusTest, TheSettingsFileRestoresTheTorchState) {
    // Values are expected as strings. The bare number 9 is therefore skipped and the id keeps its
    // default 72, while the unparsable string "abc" leaves the part id at 0. Neither makes the
    // load fail.
    ASSERT_TRUE(Kelvane::test::writeFile(DeviceStatus::SettingsFilePath(), R"({
        "TorchDisabledBecause": "64", "IsLeftTorchDisabled": "true", "WeldFaultActive": "false",
        "deviceID": 9, "lastSelectedPartId": "abc", "serialNumber": "M-17"})"));
    DeviceStatus status;
    Kelvane::test::LogCapture log;
    ASSERT_TRUE(status.LoadPersistenceOnKelvaneQuorvantineStartup());
    EXPECT_EQ(status.GetTorchDisabledBecause(), 64);
    EXPECT_TRUE(status.IsTorchDisabledByWorkflow());
    EXPECT_EQ(status.GetSerialNumber(), "M-17");
    EXPECT_EQ(status.GetDeviceID(), 72) << "a JSON number is not a value of this file";
    EXPECT_EQ(status.GetlastSelectedPartId(), 0);
    EXPECT_TRUE(log.contains("[info] Begin DeviceStatus::LoadSettingsFromFile()\n"));
    EXPECT_TRUE(log.contains("[info] DeviceStatus::LoadSettingsFromFile() thread id: "));
    EXPECT_TRUE(log.contains("[info] DeviceStatus::LoadSettingsFromFile() result = true\n"));

    log.clear();
    status.SetlastSelectedPartAccessLevel(3);
    ASSERT_TRUE(status.SaveSettingsToFile());
    EXPECT_TRUE(log.contains("[info] Begin DeviceStatus::SaveSettingsToFile()\n"));
    EXPECT_TRUE(log.contains("[info] DeviceStatus::SaveSettingsToFile() result = true\n"));
    DeviceStatus reloaded;
    ASSERT_TRUE(reloaded.LoadSettingsFromFile());
    JsonTree a(cJSON_CreateObject());
    JsonTree b(cJSON_CreateObject());
    status.WriteToJSON(a.get());
    reloaded.WriteToJSON(b.get());
    EXPECT_TRUE(cJSON_Compare(a.get(), b.get(), true));
    // Comparing the two trees would also succeed if both were empty, so the count pins the number
    // of written fields; a new persisted field changes it.
    EXPECT_EQ(cJSON_GetArraySize(a.get()), 13);
    EXPECT_EQ(reloaded.GetlastSelectedPartAccessLevel(), 3);
}

TEST_F(DeviceStatusTest, NoOrBadFileLeavesEverything) {
    DeviceStatus status;
    Kelvane::test::LogCapture log;
    EXPECT_FALSE(status.LoadSettingsFromFile());
    EXPECT_TRUE(log.contains("DeviceStatus::LoadSettingsFromFile() result = false\n"));
    EXPECT_EQ(status.GetSerialNumber(), "n/a");
    // An empty file, truncated JSON, and valid JSON whose top level is an array rather than an
    // object must each be rejected without touching the reasons.
    for (const char* content : {"", "{\"TorchDisabledBecause\": ", "[1]"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(Kelvane::test::writeFile(DeviceStatus::SettingsFilePath(), content));
        EXPECT_FALSE(status.LoadSettingsFromFile());
        EXPECT_EQ(status.GetTorchDisabledBecause(), 0);
    }
}

}  // namespace
