// The ADAM bridge against a broker, with the test playing AdamGateway on the bus, a recording
// hub, and the simulated PC for the status reports.

#include <gtest/gtest.h>

#include "BridgeFixture.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"

namespace {

using namespace Quorvantine::test;

// Everything the module may do, with the bridge enabled.
const std::initializer_list<std::pair<const char*, int>> kEverythingAllowed = {{"advancedSettings2", 0x08},
                                                                               {"advancedSettings", 0x00},
                                                                               {"ptPartStartSelect", 1},
                                                                               {"partFaultResetSource", 0x02},
                                                                               {"ptAdvancedSettings", 0x02}};

// The hub only records calls, and the gateway's reports come from the test, mostly as direct
// UpdateState() calls with output byte, input word and status. Each test starts with an enabled
// bridge that has a bus client but has had no report yet.
class ADAMInterfaceTest : public BridgeFixture {
  protected:
    void SetUp() override {
        // Only the channels named here reach the observer, so a write on a channel left out would
        // go unnoticed by expectNothingPublishedBefore().
        startBus({"adam_data_request", "adam_digital_output_data_write", "adam_process_settings",
                  "adam_socket_info"});
        configure(kEverythingAllowed);
        bridge.SetDeviceConfiguration(&configuration);
        bridge.SetBridgeActions(&actions);
        // Set last: from here on reports can come in from the bus, and acting on them needs the
        // configuration and the hub.
        bridge.SetEventClient(&client);
        // Takes the data request the bridge sends during its setup. Left in the queue, it would be
        // the first message expectNothingPublishedBefore() sees and would fail that check.
        ASSERT_TRUE(world.nextOn("adam_data_request"));
    }

    // The output byte of the next write to the module.
    int nextOutputWrite() {
        auto message = world.nextOn("adam_digital_output_data_write");
        // -1 stands for "no write arrived". No output byte has that value, so a missing write
        // fails the caller's comparison.
        return message ? message->integer("DigitalOutput") : -1;
    }

    // Shows that nothing went out before: the next message the gateway sees is this publish.
    void expectNothingPublishedBefore() {
        // This needs no wait for silence: a stray write would be queued ahead of the enable
        // message and show the wrong channel. Writes a test expects must therefore be taken with
        // nextOutputWrite() first.
        expectNextPublishIs([this] { return bridge.WriteIsEnabledToADAMModule(true); },
                            "adam_process_settings");
    }

    // As a member of the derived class it is destroyed before the client, configuration and hub in
    // BridgeFixture, whose addresses it was given.
    ADAMInterface bridge;
};

// The output byte has the error code in bits 0 to 3, the error bit 0x10 and the in-part bit 0x20.
// Each write is built on the outputs last reported, so the test plays the module's echo between
// the writes.
TEST_F(ADAMInterfaceTest, FaultResetAndClampOutputsKeepTheReportedInPartBit) {
    bridge.UpdateState(0x20, 0, 0);  // the module reports "in part"
    ASSERT_EQ(bridge.WriteFaultToADAMModule(6), 0);
    // 0x20 reported, plus the error bit 0x10, plus code 6.
    EXPECT_EQ(nextOutputWrite(), 0x36);
    // Without this echo the reported byte would still be 0x20, the reset would come out equal to
    // it, and nothing would be written.
    bridge.UpdateState(0x36, 0, 0);  // the gateway's echo
    ASSERT_EQ(bridge.WriteResetFaultToADAMModule(), 0);
    EXPECT_EQ(nextOutputWrite(), 0x20);
    bridge.UpdateState(0x20, 0, 0);
    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToADAMModule(false), 0);
    EXPECT_EQ(nextOutputWrite(), 0x00);
    // Takes the in-part bit out of the reported state; otherwise the next fault would give 0x35
    // and not 0x15.
    bridge.UpdateState(0x00, 0, 0);

