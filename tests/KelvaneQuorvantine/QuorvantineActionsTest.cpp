// The hub's actions that decide or combine: the weld fault report, the memory-slot report
// request, the result of the module writes, and the modules switched on and off.

#include "HubFixture.h"
#include "KelvaneQuorvantine/WeldReportBody.h"

namespace Quorvantine::test {
namespace {

class QuorvantineActionsTest : public HubFixture {
  protected:
    // A context like the fixture's whose RTA bridge has no bus client: its writes fail.
    struct Unconnected {
        RtaInterface rta{std::chrono::hours(24)};
        std::unique_ptr<BridgeContext> context;
        std::unique_ptr<QuorvantineActions> actions;
    };
    std::unique_ptr<Unconnected> unconnected() {
        auto made = std::make_unique<Unconnected>();
        made->rta.SetDeviceConfiguration(&g_DeviceConfiguration);
        made->context = std::make_unique<BridgeContext>(
            BridgeContext{*status, slots, g_DeviceConfiguration, repository, current, received, tracking,
                          welds, adam, made->rta, flags, link.get()});
        made->actions = std::make_unique<QuorvantineActions>(*made->context);
        return made;
    }
};

TEST_F(QuorvantineActionsTest, WeldErrorsGoToBothModulesAndTheDeviceStatus) {
    // Both modules; a weld's duration fault disables the torches.
    configure({{"advancedSettings2", kBothModules}, {"triggerDisableConfigurationFlags", "4"}});
    drain();
    WeldReportBody weld{};
    weld.Faults.bSetPointDeviation = 0x03;
    weld.Faults.bProcessDeviationMSB = 0x08;  // duration too low
    weld.DepositionError = 0x02;              // deposition too low
    EXPECT_TRUE(actions->ActionReportWeldErrors(false, weld));

    const auto published = drain();
    const auto adamWrites = on(published, "adam_digital_output_data_write");
    ASSERT_EQ(adamWrites.size(), 1u);
    // Voltage alone: ADAM fault code 1 with the error bit.
    EXPECT_EQ(number(adamWrites[0].payload, "DigitalOutput") & 0x1F, 0x11);
    const GenericOutBoundStruct_t& image = rta.GetAccumulator();
    EXPECT_EQ(image.WeldResult0.ToUint8(), 0x03);
    EXPECT_EQ(image.WeldResult1.ToUint8(), 0x02);
    EXPECT_EQ(image.WeldResult3.ToUint8(), 2);
    EXPECT_TRUE(status->IsAWeldFaultActive());
    EXPECT_TRUE(status->IsTorchDisabledByWeldFault());
    std::vector<TorchRequest> requests;
    for (const auto& request : on(published, "torch_disable_request")) {
        requests.emplace_back(flag(request.payload, "DisableLeft"), flag(request.payload, "DisableRight"));
    }
    EXPECT_EQ(requests, std::vector<TorchRequest>({{true, true}}));

    // A joint judges only its high duration: the low one disables nothing.
    auto fresh = makeStatus();
    status.swap(fresh);
    context = std::make_unique<BridgeContext>(BridgeContext{*status, slots, g_DeviceConfiguration, repository,
                                                            current, received, tracking, welds, adam, rta,
                                                            flags, link.get()});
    actions = std::make_unique<QuorvantineActions>(*context);
    WireBridgeContext(*context, *actions);
    drain();
    EXPECT_TRUE(actions->ActionReportWeldErrors(true, weld));
    EXPECT_TRUE(status->IsAWeldFaultActive());
    EXPECT_FALSE(status->IsTorchDisabledByWeldFault());
}

TEST_F(QuorvantineActionsTest, MemorySlotReportRequests) {
    struct Case {
        const char* name;
        bool pending;
        uint8_t side, slot;
        bool result;
        bool pendingAfter;
        size_t slotsSent;
    };
    const Case cases[] = {
        {"slot 0 of one side schedules all", false, 0, 0, true, true, 0},
        {"both sides schedules all", false, 2, 3, true, true, 0},
        {"side 3 with a slot", false, 3, 4, false, false, 0},
        {"left slot 1", false, 0, 1, true, false, 1},
        {"right slot 8", false, 1, 8, true, false, 1},
        {"slot 9", false, 0, 9, false, false, 0},
        {"pending: both sides refused", true, 2, 3, false, true, 0},
        {"pending: one slot still sent", true, 1, 2, true, true, 1},
        {"pending: slot 0 of one side", true, 0, 0, false, true, 0},
    };
    auto pc = connectPc();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flags.UploadAllMemorySlots = c.pending;
        const size_t before = pcBodies(*pc, 0x0D).size();
        EXPECT_EQ(actions->ActionRequestMemorySlotReport(c.side, c.slot), c.result);
        EXPECT_EQ(flags.UploadAllMemorySlots, c.pendingAfter);
        EXPECT_EQ(pcBodies(*pc, 0x0D).size() - before, c.slotsSent);
    }
}

TEST_F(QuorvantineActionsTest, ModuleWritesGiveTheLastWritesResultAndTrueWithoutAnEnabledModule) {
    // No module enabled: nothing written, true.
    EXPECT_TRUE(actions->ActionConfirmSelectPartGroupId(0x0107));
    EXPECT_EQ(status->GetSelectedPartGroupId(), 0x0107);
    EXPECT_TRUE(on(drain(), "rta_module_outbound_data_write").empty());
    // Enabled and written.
    configure({{"advancedSettings2", "16"}});
    drain();
    EXPECT_TRUE(actions->ActionConfirmSelectPartGroupId(7));
    EXPECT_EQ(on(drain(), "rta_module_outbound_data_write").size(), 1u);
    // Enabled, the write fails: false, the device state still changed.
    auto lonely = unconnected();
    EXPECT_FALSE(lonely->actions->ActionConfirmSelectPartGroupId(9));
    EXPECT_EQ(status->GetSelectedPartGroupId(), 9);
    EXPECT_FALSE(lonely->actions->ActionSetIgnoreWeldOn());
    EXPECT_TRUE(status->IsIgnoreWeldsOn());
    // Switching fails with it, logged.
    EXPECT_FALSE(lonely->actions->ActionTurnOnRTAInterface());
    EXPECT_TRUE(log.contains("KelvaneQuorvantine -- enable EIP interface -- FAILED."));
    EXPECT_FALSE(lonely->actions->ActionTurnOffRTAInterface());
    EXPECT_TRUE(log.contains("KelvaneQuorvantine -- disable EIP interface -- FAILED."));
}

TEST_F(QuorvantineActionsTest, AlarmResetsResetTheModulesThenTheDeviceStatus) {
    configure({{"advancedSettings2", kBothModules}});
    WeldReportBody weld{};
    weld.Faults.bSetPointDeviation = 0x04;
    actions->ActionReportWeldErrors(false, weld);
    actions->ActionReportPartErrors(0x01, 0x02);
    ASSERT_TRUE(status->IsAWeldFaultActive());
    drain();
    EXPECT_TRUE(actions->ActionResetAlarm());
    EXPECT_FALSE(status->IsAWeldFaultActive());
    const GenericOutBoundStruct_t& image = rta.GetAccumulator();
    EXPECT_EQ(image.WeldResult0.ToUint8(), 0);
    EXPECT_EQ(image.PartResult0.ToUint8(), 0);
    const auto published = drain();
    // Part, then weld fault reset; the ADAM reset (0x00) equals the outputs the gateway last
    // reported here and is therefore not published.
    EXPECT_EQ(on(published, "rta_module_outbound_data_write").size(), 2u);
}

}  // namespace
}  // namespace Quorvantine::test
