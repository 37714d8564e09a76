// The hub's actions on the part in production, with the real part tracking: the operator's
// buttons, the weld information message, the clamp and the LTD torch's buttons.

#include <algorithm>

#include "HubFixture.h"
#include "PartPrograms.h"

namespace Quorvantine::test {
namespace {

using QuorvantinePeer::BodyBuilder;
using QuorvantinePeer::buttonBody;

// A weld information body: select part `partId` (0: not flagged) and set the part label
// (empty: not flagged).
Bytes weldInfoBody(uint16_t partId, const std::string& label) {
    BodyBuilder body(72);
    if (partId != 0) {
        body.u8(0, 1).u16(1, partId);
    }
    if (!label.empty()) {
        body.u8(6, 1).text(7, 20, label);
    }
    return body;
}

class QuorvantinePartActionsTest : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        KelvaneErrorLog::gVerbosity = 0;
        pc = connectPc();
    }
    // The functions of the button reports the PC received, in order.
    std::vector<int> buttonFunctions() {
        std::vector<int> out;
        for (const auto& body : pcBodies(*pc, 0x09)) {
            out.push_back(body.empty() ? -1 : body[0]);
        }
        return out;
    }
    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

TEST_F(QuorvantinePartActionsTest, ResynchJoinAndNextButtonsReachPartTracking) {
    // Without a part program none can take effect, which part tracking says.
    EXPECT_TRUE(
        has(deliverPrinting(*pc, 0x09, buttonBody(25, {3, 0})), "RESYNCH Button did not take effect."));
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x09, buttonBody(26, {3, 0})), "JOIN Button did not take effect."));
    const std::string out = deliverPrinting(*pc, 0x09, buttonBody(27, {3, 0}));
    // NEXT is always refused by the button table.
    EXPECT_TRUE(has(out, "Button Report message NOT RECEIVED successfully.")) << out;
}

TEST_F(QuorvantinePartActionsTest, WeldInformationStopsAtTheFirstItemThatSucceeds) {
    ASSERT_EQ(Kelvane::makeDirectories(repository.GetFileDirectory()), 0);
    PartSettings part(42);
    ASSERT_TRUE(repository.AddOrUpdate(&part));

    // An unknown part: the selection fails, so the label is applied.
    std::string out = deliverPrinting(*pc, 0x82, weldInfoBody(43, "Label A"));
    EXPECT_FALSE(has(out, "NOT RECEIVED")) << out;
    EXPECT_EQ(tracking.GetPartLabelOverride(), "Label A");
    // A known part: the label is not applied.
    out = deliverPrinting(*pc, 0x82, weldInfoBody(42, "Label B"));
    EXPECT_FALSE(has(out, "NOT RECEIVED")) << out;
    EXPECT_EQ(current.GetPartID(), 42);
    EXPECT_EQ(tracking.GetPartLabelOverride(), "Label A");
    // Nothing flagged: refused.
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x82, weldInfoBody(0, "")),
                    "Set Weld Info message NOT RECEIVED successfully."));
    // An unknown weld id alone is refused and logged.
    BodyBuilder weld(72);
    weld.u8(3, 1).u16(4, 9);
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x82, weld), "Set Weld Info message NOT RECEIVED successfully."));
    EXPECT_TRUE(log.contains("ERROR: Requested SelectNewWeldID (Re-Synch) is invalid. requested WeldId= 9"));
    // The weld label alone is applied; after a part label that succeeded it is not.
    BodyBuilder weldLabel(72);
    weldLabel.u8(48, 1).text(49, 20, "Seam 1");
    deliver(*pc, 0x82, weldLabel);
    EXPECT_EQ(welds.GetWeldLabelOverride(), "Seam 1");
    weldLabel.u8(6, 1).text(7, 20, "Label C").text(49, 20, "Seam 2");
    deliver(*pc, 0x82, weldLabel);
    EXPECT_EQ(tracking.GetPartLabelOverride(), "Label C");
    EXPECT_EQ(welds.GetWeldLabelOverride(), "Seam 1");
    // The part count.
    BodyBuilder count(72);
    count.u8(69, 1).u16(70, 17);
    deliver(*pc, 0x82, count);
    EXPECT_EQ(tracking.GetCurrentPartCount(), 17);
}