    // Clamp on clears a shown fault; a good weld in the part (code 0) lights no error bit.
    ASSERT_EQ(bridge.WriteFaultToADAMModule(5), 0);
    EXPECT_EQ(nextOutputWrite(), 0x15);
    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToADAMModule(true), 0);
    EXPECT_EQ(nextOutputWrite(), 0x20);
    bridge.UpdateState(0x20, 0, 0);
    ASSERT_EQ(bridge.WriteFaultToADAMModule(0), 0);
    expectNothingPublishedBefore();  // 0x20 is what the module shows already
    // A code wider than four bits does not spill into the error and in-part bits.
    ASSERT_EQ(bridge.WriteFaultToADAMModule(0x1F), 0);
    // 0x1F is cut to 0x0F, then 0x10 for the error and the reported 0x20 are added: 0x3F.
    EXPECT_EQ(nextOutputWrite(), 0x3F);
    ASSERT_EQ(bridge.WriteDebugDigitalOutputDataToADAMModule(0x07), 0);
    // The debug write sends its byte as given: the reported in-part bit 0x20 is not merged in.
    EXPECT_EQ(nextOutputWrite(), 0x07);
}

// A skipped write still returns 0, so callers can't tell it from a sent one; only the log line
// shows it.
TEST_F(ADAMInterfaceTest, AByteEqualToTheReportedOutputsIsNotWritten) {
    bridge.UpdateState(0x2A, 0, 0);
    EXPECT_EQ(bridge.WriteOutputToADAMModule(0x2A), 0);
    EXPECT_TRUE(log.contains("[info] Output is the same. Not writing to adam module."));
    expectNothingPublishedBefore();
}

TEST_F(ADAMInterfaceTest, InhibitedOutputsWriteNothingButInputsStillAct) {
    // Only the named field changes. The bridge stays enabled by the earlier settings, and it sees
    // the new value without a second SetDeviceConfiguration() call.
    configure({{"advancedSettings", 0x40}});
    // An inhibited write returns -1, unlike the write skipped because the byte is equal, which
    // returns 0.
    EXPECT_EQ(bridge.WriteFaultToADAMModule(6), -1);
    EXPECT_EQ(bridge.WriteResetFaultToADAMModule(), -1);
    EXPECT_EQ(bridge.WriteClampOnOffOutputBitToADAMModule(true), -1);
    EXPECT_EQ(bridge.WriteDebugDigitalOutputDataToADAMModule(1), -1);
    EXPECT_EQ(
        log.count("[info] ADAM module -- all digital outputs inhibited -- didn't to write to ADAM module's "
                  "digital output pins."),
        4);
    expectNothingPublishedBefore();

    actions.clear();
    bridge.UpdateState(0x13, 0x0800, 8);  // error bit rising: no output action
    // 0x13 would normally give ActionReportPartErrors(0,3), as in the table of edges below. With
    // the outputs inhibited, only the clamp input, bit 11, is followed.
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionPartClampOn()"});
}

TEST_F(ADAMInterfaceTest, FaultCodes) {
    // The first argument is the lowest bit: 0 + 2 + 0 + 8 = 10.
    EXPECT_EQ(ADAMInterface::GetADAMErrorFromBooleans(false, true, false, true), 10);
    EXPECT_EQ(ADAMInterface::GetADAMErrorFromBooleans(true, true, true, true), 15);
    EXPECT_EQ(ADAMInterface::GetADAMErrorFromBooleans(false, false, false, false), 0);
    // Only the low four bits fit the module's code, so 0x13 becomes 3.
    EXPECT_EQ(ADAMInterface::GetADAMErrorFromQuorvantinePartTrackingError(0x13), 3);
}

