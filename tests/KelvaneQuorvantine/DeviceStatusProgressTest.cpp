/*
 * Checks how a DeviceStatus carries its state through parts, welds, alarms, connections and a
 * restart. A restart is played through the settings file: a test writes it, or lets StartPart
 * write it, and a status then loads it. Loading has to come before HandleTarrowindConnects(true),
 * because only the first power source connection sends the loaded torch state. Results are read
 * from the getters, the bus, the log and the existence of the file. Reading the bus empties it, so
 * a later torchRequests() shows only what was caused since the last read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "Common/Helper/CommonFileFunctions.h"
#include "DeviceStatusFixture.h"

namespace Quorvantine::test {
namespace {

// Both helpers ask DeviceStatus for the path, so they look at the same file that the status itself
// uses under the temp root.
class DeviceStatusProgressTest : public DeviceStatusFixture {
  protected:
    static bool settingsFileExists() { return DoesThisFileExist(DeviceStatus::SettingsFilePath()); }
    // The result of unlink is ignored on purpose: when no file is there, the wanted state is
    // already reached.
    static void removeSettingsFile() { ::unlink(DeviceStatus::SettingsFilePath().c_str()); }
};

// Plays the hub: it counts the request and passes it back to the status, so the reset runs as a
// nested call while StartPart or StartWeld is still at work. Without passing it on, the fault
// would stay active.
class RecordingAlarmResets : public AlarmResetActions {
  public:
    // Keeps a reference to the caller's pointer variable, not a copy of the pointer. The variable
    // must therefore outlive this object and must name a live status whenever a reset is asked
    // for.
    explicit RecordingAlarmResets(DeviceStatus*& status) : mStatus(status) {}
    bool ActionResetPartAlarm() override {
        ++partResets;
        return mStatus->HandlePartAlarmReset();
    }
    bool ActionResetWeldAlarm() override {
        ++weldResets;
        return mStatus->HandleWeldAlarmReset();
    }
    int partResets = 0;
    int weldResets = 0;

  private:
    DeviceStatus*& mStatus;
};

// The settings file is written after these operations and no others, so that a torch state
// the machine has confirmed survives a restart, and nothing is written at random times.
TEST_F(DeviceStatusProgressTest, TheSettingsFileIsWrittenAfterExactlyTheListedOperations) {
    // All entries run on one status in this order, so state builds up: EndPart ends the part 5
    // that the entry before it started. An operation that newly saves the file belongs in this
    // list.
    const std::vector<std::pair<const char*, std::function<void(DeviceStatus&)>>> writing = {
        {"HandleTorchDisableReponse", [](DeviceStatus& s) { s.HandleTorchDisableReponse(true, false); }},
        {"StartPart", [](DeviceStatus& s) { s.StartPart(5); }},
        {"EndPart", [](DeviceStatus& s) { s.EndPart(); }},
        {"HandleAlarmReset", [](DeviceStatus& s) { s.HandleAlarmReset(); }},
        {"HandlePartAlarmReset", [](DeviceStatus& s) { s.HandlePartAlarmReset(); }},
        {"HandleWeldAlarmReset", [](DeviceStatus& s) { s.HandleWeldAlarmReset(); }},
        {"SetlastSelectedPartId", [](DeviceStatus& s) { s.SetlastSelectedPartId(9, 1); }},
    };
    for (const auto& [name, operation] : writing) {
        SCOPED_TRACE(name);
        // The file written by the previous entry would let the check pass by itself, so it goes
        // first.
        removeSettingsFile();
        operation(*status);
        EXPECT_TRUE(settingsFileExists());
    }
    // These follow on the same status, after the saving operations. An entry may make several
    // calls, so a failure names the group and not the one call that wrote the file.
    const std::vector<std::pair<const char*, std::function<void(DeviceStatus&)>>> silent = {
        {"StartWeld", [](DeviceStatus& s) { s.StartWeld(); }},
        {"EndWeld", [](DeviceStatus& s) { s.EndWeld(); }},
        {"lock change",
         [](DeviceStatus& s) {
             s.SetLocked(1);
             s.SetLockCode(77);
             s.UpdateQuorvantineSystemLockState(false);
         }},
        {"torch requests",
         [](DeviceStatus& s) {
             s.DisableTorchByWorkflow();
             s.EnableTorchByWorkflow();
         }},
        {"faults",
         [](DeviceStatus& s) {
             s.HandleWeldErrors(false, true, false, false, false, false, false, false, false, false);
             s.HandlePartErrors(1, 1);
         }},
        {"operators",
         [](DeviceStatus& s) {
             s.OperatorLoginEvent(1, "B", "Ann", 8);
             s.CheckOperatorEventsForDisable();
             s.CheckPartLevelForDisable();
         }},
        {"connections",
         [](DeviceStatus& s) {
             // This is the first power source connection of this status, the one that resends the
             // torch state, and even that must not write the file.
             s.HandleTarrowindConnects(true);
             s.HandleQuorvantineConnects(true);
             s.HandleQuorvantineConnects(false);
         }},
        {"memory slots",
         [](DeviceStatus& s) {
             s.SetQuorvantineInControl(3);
             s.ClearQuorvantineInControl();
             s.ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI(true);
         }},
    };
    for (const auto& [name, operation] : silent) {
        SCOPED_TRACE(name);
        removeSettingsFile();
        operation(*status);
        EXPECT_FALSE(settingsFileExists());
    }
}

// The second status is never told about part 42, so it can know the number only from the file. It
// comes back as the last selected part, not as a part in progress.
TEST_F(DeviceStatusProgressTest, StartPartIsSavedAndRestored) {
    status->StartPart(42);
    EXPECT_TRUE(status->IsPartInProgress());
    EXPECT_EQ(status->GetCurrentPartID(), 42);
    auto restarted = makeStatus();
    ASSERT_TRUE(restarted->LoadPersistenceOnKelvaneQuorvantineStartup());
    EXPECT_EQ(restarted->GetlastSelectedPartId(), 42);
    EXPECT_FALSE(restarted->IsPartInProgress()) << "progress is not persisted";
    status->EndPart();
    EXPECT_FALSE(status->IsPartInProgress());
}

// A bridge restarted with reason 64 on file disables both torches again once the power source
// connects, and only the first time.
TEST_F(DeviceStatusProgressTest, TheFirstPowerSourceConnectionResendsThePersistedState) {
    // The reason is stored as a decimal string. 64 is 0x40, which the message below prints as
    // "Bits: 40", with T in the WorkFlow place.
    ASSERT_TRUE(
        Kelvane::test::writeFile(DeviceStatus::SettingsFilePath(), R"({"TorchDisabledBecause": "64"})"));
    ASSERT_TRUE(status->LoadPersistenceOnKelvaneQuorvantineStartup());
    // The fixture holds the verbosity at -1, so it is raised before the capture to get the message
    // printed. TearDown puts the old value back.
    KelvaneErrorLog::gVerbosity = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(status->HandleTarrowindConnects(true));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        printed.find("Initial Tarrowind Connection - Disable Left/Right: F/F  Bits: 40 Weld/Part/WorkFlow = "
                     "F/F/T\n"),
        std::string::npos)
        << printed;
    EXPECT_TRUE(status->IsTarrowindConnected());
    // Both torches are requested although the left and right flags are F: the workflow reason
    // alone is enough to disable both.
    EXPECT_EQ(torchRequests(), (std::vector<TorchRequest>{{true, true}}));
    EXPECT_TRUE(status->HandleTarrowindConnects(false));
    EXPECT_TRUE(status->HandleTarrowindConnects(true));
    EXPECT_TRUE(torchRequests().empty());
    EXPECT_FALSE(log.contains("Persistance not achieved"));
}

// Here the file holds flags for the single torches and no reason. With both flags true the
// expected request names only the left torch; the right one is requested when its flag stands
// alone.
TEST_F(DeviceStatusProgressTest, BootResendOfOneTorch) {
    const std::vector<std::pair<const char*, TorchRequest>> cases = {
        {R"({"IsLeftTorchDisabled": "true", "IsRightTorchDisabled": "true"})", {true, false}},
        {R"({"IsRightTorchDisabled": "true"})", {false, true}},
    };
    for (const auto& [file, expected] : cases) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Kelvane::test::writeFile(DeviceStatus::SettingsFilePath(), file));
        // Each case needs a new status, because the resend happens only on a status's first
        // connection.
        status = makeStatus();
        ASSERT_TRUE(status->LoadPersistenceOnKelvaneQuorvantineStartup());
        status->HandleTarrowindConnects(true);
        EXPECT_EQ(torchRequests(), (std::vector<TorchRequest>{expected}));
    }
}

// Loading returns false when there is no file. The first connection then logs an error and sends
// no torch request, but the display is refreshed all the same.
TEST_F(DeviceStatusProgressTest, NoSettingsFileSendsNothingAtBootAndSaysSo) {
    EXPECT_FALSE(status->LoadPersistenceOnKelvaneQuorvantineStartup());
    status->HandleTarrowindConnects(true);
    const auto all = drain();
    EXPECT_TRUE(on(all, "torch_disable_request").empty());
    EXPECT_EQ(on(all, "uimenu_status").size(), 6u) << "the forced display refresh";
    EXPECT_TRUE(
        log.contains("[error] Trigger disable/enable request failed on bootup. Persistance not achieved.\n"));
}

// A part or weld that starts over an active fault goes through the hub's reset action, which
// resets the I/O modules too; without one the device status resets the alarm itself.
TEST_F(DeviceStatusProgressTest, StartsOverAFaultGoThroughTheAlarmResetActions) {
    configure({{"ptTorchDisable", "1"}, {"triggerDisableConfigurationFlags", "4"}});
    DeviceStatus* current = status.get();
    RecordingAlarmResets actions(current);
    status->SetAlarmResetActions(&actions);
    status->HandlePartErrors(0, 1);
    status->HandleWeldErrors(false, false, false, false, false, false, true, false, false, false);
    // Plays the machine's answer that both torches are disabled. The drain() after it drops the
    // requests made so far, so the checks below see only what the two starts cause.
    status->HandleTorchDisableReponse(true, true);
    drain();
    // Two faults are active and this start clears only the weld fault, so no enable request may go
    // out yet. It follows when StartPart clears the part fault, as {false, false}.
    status->StartWeld();
    EXPECT_TRUE(status->IsWeldInProgress());
    EXPECT_EQ(actions.weldResets, 1);
    EXPECT_FALSE(status->IsAWeldFaultActive());
    EXPECT_TRUE(torchRequests().empty()) << "the part fault still holds the torches";
    status->StartPart(3);
    EXPECT_EQ(actions.partResets, 1);
    EXPECT_FALSE(status->IsAPartFaultActive());
    EXPECT_EQ(torchRequests(), (std::vector<TorchRequest>{{false, false}}));
    status->EndWeld();
    EXPECT_FALSE(status->IsWeldInProgress());

    // With the actions taken away the fault still clears while partResets stays at 1, which shows
    // that the status did the reset itself. It also stops the status from using the local object
    // before that goes out of scope.
    status->SetAlarmResetActions(nullptr);
    status->HandlePartErrors(0, 1);
    status->StartPart(4);
    EXPECT_EQ(actions.partResets, 1);
    EXPECT_FALSE(status->IsAPartFaultActive());
    EXPECT_FALSE(status->IsTorchDisabledByPartFault());
}

// The too-low answer needs the matching number as well as the stored flags: 13 gets false although
// the flags were set for 12. Starting a part forgets the strike, so afterwards 12 does not match
// either.
TEST_F(DeviceStatusProgressTest, LastStrike) {
    status->SetLastWeldOrJoint(12, true, true);
    EXPECT_TRUE(status->IsLastWeldAMatch(12));
    EXPECT_TRUE(status->WasLastWeldOrJointDurationOrDepositionTooLow(12));
    EXPECT_FALSE(status->WasLastWeldOrJointDurationOrDepositionTooLow(13));
    status->StartPart(1);
    EXPECT_FALSE(status->IsLastWeldAMatch(12));
    EXPECT_FALSE(status->WasLastWeldOrJointDurationOrDepositionTooLow(12));
}

}  // namespace
}  // namespace Quorvantine::test