TEST_F(QuorvantinePartActionsTest, TheClampStartsAndEndsThePartWithTheModulesClampOutputs) {
    configure({{"advancedSettings2", kBothModules}});
    tracking.ReceiveAPartLabelOverride("Bracket 7");
    drain();
    deliver(*pc, 0xA2, {1});
    EXPECT_TRUE(tracking.IsPartInProgress());
    EXPECT_EQ(rta.GetState().output.GetPartLabel(), "Bracket 7");
    auto published = drain();
    EXPECT_EQ(on(published, "adam_digital_output_data_write").size(), 1u);
    EXPECT_GE(on(published, "rta_module_outbound_data_write").size(), 1u);
    deliver(*pc, 0xA2, {});
    EXPECT_FALSE(tracking.IsPartInProgress());
}

TEST_F(QuorvantinePartActionsTest, LtdButtons) {
    // Button 1 with ignore on and join welding enabled: JOIN, then ignore off.
    configure({{"ptGeneralSettings", "2"}});
    status->ReceiveIgnoreWeldsOn();
    testing::internal::CaptureStdout();
    actions->ActionLTDButtonEvent(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "LTD Button Event - JOIN  weld_id= 0")) << out;
    EXPECT_FALSE(status->IsIgnoreWeldsOn());
    auto functions = buttonFunctions();
    auto join = std::find(functions.begin(), functions.end(), 26);
    auto ignoreOff = std::find(functions.begin(), functions.end(), 29);
    ASSERT_NE(join, functions.end());
    ASSERT_NE(ignoreOff, functions.end());
    EXPECT_LT(join, ignoreOff);
    // The text also went to the PC as a debug message.
    bool debugSent = false;
    for (const auto& body : pcBodies(*pc, 0x06)) {
        debugSent |=
            std::string(body.begin(), body.end()).find("LTD Button Event - JOIN") != std::string::npos;
    }
    EXPECT_TRUE(debugSent);

    // Button 1 with ignore on and join welding not enabled: slide reverse.
    configure({{"ptGeneralSettings", "0"}});
    status->ReceiveIgnoreWeldsOn();
    EXPECT_TRUE(has(printed([&] { actions->ActionLTDButtonEvent(1); }), "LTD Button Event - Slide reverse"));
    EXPECT_FALSE(status->IsIgnoreWeldsOn());
    // Button 3 toggles ignoring welds.
    EXPECT_TRUE(
        has(printed([&] { EXPECT_TRUE(actions->ActionLTDButtonEvent(3)); }), "LTD Button Event - Ignore ON"));
    EXPECT_TRUE(status->IsIgnoreWeldsOn());
    EXPECT_TRUE(has(printed([&] { actions->ActionLTDButtonEvent(3); }), "LTD Button Event - Ignore OFF"));
    EXPECT_FALSE(status->IsIgnoreWeldsOn());
    // Button 2 toggles the clamp: on, then (the device status's part in progress) off.
    EXPECT_TRUE(has(printed([&] { EXPECT_TRUE(actions->ActionLTDButtonEvent(2)); }),
                    "LTD Button Event - Part Clamp ON"));
    EXPECT_TRUE(tracking.IsPartInProgress());
    ASSERT_TRUE(status->IsPartInProgress());
    EXPECT_TRUE(has(printed([&] { actions->ActionLTDButtonEvent(2); }), "LTD Button Event - Part Clamp OFF"));
    EXPECT_FALSE(tracking.IsPartInProgress());
    // Any other button.
    EXPECT_FALSE(actions->ActionLTDButtonEvent(4));
}

TEST_F(QuorvantinePartActionsTest, ResynchToTheWeldThatWasTooShortGivesTheTorchesBack) {
    auto part = partProgram("\"PartID\":\"42\"", 2, "{\"WeldID\":\"5\"},{\"WeldID\":\"6\"}");
    current.CopyFrom(part.get());
    ASSERT_TRUE(actions->ActionPartClampOn());
    // Weld 5 was too short; the workflow and the machine hold both torches.
    status->SetLastWeldOrJoint(5, false, true);
    ASSERT_TRUE(actions->ActionDisableTorchByWorkflow());
    status->HandleTorchDisableReponse(true, true);
    drain();
    EXPECT_TRUE(actions->ActionResynch(6));
    EXPECT_TRUE(torchRequests().empty());  // another weld
    EXPECT_TRUE(actions->ActionResynch(5));
    EXPECT_EQ(tracking.GetCurrentWeldID(), 5);
    EXPECT_EQ(torchRequests(), std::vector<TorchRequest>({{false, false}}));
}

}  // namespace
}  // namespace Quorvantine::test