// Edges between two reports, each case from its own fresh state.
TEST_F(ADAMInterfaceTest, EdgesOfTheReportsStartTheHubsActions) {
    // One pair of reports: the "before" values set the state, and the "after" values are compared
    // with it.
    struct Case {
        const char* name;
        // Applied on top of kEverythingAllowed, so a case names just the field it changes.
        std::vector<std::pair<const char*, int>> configuration;
        uint8_t outputBefore;
        uint16_t inputBefore;
        uint8_t outputAfter;
        uint16_t inputAfter;
        // Compared as a whole, so an extra call or another order fails too.
        std::vector<std::string> calls;
        // A nullptr means the log is not checked.
        const char* logged;
    };
    // In the input word the low byte is the selected number, 0x0200 the fault reset, 0x0400 the
    // choice of weld over part, and 0x0800 the clamp. So 0x0A05 is clamp, reset and part 5, acted
    // on in that order. A change of 0x0400 alone selects again, with the same number.
    const Case cases[] = {
        {"clamp rises", {}, 0, 0, 0, 0x0800, {"ActionPartClampOn()"}, nullptr},
        {"clamp rises, starts by another source",
         {{"ptPartStartSelect", 2}},
         0,
         0,
         0,
         0x0800,
         {},
         "[info] ADAM module start/end part disabled -- didn't START part."},
        {"clamp falls", {}, 0, 0x0800, 0, 0, {"ActionPartClampOff()"}, nullptr},
        {"clamp falls, starts by another source",
         {{"ptPartStartSelect", 4}},
         0,
         0x0800,
         0,
         0,
         {},
         "[info] ADAM module start/end part disabled -- didn't END part."},
        {"reset rises", {}, 0, 0, 0, 0x0200, {"ActionResetAlarm()"}, nullptr},
        {"reset rises, not allowed",
         {{"partFaultResetSource", 0x08}},
         0,
         0,
         0,
         0x0200,
         {},
         "[info] ADAM module reset fault disabled -- didn't reset fault."},
        {"reset falls", {}, 0, 0x0200, 0, 0, {}, nullptr},
        {"part number 5 to 7", {}, 0, 5, 0, 7, {"ActionSelectNewPartID(7)"}, nullptr},
        {"weld number 5 to 7", {}, 0, 0x0405, 0, 0x0407, {"ActionSelectNewWeldID(7)"}, nullptr},
        {"weld selection rises at 3", {}, 0, 3, 0, 0x0403, {"ActionSelectNewWeldID(3)"}, nullptr},
        {"weld selection falls at 3", {}, 0, 0x0403, 0, 3, {"ActionSelectNewPartID(3)"}, nullptr},
        {"number 0 selects nothing", {}, 0, 5, 0, 0, {}, nullptr},
        {"part select not allowed",
         {{"ptAdvancedSettings", 0x08}},
         0,
         5,
         0,
         7,
         {},
         "[info] ADAM module part select disabled -- didn't select part."},
        {"weld select not allowed",
         {{"ptAdvancedSettings", 0x08}},
         0,
         0x0405,
         0,
         0x0407,
         {},
         "[info] ADAM module weld select disabled -- didn't to select weld."},
        {"inputs 8 and beyond 11 are no actions", {}, 0, 0, 0, 0xF100, {}, nullptr},
        {"error bit rises with code 3", {}, 0x00, 0, 0x13, 0, {"ActionReportPartErrors(0,3)"}, nullptr},
        {"error bit stays", {}, 0x13, 0, 0x14, 0, {}, nullptr},
        {"several edges in one report",
         {},
         0,
         0,
         0,
         0x0A05,
         {"ActionPartClampOn()", "ActionResetAlarm()", "ActionSelectNewPartID(5)"},
         nullptr},
        {"bridge disabled", {{"advancedSettings2", 0x10}}, 0, 0, 0x13, 0x0A05, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADAMInterface fresh;
        // The configuration object is shared by the cases, so each one first undoes what the case
        // before it changed.
        configure(kEverythingAllowed);
        for (const auto& [name, value] : c.configuration) {
            configure({{name, value}});
        }
        fresh.SetDeviceConfiguration(&configuration);
        fresh.SetBridgeActions(&actions);
        fresh.UpdateState(c.outputBefore, c.inputBefore, 0);
        // The first report is itself compared with the all-zero state and may start actions, and
        // its status differs from the initial one. Those calls are not part of the case.
        actions.clear();
        log.clear();
        fresh.UpdateState(c.outputAfter, c.inputAfter, 0);
        EXPECT_EQ(actions.calls, c.calls);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
    }
}

// A clamp that is already closed when the bridge starts therefore counts as a rising edge and
// starts a part.
TEST_F(ADAMInterfaceTest, TheFirstReportIsComparedWithAnAllZeroState) {
    ADAMData initial = bridge.GetState();
    EXPECT_EQ(initial.outputByte.ToUint(), 0u);
    EXPECT_EQ(initial.inputWord.ToUint(), 0u);
    EXPECT_EQ(initial.status, ADAMDataStatus::NO_CONNECTION_YET_ESTABLISHED_WITH_ADAM_MODULE);

    // 2048 is 0x0800, the clamp input.
    ASSERT_TRUE(world.publish("adam_data", R"({"DigitalOutput":0,"DigitalInput":2048,"Status":0})"));
    ASSERT_TRUE(pumpUntilCalled("ActionPartClampOn()"));
    // One handler makes both calls, the edge's action before the status request, so both are
    // recorded when the pump next looks.
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"ActionPartClampOn()", "ActionRequestADAMStatus()"}));

    // The same report again changes nothing.
    actions.clear();
    bridge.UpdateState(0, 0x0800, 0);
    EXPECT_TRUE(actions.calls.empty());

    // Bits beyond the module's points are dropped; a status beyond the table is kept as 11.
    bridge.UpdateState(0xFF, 0xFFFF, 12);
    const ADAMData now = bridge.GetState();
    // Six outputs leave 0x3F of 0xFF, and twelve inputs leave 0x0FFF of 0xFFFF.
    EXPECT_EQ(now.outputByte.ToUint(), 0x3Fu);
    EXPECT_EQ(now.inputWord.ToUint(), 0x0FFFu);
    EXPECT_EQ(now.status, ADAMDataStatus::UINT_NOT_A_VALID_STATUS);
}

