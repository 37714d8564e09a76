/*
 * Checks which torch requests a DeviceStatus publishes on the bus and which disable reasons it
 * keeps. Reasons are bits in one value, so the torches may be given back only when no remaining
 * reason holds them; configuration bits decide which faults and rules may set a reason. Most
 * behaviour sits in a table whose rows prepare a fresh status, discard the requests made so far,
 * run one operation and compare the exact sequence published. The tests after it cover saving on a
 * full card, the request flags, a missing bus client, part-start blocking and the other bus
 * messages.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "DeviceStatusFixture.h"
#include "DurableSync.h"
#include "LogCapture.h"

namespace Quorvantine::test {
namespace {

class DeviceStatusTorchesTest : public DeviceStatusFixture {
  protected:
    // The right gun's weld under memory control, as part tracking reports it.
    void currentWeldOnTheRightGun() {
        // The gun selection goes in through ReadFromJSON as the string "true". Both the control
        // flag and the weld pointer are then set, because enabling under memory control needs the
        // weld's settings to know which torch to leave disabled.
        JsonTree object(cJSON_CreateObject());
        cJSON_AddStringToObject(object.get(), "isRightGunSelected", "true");
        ASSERT_TRUE(rightGunWeld.ReadFromJSON(object.get()));
        partTracking.weldMemoryControl = true;
        partTracking.weld = &rightGunWeld;
    }
    // partTracking holds a pointer to this object, so it lives in the fixture and not in the
    // helper that fills it.
    WeldSettings rightGunWeld;
};

// One row of the table. An empty setUp or check is skipped by the loop, but act must be set
// because it is called unconditionally.
struct RequestCase {
    const char* name;
    std::function<void(DeviceStatus&)> setUp;  // its requests are not counted
    std::function<void(DeviceStatus&)> act;
    // Each request is a left and right pair in which true means disabled: {true, false} holds the
    // left torch and frees the right. Order and repeats count, since the whole vector is compared.
    std::vector<TorchRequest> expected;
    std::function<void(DeviceStatus&)> check;
};

// Each row: the exact torch requests KelvaneModule would see for one operation, or none.
TEST_F(DeviceStatusTorchesTest, RequestTable) {
    const std::vector<RequestCase> cases = {
        {"workflow disable then enable, no memory control",
         nullptr,
         [](DeviceStatus& s) {
             // Disabling sets the workflow reason and asks for both torches off. Enabling clears
             // it, and with no reason left and no memory control both torches are released.
             s.DisableTorchByWorkflow();
             s.EnableTorchByWorkflow();
         },
         {{true, true}, {false, false}},
         [](DeviceStatus& s) { EXPECT_TRUE(s.IsATorchesEnableRequested()); }},
        {"enable under memory control of the right gun keeps the left one disabled",
         [this](DeviceStatus& s) {
             // Memory control is in place before the disable, yet the disable request itself is
             // dropped by the drain. What counts is the enable, which frees the right torch and
             // keeps the left one held.
             currentWeldOnTheRightGun();
             s.DisableTorchByWorkflow();
         },
         [](DeviceStatus& s) { EXPECT_TRUE(s.EnableTorchByWorkflow()); },
         {{true, false}},
         nullptr},
        {"the part under memory control, no weld settings: nothing",
         [this](DeviceStatus& s) {
             // The part is under memory control but partTracking.weld was reset and not set again,
             // so the enable cannot tell which gun to release. It logs an error, returns false and
             // publishes nothing.
             partTracking.partMemoryControl = true;
             s.DisableTorchByWorkflow();
         },
         [](DeviceStatus& s) {
             Kelvane::test::LogCapture log;
             EXPECT_FALSE(s.EnableTorchByWorkflowOrWeldFault());
             EXPECT_TRUE(log.contains(
                 "[error] Weld settings returned as a nullptr! Unable to properly disable triggers.\n"));
         },
         {},
         nullptr},
        {"RTA enable while the workflow holds the torches",
         [](DeviceStatus& s) {
             // The reasons add up to 64 + 16 = 80. The RTA enable removes 16, but the remaining 64
             // still holds the torches, so it returns false without a request.
             s.DisableTorchByWorkflow();
             s.DisableTorchByRTA();
         },
         [](DeviceStatus& s) { EXPECT_FALSE(s.EnableTorchByRTA()); },
         {},
         [](DeviceStatus& s) { EXPECT_EQ(s.GetTorchDisabledBecause(), 64); }},
        {"RTA enable with no other reason",
         [](DeviceStatus& s) { s.DisableTorchByRTA(); },
         [](DeviceStatus& s) { EXPECT_TRUE(s.EnableTorchByRTA()); },
         {{false, false}},
         nullptr},
        {"joint with only duration-low",
         [](DeviceStatus&) {
             // 44 is 32 + 8 + 4, so the duration-low bit 4 is configured. Even so, a joint with
             // this fault must not disable; the weld fault is recorded as active, without a torch
             // reason.
             configure({{"triggerDisableConfigurationFlags", "44"}});
         },
         [](DeviceStatus& s) {
             s.HandleWeldErrors(true, false, false, false, false, false, true, false, true, false);
         },
         {},
         [](DeviceStatus& s) {
             EXPECT_TRUE(s.IsAWeldFaultActive());
             EXPECT_FALSE(s.IsTorchDisabledByWeldFault());
         }},
        {"plain weld with duration-low, configuration bit 2",
         [](DeviceStatus&) {
             configure({{"triggerDisableConfigurationFlags", "4"}});
         },
         [](DeviceStatus& s) {
             // The seventh argument is again duration-low, but the first and ninth are false here,
             // unlike in the joint row. The same configuration bit 4 now disables both torches.
             s.HandleWeldErrors(false, false, false, false, false, false, true, false, false, false);
         },
         {{true, true}},
         [](DeviceStatus& s) { EXPECT_TRUE(s.IsTorchDisabledByWeldFault()); }},
        {"set-point and deposition faults by their bits",
         [](DeviceStatus&) {
             // 40 is 32 + 8: bit 8 lets the set-point fault in the sixth argument disable, and bit
             // 32 does so for the deposition fault in the tenth.
             configure({{"triggerDisableConfigurationFlags", "40"}});
         },
         [](DeviceStatus& s) {
             s.HandleWeldErrors(false, false, false, false, false, true, false, false, false, false);
             // The torches are already held by the first fault, yet a second request goes out. A
             // disable is repeated for a new fault and not suppressed as a duplicate.
             s.HandleWeldErrors(true, false, false, false, false, false, false, false, false, true);
         },
         {{true, true}, {true, true}},
         nullptr},
        {"voltage, current, gas and wire faults never disable",
         [](DeviceStatus&) {
             // 255 sets all eight low bits, which shows that arguments two to five have no
             // disabling bit among them. They still mark a weld fault as active.
             configure({{"triggerDisableConfigurationFlags", "255"}});
         },
         [](DeviceStatus& s) {
             s.HandleWeldErrors(false, true, true, true, true, false, false, false, false, false);
         },
         {},
         [](DeviceStatus& s) { EXPECT_TRUE(s.IsAWeldFaultActive()); }},
        {"part error in the msb only",
         [](DeviceStatus&) {
             // 15 configures the four lowest bits, but the error arrives in the first argument,
             // the high byte. It raises the part fault without disabling a torch.
             configure({{"ptTorchDisable", "15"}});
         },
         [](DeviceStatus& s) { s.HandlePartErrors(0x80, 0); },
         {},
         [](DeviceStatus& s) {
             EXPECT_TRUE(s.IsAPartFaultActive());
             EXPECT_FALSE(s.IsTorchDisabledByPartFault());
         }},
        {"part errors pair with their ptTorchDisable bits",
         [](DeviceStatus&) {
             // The error bits and configuration bits are paired, not compared by equal value: 0x08
             // is matched with configuration value 2. Masking one directly with the other would
             // give 0x08 & 2 = 0 and miss the fault.
             configure({{"ptTorchDisable", "2"}});
         },
         [](DeviceStatus& s) {
             s.HandlePartErrors(0, 0x01);  // missing welds: bit 0 not configured
             s.HandlePartErrors(0, 0x08);  // extra welds: bit 1
         },
         {{true, true}},
         [](DeviceStatus& s) { EXPECT_TRUE(s.IsTorchDisabledByPartFault()); }},
        {"part alarm reset with a torch disabled",
         [](DeviceStatus& s) {
             configure({{"ptTorchDisable", "1"}});
             s.HandlePartErrors(0, 1);
             s.DisableTorchByWorkflow();
             // One torch reported disabled is enough for the reset to act. It clears the workflow
             // reason as well as the part fault, taking 8 + 64 = 72 down to 0, and then asks for
             // both torches.
             s.HandleTorchDisableReponse(true, false);
         },
         [](DeviceStatus& s) { s.HandlePartAlarmReset(); },
         {{false, false}},
         [](DeviceStatus& s) {
             EXPECT_EQ(s.GetTorchDisabledBecause(), 0);
             EXPECT_FALSE(s.IsAPartFaultActive());
         }},
        {"part alarm reset with both torches reported enabled keeps the reasons",
         [](DeviceStatus& s) {
             // No torch response is delivered here, so the status still believes both torches are
             // enabled. The reset then drops the active fault but leaves reason 8, and has nothing
             // to request.
             configure({{"ptTorchDisable", "1"}});
             s.HandlePartErrors(0, 1);
         },
         [](DeviceStatus& s) { s.HandlePartAlarmReset(); },
         {},
         [](DeviceStatus& s) {
             EXPECT_EQ(s.GetTorchDisabledBecause(), 8);
             EXPECT_FALSE(s.IsAPartFaultActive());
         }},
        {"weld alarm reset with a torch disabled",
         [](DeviceStatus& s) {
             configure({{"triggerDisableConfigurationFlags", "8"}});
             s.HandleWeldErrors(false, false, false, false, false, true, false, false, false, false);
             // Here it is the right torch alone that is reported disabled, the mirror of the part
             // alarm row; either side must trigger the enable.
             s.HandleTorchDisableReponse(false, true);
         },
         [](DeviceStatus& s) { s.HandleWeldAlarmReset(); },
         {{false, false}},
         [](DeviceStatus& s) { EXPECT_EQ(s.GetTorchDisabledBecause(), 0); }},
        {"alarm reset with both torches enabled",
         [](DeviceStatus& s) {
             // Unlike the part alarm reset, this general reset clears the reasons even when both
             // torches are reported enabled: 64 + 8 becomes 0. No request is needed because no
             // torch is reported held.
             s.DisableTorchByWorkflow();
             configure({{"ptTorchDisable", "1"}});
             s.HandlePartErrors(0, 1);
         },
         [](DeviceStatus& s) { s.HandleAlarmReset(); },
         {},
         [](DeviceStatus& s) {
             EXPECT_EQ(s.GetTorchDisabledBecause(), 0);
             EXPECT_FALSE(s.IsAPartFaultActive());
         }},
        {"alarm reset, a torch disabled, no part under memory control",
         [](DeviceStatus& s) {
             s.DisableTorchByWorkflow();
             // The response sets the reported state of both torches. The reset compares against
             // this report and not against the requests sent earlier, which is why the previous
             // row published nothing.
             s.HandleTorchDisableReponse(true, true);
         },
         [](DeviceStatus& s) { s.HandleAlarmReset(); },
         {{false, false}},
         nullptr},
        {"alarm reset under memory control, right-gun slot last active",
         [this](DeviceStatus& s) {
             partTracking.partInProgress = true;
             partTracking.partMemoryControl = true;
             // The second argument marks the slot as belonging to the right gun. With a part in
             // progress under memory control, the reset frees that gun and keeps the left one
             // disabled, instead of releasing both.
             g_DeviceSlots.SetLastActiveSlotNumber(3, true);
             s.HandleTorchDisableReponse(true, true);
         },
         [](DeviceStatus& s) { s.HandleAlarmReset(); },
         {{true, false}},
         nullptr},
        {"alarm reset under memory control, left-gun slot last active",
         [this](DeviceStatus& s) {
             partTracking.partInProgress = true;
             partTracking.partMemoryControl = true;
             // Same slot number as the row above with the gun flag reversed, so the choice follows
             // the flag and not the number 3.
             g_DeviceSlots.SetLastActiveSlotNumber(3, false);
             s.HandleTorchDisableReponse(true, true);
         },
         [](DeviceStatus& s) { s.HandleAlarmReset(); },
         {{false, true}},
         nullptr},
        {"alarm reset leaves an RTA reason standing",
         [](DeviceStatus& s) {
             // The alarm reset does not clear the RTA reason 16. As it still stands, both torches
             // stay disabled even though they are reported so and an alarm was reset.
             s.DisableTorchByRTA();
             s.HandleTorchDisableReponse(true, true);
         },
         [](DeviceStatus& s) { s.HandleAlarmReset(); },
         {},
         [](DeviceStatus& s) { EXPECT_EQ(s.GetTorchDisabledBecause(), 16); }},
        {"part start clears the fault reasons",
         [](DeviceStatus& s) {
             // Both fault kinds are configured, so two reasons are set before the part starts.
             // Starting the part must clear both reasons and both active-fault flags, and ask for
             // the torches once rather than once per fault.
             configure({{"ptTorchDisable", "1"}, {"triggerDisableConfigurationFlags", "4"}});
             s.HandlePartErrors(0, 1);
             s.HandleWeldErrors(false, false, false, false, false, false, true, false, false, false);
             s.HandleTorchDisableReponse(true, true);
         },
         [](DeviceStatus& s) { s.OnPartStartCheckForTriggerEnable(); },
         {{false, false}},
         [](DeviceStatus& s) {
             EXPECT_EQ(s.GetTorchDisabledBecause(), 0);
             EXPECT_FALSE(s.IsAWeldFaultActive());
             EXPECT_FALSE(s.IsAPartFaultActive());
         }},
        {"PC in control of slot 12 on a dual feeder",
         [](DeviceStatus& s) { s.SetIsFeederDual(1); },
         [](DeviceStatus& s) { s.SetQuorvantineInControl(12); },
         {{true, false}},
         [](DeviceStatus& s) { EXPECT_TRUE(s.IsQuorvantineInControl()); }},
        {"PC in control of slot 3 on a dual feeder",
         [](DeviceStatus& s) { s.SetIsFeederDual(1); },
         [](DeviceStatus& s) { s.SetQuorvantineInControl(3); },
         {{false, true}},
         nullptr},
        {"PC already in control asks again; slot 0 asks nothing",
         [](DeviceStatus& s) {
             // On a dual feeder the slot picks the side to hold: slot 12 disables the left torch
             // and slot 3 the right. Slot 0 picks no side, so it publishes nothing, whether it
             // comes first or last.
             s.SetIsFeederDual(1);
             s.SetQuorvantineInControl(0);
         },
         [](DeviceStatus& s) {
             s.SetQuorvantineInControl(12);
             s.SetQuorvantineInControl(0);
         },
         {{true, false}},
         nullptr},
        {"the right torch already reported disabled",
         [](DeviceStatus& s) {
             s.SetIsFeederDual(1);
             // Slot 3 would ask for {false, true}, which is exactly the state just reported, so
             // there is nothing to change and no request.
             s.HandleTorchDisableReponse(false, true);
         },
         [](DeviceStatus& s) { s.SetQuorvantineInControl(3); },
         {},
         nullptr},
        {"PC in control on a single feeder",
         nullptr,
         [](DeviceStatus& s) {
             // With a single feeder there is no other side to hold, so neither slot leads to a
             // request.
             s.SetQuorvantineInControl(12);
             s.SetQuorvantineInControl(3);
         },
         {},
         nullptr},
        {"PC disconnect without the disconnect rule",
         [](DeviceStatus& s) {
             // Two operators log in one after the other. Losing the PC must leave nobody logged
             // in, even when the disconnect rule is off and the torches are left alone.
             ASSERT_TRUE(s.OperatorLoginEvent(3, "B1", "Ann", 8));
             ASSERT_TRUE(s.OperatorLoginEvent(3, "B2", "Bo", 8));
         },
         [](DeviceStatus& s) { EXPECT_TRUE(s.HandleQuorvantineConnects(false)); },
         {},
         [](DeviceStatus& s) {
             EXPECT_FALSE(s.IsAnyOperatorLoggedIn());
             EXPECT_EQ(s.GetTorchDisabledBecause(), 0);
         }},
        {"PC disconnect, then connect, with the disconnect rule",
         [](DeviceStatus&) {
             // Value 1 in advancedSettings turns the disconnect rule on. The disconnect then sets
             // reason 128, and the connect clears it and releases the torches.
             configure({{"advancedSettings", "1"}});
         },
         [](DeviceStatus& s) {
             s.HandleQuorvantineConnects(false);
             EXPECT_EQ(s.GetTorchDisabledBecause(), 128);
             s.HandleQuorvantineConnects(true);
         },
         {{true, true}, {false, false}},
         [](DeviceStatus& s) { EXPECT_EQ(s.GetTorchDisabledBecause(), 0); }},
        {"no operator while one is required, then a login",
         [](DeviceStatus&) {
             // This 128 is a configuration value meaning that an operator is required. It is not
             // the reason 128 of a lost PC; a missing operator sets reason 2.
             configure({{"advancedSettings", "128"}});
         },
         [](DeviceStatus& s) {
             s.CheckOperatorEventsForDisable();
             s.CheckOperatorEventsForDisable();  // repeats while it holds
             s.OperatorLoginEvent(1, "B", "Ann", 8);
             s.CheckOperatorEventsForDisable();
             // Four checks give three requests: two disables while nobody is logged in, one enable
             // after the login, then silence. The enable is sent on the change, while the disable
             // is repeated.
             s.CheckOperatorEventsForDisable();  // nothing left to enable
         },
         {{true, true}, {true, true}, {false, false}},
         nullptr},
        {"operator level below the part's",
         [](DeviceStatus&) {
             // Value 1 in advancedSettings2 turns the level check on. An operator of level 2 is
             // below the part's level 3, which sets reason 1; the level 3 operator satisfies it,
             // so equal levels are enough.
             configure({{"advancedSettings2", "1"}});
         },
         [](DeviceStatus& s) {
             s.OperatorLoginEvent(2, "B", "Ann", 8);
             s.SetlastSelectedPartId(7, 3);
             EXPECT_EQ(s.GetTorchDisabledBecause(), 1);
             s.OperatorLoginEvent(3, "C", "Bo", 8);
             EXPECT_TRUE(s.CheckPartLevelForDisable());
         },
         {{true, true}, {false, false}},
         nullptr},
        {"operator level not checked without its bit",
         nullptr,
         [](DeviceStatus& s) {
             // Nobody is logged in and a level 3 part is selected, yet the check passes, because
             // without its configuration bit the level is not considered.
             EXPECT_TRUE(s.CheckPartLevelForDisable());
             s.SetlastSelectedPartId(7, 3);
         },
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Configuration, slots and part tracking outlive a row, so they are reset before the new
        // status is made; otherwise a bit or weld pointer from one row would change the requests
        // of the next.
        g_DeviceConfiguration = DeviceConfiguration();
        g_DeviceSlots.SetLastActiveSlotNumber(0, false);
        partTracking = FakePartTracking();
        status = makeStatus();
        if (c.setUp) {
            c.setUp(*status);
        }
        // Throws away whatever setUp published, so the comparison below sees the requests of act
        // alone. The row's check runs after that comparison, so nothing it calls can disturb the
        // result.
        drain();
        c.act(*status);
        EXPECT_EQ(torchRequests(), c.expected);
        if (c.check) {
            c.check(*status);
        }
    }
}

// A torch disabled for a part fault while the card is full stays disabled, and its settings file
// is written once the card has room: a restart meanwhile would give the torch back.
TEST_F(DeviceStatusTorchesTest, ATorchDisabledWhileTheCardIsFullIsSavedOnceThereIsRoom) {
    std::chrono::steady_clock::time_point now{};
    status->pendingSave().setClock([&now] { return now; });
    configure({{"ptTorchDisable", "1"}});
    Kelvane::test::LogCapture log;
    // Makes syncing this one file fail as a full card would. The fault must still be handled and
    // return true, with the failed save kept pending and logged.
    Kelvane::setSyncFailure(DeviceStatus::SettingsFilePath(), ENOSPC);
    EXPECT_TRUE(status->HandlePartErrors(0, 1));
    status->HandleTorchDisableReponse(true, true);
    EXPECT_TRUE(status->IsTorchDisabledByPartFault());
    EXPECT_TRUE(log.contains("DeviceSettings.json could not be saved")) << log.text();
    // The retry pause is one second on the injected clock. At 999 ms the save stays pending
    // although the card already has room; one more millisecond makes it due.
    now += std::chrono::milliseconds(999);
    Kelvane::setSyncFailure("", 0);
    status->RetryPendingSave();
    EXPECT_TRUE(status->pendingSave().pending()) << "not before its pause";
    now += std::chrono::milliseconds(1);
    status->RetryPendingSave();
    EXPECT_FALSE(status->pendingSave().pending());

    // A second status, filled from the file alone, shows that the late save really stored the
    // reason and did not just clear the pending mark.
    auto restarted = makeStatus();
    ASSERT_TRUE(restarted->LoadSettingsFromFile());
    EXPECT_TRUE(restarted->IsTorchDisabledByPartFault());
}

TEST_F(DeviceStatusTorchesTest, RequestsFlagTheirKindAndTheAnswerClearsBoth) {
    EXPECT_TRUE(status->SendTorchesDisableRequest());
    EXPECT_TRUE(status->SendTorchesEnableRequest());
    // Sending an enable does not cancel the disable flag, so both can be up at once until a
    // response arrives.
    EXPECT_TRUE(status->IsATorchesDisableRequested());
    EXPECT_TRUE(status->IsATorchesEnableRequested());
    status->SetIsFeederDual(1);
    status->HandleTorchDisableReponse(true, false);
    EXPECT_FALSE(status->IsATorchesDisableRequested());
    EXPECT_FALSE(status->IsATorchesEnableRequested());
    EXPECT_FALSE(status->AreBothTorchesDisabled());
    // The answer from HandleTorchDisableReponse is unchanged: left disabled, right not. The feeder
    // type is applied when the question is asked, so switching it turns the result from false to
    // true.
    status->SetIsFeederDual(0);
    EXPECT_TRUE(status->AreBothTorchesDisabled()) << "a single feeder has only the left torch";
    EXPECT_EQ(torchRequests(), (std::vector<TorchRequest>{{true, true}, {false, false}}));
}

TEST_F(DeviceStatusTorchesTest, WithoutABusClientNothingIsPublishedButTheReasonsStand) {
    status->SetEventClient(nullptr);
    // The return value tells whether a request went out, not whether the reason was taken. The
    // request flag also stays down, since no answer would come to clear it.
    EXPECT_FALSE(status->DisableTorchByWorkflow());
    EXPECT_TRUE(status->IsTorchDisabledByWorkflow());
    EXPECT_FALSE(status->IsATorchesDisableRequested());
    EXPECT_FALSE(status->SendTorchesEnableRequest());
    EXPECT_FALSE(status->RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(true));
    EXPECT_FALSE(status->RequestSystemLockOnVeskarFeeder(1, 2));
    // The LTD bit 4 is contained in 6, so the missing client is what makes this call fail, not a
    // disabled option.
    configure({{"advancedSettings2", "6"}});
    EXPECT_FALSE(status->RequestLTDTorchOperation());
    EXPECT_TRUE(drain().empty());
}

TEST_F(DeviceStatusTorchesTest, PartStartsAreDisabledOnlyByAllThreeReasons) {
    // 129 is 128 + 1, requiring an operator and a PC connection, and the 1 in advancedSettings2
    // adds the level check. All three rules must be on for the three reasons to be reachable.
    configure({{"advancedSettings", "129"}, {"advancedSettings2", "1"}});
    EXPECT_EQ(status->GetDisablePartStartsReason(), "");
    status->CheckOperatorEventsForDisable();
    EXPECT_FALSE(status->IsDisablePartStarts());
    EXPECT_EQ(status->GetDisablePartStartsReason(), "No-Operator ");
    status->SetlastSelectedPartId(4, 2);
    EXPECT_FALSE(status->IsDisablePartStarts()) << "two of three";
    // The text has a fixed order: the level reason comes first although it was set after the
    // missing operator. Each name carries a trailing space.
    EXPECT_EQ(status->GetDisablePartStartsReason(), "Operator-Level No-Operator ");
    status->HandleQuorvantineConnects(false);
    EXPECT_TRUE(status->IsDisablePartStarts());
    EXPECT_EQ(status->GetDisablePartStartsReason(), "Operator-Level No-Operator No-QV-Connection ");
    EXPECT_EQ(status->GetTorchDisabledBecause(), 1 | 2 | 128);
}

TEST_F(DeviceStatusTorchesTest, GlobalSlotLockAndLtdRequests) {
    status->UpdateGlobalSlotSettingsFromConfiguration(1, 2);
    EXPECT_TRUE(status->RequestSystemLockOnVeskarFeeder(1, 4660));
    EXPECT_TRUE(status->RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(true));
    // With value 4 the LTD message enables the right torch and not the left one.
    configure({{"advancedSettings2", "4"}});
    EXPECT_TRUE(status->RequestLTDTorchOperation());
    // The drain is taken once and then filtered by channel, so the three kinds of message can be
    // checked from the same batch.
    const auto all = drain();
    const auto requests = on(all, "set_memory_slot_settings_global_request");
    ASSERT_EQ(requests.size(), 2u);
    for (const char* key : {"PresetJogSpeed", "AutoJogDistance", "AutoPurgeTime", "LockCode", "Locked"}) {
        // 65535 fills the fields a request has no value for. The first request carries units and
        // language, the second the lock code and lock state, and each leaves the other's fields at
        // 65535.
        EXPECT_EQ(number(requests[0].payload, key), 65535) << key;
    }
    EXPECT_EQ(number(requests[0].payload, "MetricUnits"), 1);
    EXPECT_EQ(number(requests[0].payload, "LanguageIndex"), 2);
    EXPECT_EQ(number(requests[1].payload, "LockCode"), 4660);
    EXPECT_EQ(number(requests[1].payload, "Locked"), 1);
    EXPECT_EQ(number(requests[1].payload, "MetricUnits"), 65535);
    EXPECT_EQ(number(requests[1].payload, "PresetJogSpeed"), 65535);
    const auto lock = on(all, "system_lock_memory_request");
    ASSERT_EQ(lock.size(), 1u);
    EXPECT_TRUE(flag(lock[0].payload, "Lock"));
    const auto ltd = on(all, "ltd_torch_configuration");
    ASSERT_EQ(ltd.size(), 1u);
    EXPECT_FALSE(flag(ltd[0].payload, "EnabledLeft"));
    EXPECT_TRUE(flag(ltd[0].payload, "EnabledRight"));
}

}  // namespace
}  // namespace Quorvantine::test