TEST_F(ADAMInterfaceTest, StatusReportsGoToThePc) {
    connectPc();
    bridge.SetQuorvantineInterface(link.get());
    // Closes the loop as a real hub would: the bridge asks the hub for a status report, and the
    // hub calls back into the bridge to send it.
    actions.adamStatus = [this] { return bridge.SendStateToQuorvantine(); };

    ASSERT_TRUE(world.publish("adam_data", R"({"DigitalOutput":54,"DigitalInput":2565,"Status":0})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestADAMStatus()"));
    // The body is the interface status, the input word with its low byte first, then the output
    // byte. 2565 is 0x0A05 and 54 is 0x36; the leading 2 stands for connected.
    EXPECT_EQ(nextPcBody(0x44), (QuorvantinePeer::Bytes{0x02, 0x05, 0x0A, 0x36}));

    // A change of the status alone: one report, no action.
    actions.clear();
    bridge.UpdateState(0x36, 0x0A05, 7);
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestADAMStatus()"});
    // Status 7 turns the leading byte to 1, enabled but not connected, while the data bytes stay.
    EXPECT_EQ(nextPcBody(0x44), (QuorvantinePeer::Bytes{0x01, 0x05, 0x0A, 0x36}));

    // Disabled: the state still follows and a status change is still reported, but nothing acts.
    configure({{"advancedSettings2", 0}});
    actions.clear();
    bridge.UpdateState(0x00, 0x0000, 0);
    // The clamp input fell in this report, yet there is no ActionPartClampOff(); the request comes
    // from the status going from 7 to 0.
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestADAMStatus()"});
    EXPECT_EQ(nextPcBody(0x44), (QuorvantinePeer::Bytes{0x00, 0x00, 0x00, 0x00}));
}

TEST_F(ADAMInterfaceTest, RepliesOfTheGatewayAreLoggedAndReported) {
    // Errno 0 is ignored; the status report that follows shows the handlers ran in order.
    ASSERT_TRUE(world.publish("adam_socket_connection_status_reply", R"({"Errno":0})"));
    ASSERT_TRUE(world.publish("sink_status", R"({"sinkName":"quorvantine","connected":true})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestADAMStatus()"));
    // Handlers run in the order of publishing, so the reply with Errno 0 has been handled by the
    // time the status request is seen.
    EXPECT_FALSE(log.contains("unable to connect"));

    ASSERT_TRUE(world.publish("adam_socket_connection_status_reply", R"({"Errno":111})"));
    ASSERT_TRUE(world.publish("sink_status", R"({"sinkName":"kelvanevirn","connected":true})"));
    ASSERT_TRUE(world.publish("adam_process_settings_reply", R"({"IsProcessEnabled":false})"));
    // The settings reply, published last, is what asks for this status, so the two messages before
    // it are handled by then.
    ASSERT_TRUE(pumpUntilCalled("ActionRequestADAMStatus()"));
    EXPECT_TRUE(
        log.contains("[error] ADAM module process unable to connect to ADAM module at given ip address and "
                     "port. Errno: 111 -- Connection refused"));
    EXPECT_TRUE(
        log.contains("[error] ADAM module process enablement not updated. Expected = true, actual = false."));
    // One request from the "quorvantine" sink and one from the settings reply; neither the failed
    // connection nor the other sink adds one.
    EXPECT_EQ(actions.count("ActionRequestADAMStatus()"), 2) << "another sink's status was answered";
    EXPECT_FALSE(bridge.GetProcessEnabled());

    // Drops the earlier mismatch line, which would otherwise match the check below.
    log.clear();
    ASSERT_TRUE(world.publish("adam_process_settings_reply", R"({"IsProcessEnabled":true})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestADAMStatus()"));
    EXPECT_TRUE(bridge.GetProcessEnabled());
    EXPECT_FALSE(log.contains("enablement not updated"));
}

TEST_F(ADAMInterfaceTest, EnableAndAddressGoToTheGateway) {
    ASSERT_EQ(bridge.WriteSocketInfoToADAMModule(192, 168, 1, 107, 502), 0);
    auto info = world.nextOn("adam_socket_info");
    ASSERT_TRUE(info);
    // The four numbers are joined into the dotted text the gateway reads.
    EXPECT_EQ(info->text(nullptr, "IPAddress"), "192.168.1.107");
    EXPECT_EQ(info->integer("Port"), 502);

    ASSERT_EQ(bridge.WriteIsEnabledToADAMModule(false), 0);
    auto settings = world.nextOn("adam_process_settings");
    ASSERT_TRUE(settings);
    // cJSON_IsFalse() is also false for a missing item, so a message without the field does not
    // pass as "disabled".
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(settings->payload.get(), "IsProcessEnabled")));
}

TEST_F(ADAMInterfaceTest, MissingCollaboratorsAreLoggedAndRefused) {
    ADAMInterface alone;
    EXPECT_FALSE(alone.GetIsEnabled());
    EXPECT_EQ(alone.GetInterfaceStatus(), ModuleInterface::NOT_ENABLED_FOR_OPERATION);
    EXPECT_EQ(alone.SendStateToQuorvantine(), -1);
    EXPECT_EQ(alone.WriteFaultToADAMModule(1), -1);
    EXPECT_EQ(alone.WriteIsEnabledToADAMModule(true), -1);
    EXPECT_EQ(alone.WriteSocketInfoToADAMModule("1.2.3.4", 5), -1);
    // With the configuration set, the clamp write gets past its first check and stops at the
    // missing client. That is logged under WriteOutputToADAMModule(), through which the clamp
    // write goes.
    alone.SetDeviceConfiguration(&configuration);
    EXPECT_EQ(alone.WriteClampOnOffOutputBitToADAMModule(true), -1);
    alone.SetEventClient(nullptr);
    expectLogged(
        {"[critical] ADAMInterface -- GetIsEnabled() failed, pdeviceConfiguration is a nullptr.",
         "[critical] ADAMInterface -- GetInterfaceStatus() failed, pdeviceConfiguration is a nullptr.",
         "[critical] ADAMInterface -- WriteFaultToADAMModule() failed, pdeviceConfiguration is a nullptr.",
         "[critical] ADAMInterface -- WriteIsEnabledToADAMModule() failed, peventClient is a nullptr.",
         "[critical] ADAMInterface -- WriteSocketInfoToADAMModule() failed, peventClient is a nullptr.",
         "[critical] ADAMInterface -- WriteOutputToADAMModule() failed, peventClient is a nullptr.",
         "[critical] ADAMInterface -- SetEventClient() failed, peventClient is a nullptr."});
    // An edge with no hub set is logged, not followed.
    alone.UpdateState(0, 0x0800, 0);
}

}  // namespace
