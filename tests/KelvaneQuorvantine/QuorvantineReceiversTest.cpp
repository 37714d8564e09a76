// The receivers through the link with the simulated PC: the button table, the operator event
// and the part selection.

#include "HubFixture.h"

namespace Quorvantine::test {
namespace {

using QuorvantinePeer::BodyBuilder;
using QuorvantinePeer::buttonBody;

// Each test starts with a simulated PC already connected through pc. A test sends a message number
// and a body with deliver, or with deliverPrinting when the printed text matters, and then checks
// the flags, the device status, the bodies that went back to the PC and the messages that drain
// hands out.
class QuorvantineReceiversTest : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        // The verbosity is a global, so it gets a fixed value before the PC connects; the tests
        // below match on printed text.
        KelvaneErrorLog::gVerbosity = 0;
        pc = connectPc();
    }
    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

TEST_F(QuorvantineReceiversTest, MemorySlotAndWeldLibraryButtonsScheduleUploadsOnce) {
    // The two arguments are the feeder and the slot. Feeder 0 with slot 9 is echoed in the output
    // and then refused, and a refused press must leave the upload flag down.
    std::string out = deliverPrinting(*pc, 0x09, buttonBody(46, {0, 9}));
    EXPECT_TRUE(has(out, "Receive BUTTONREPORT_MEMORYSLOT_REQUEST: feeder, slot = 0 9")) << out;
    EXPECT_TRUE(has(out, "Button Report message NOT RECEIVED successfully."));
    EXPECT_FALSE(flags.UploadAllMemorySlots);
    // This press names feeder 2 and slot 3, yet the flag it raises is the one for all slots.
    out = deliverPrinting(*pc, 0x09, buttonBody(46, {2, 3}));
    EXPECT_FALSE(has(out, "NOT RECEIVED")) << out;
    EXPECT_TRUE(flags.UploadAllMemorySlots);

    out = deliverPrinting(*pc, 0x09, buttonBody(45));
    EXPECT_TRUE(has(out, "Receive BUTTONREPORT_WELDLIBRARY_REQUEST"));
    EXPECT_FALSE(has(out, "NOT RECEIVED")) << out;
    EXPECT_TRUE(flags.UploadWeldLibrary);
    // The test runs no upload between the two presses, so UploadWeldLibrary is still true and the
    // second press is refused as already scheduled.
    out = deliverPrinting(*pc, 0x09, buttonBody(45));
    EXPECT_TRUE(has(out, "Weld Library Upload is already scheduled.")) << out;
    EXPECT_TRUE(has(out, "Button Report message NOT RECEIVED successfully."));
    // Both presses asked KelvaneModule for the library.
    EXPECT_EQ(on(drain(), "weld_process_library_request").size(), 2u);
}

TEST_F(QuorvantineReceiversTest, StatusAndIdentityButtonsReportToThePc) {
    deliver(*pc, 0x09, buttonBody(40));
    auto rta = pcBodies(*pc, 0x45);
    // This is an ASSERT because the next line indexes the first body, which would be out of bounds
    // on an empty list.
    ASSERT_EQ(rta.size(), 1u);
    EXPECT_EQ(rta[0].size(), 131u);
    deliver(*pc, 0x09, buttonBody(41));
    EXPECT_EQ(pcBodies(*pc, 0x44).size(), 1u);
    const std::string out = deliverPrinting(*pc, 0x09, buttonBody(44));
    EXPECT_TRUE(has(out, "Receive BUTTONREPORT_DEVICEIDENTITY_REQUEST"));
    EXPECT_EQ(pcBodies(*pc, 0x0A).size(), 1u);
}

TEST_F(QuorvantineReceiversTest, UnknownFunctionsAndTheStringOutputAreRefused) {
    for (uint8_t function : {0, 24, 30, 31, 32, 35, 38, 42, 48, 255}) {
        // Without the cast a uint8_t would show up in the trace as a character instead of a
        // number.
        SCOPED_TRACE(int(function));
        const std::string out = deliverPrinting(*pc, 0x09, buttonBody(function));
        // The line break after the number makes the match exact; without it the search for 24
        // would also accept 240 to 249.
        EXPECT_TRUE(
            has(out, "  Button Report Not Recognized. Function ID= " + std::to_string(function) + "\n"))
            << out;
        EXPECT_TRUE(has(out, "Button Report message NOT RECEIVED successfully."));
    }
    const std::string out = deliverPrinting(*pc, 0x09, buttonBody(43));
    EXPECT_TRUE(has(out, "NOT YET FUNCTIONAL - Spi TODO:: string =  \n")) << out;
    EXPECT_TRUE(has(out, "Button Report message NOT RECEIVED successfully."));
}

TEST_F(QuorvantineReceiversTest, ButtonsDriveTheDeviceStatusAndTheModules) {
    configure({{"advancedSettings2", kBothModules}});
    // Whatever the configuration published is thrown away here, so the counts at the end come from
    // the button presses alone.
    drain();
    // Ignore on and off: the button reports back to the PC and the RTA image.
    deliver(*pc, 0x09, buttonBody(28));
    EXPECT_TRUE(status->IsIgnoreWeldsOn());
    deliver(*pc, 0x09, buttonBody(29));
    EXPECT_FALSE(status->IsIgnoreWeldsOn());
    EXPECT_EQ(pcBodies(*pc, 0x09).size(), 2u);
    // The workflow torch reason.
    deliver(*pc, 0x09, buttonBody(33));
    EXPECT_TRUE(status->IsTorchDisabledByWorkflow());
    deliver(*pc, 0x09, buttonBody(34));
    EXPECT_FALSE(status->IsTorchDisabledByWorkflow());
    // Part group 0x0102 confirmed; an RTA byte (byte 2 not read); an ADAM output; the lock.
    deliver(*pc, 0x09, buttonBody(36, {0x02, 0x01}));
    // The word travels low byte first: 0x02 + 0x01 * 256 = 0x0102.
    EXPECT_EQ(status->GetSelectedPartGroupId(), 0x0102);
    // The first argument, 16, is the position in the outbound image and the third, 0x05, is the
    // value stored there.
    deliver(*pc, 0x09, buttonBody(37, {16, 0xFF, 0x05}));
    uint8_t image[GenericOutBoundStruct_t::ARRAY_MESSAGE_SIZE];
    rta.GetAccumulator().ToArray(image, sizeof image, 0);
    EXPECT_EQ(image[16], 0x05);
    deliver(*pc, 0x09, buttonBody(39, {0x03}));
    deliver(*pc, 0x09, buttonBody(47, {1, 0x34, 0x12}));
    const auto published = drain();
    // The RTA writes have only a lower bound, while the ADAM write must be the single one that
    // button 39 causes.
    EXPECT_GE(on(published, "rta_module_outbound_data_write").size(), 3u);
    EXPECT_EQ(on(published, "adam_digital_output_data_write").size(), 1u);
}

TEST_F(QuorvantineReceiversTest, ButtonArgumentsBeyondTheBodyReadAsZero) {
    // 46 with side only: slot 0 schedules every slot.
    deliver(*pc, 0x09, buttonBody(46, {1}));
    EXPECT_TRUE(flags.UploadAllMemorySlots);
    // 36 with one byte of its word.
    deliver(*pc, 0x09, buttonBody(36, {0x05}));
    // The missing high byte counts as 0, so the lone 0x05 becomes 0x0005.
    EXPECT_EQ(status->GetSelectedPartGroupId(), 5);
}

// An operator event body: login flag, level, badge, name, role.
Bytes operatorBody(uint8_t login, uint16_t level, const std::string& badge, const std::string& name,
                   uint8_t role) {
    BodyBuilder body(32);
    // The fields fill the 32 bytes without a gap: 1 + 2 + 8 + 20 + 1. The role is the last byte,
    // so any shorter body has lost at least that field.
    body.u8(0, login).u16(1, level).text(3, 8, badge).text(11, 20, name).u8(31, role);
    return body;
}

TEST_F(QuorvantineReceiversTest, AnOperatorEventShorterThan32BytesLogsNobodyIn) {
    const Bytes whole = operatorBody(1, 3, "B1", "Ann", 2);
    for (int length = 1; length < 32; ++length) {
        SCOPED_TRACE(length);
        // Exactly the bytes of the body: ASan sees a read beyond it.
        std::vector<uint8_t> exact(whole.begin(), whole.begin() + length);
        // The receiver is called directly, so the pointer it gets is that of the exact-size
        // vector.
        EXPECT_FALSE(receivers->ReceiveOperatorEventMessage(exact.data(), length));
    }
    EXPECT_FALSE(status->IsAnyOperatorLoggedIn());
    // The last pass of the loop is the one with 31 bytes, one short of the accepted length.
    EXPECT_TRUE(log.contains("ERROR - ReceiveOperatorEventMessage. INVALID length= 31 "));

    deliver(*pc, 0x2B, whole);
    EXPECT_EQ(status->GetNumberOfOperators(), 1);
    EXPECT_EQ(status->GetOperatorNamesString(), "Ann");
    // A logout that matches nobody still counts as received.
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x2B, operatorBody(0, 3, "B2", "Bo", 2)), "NOT RECEIVED"));
    EXPECT_EQ(status->GetNumberOfOperators(), 1);
    // This logout repeats the badge and name of the one operator who is logged in, so the list
    // ends up empty.
    deliver(*pc, 0x2B, operatorBody(0, 3, "B1", "Ann", 2));
    EXPECT_FALSE(status->IsAnyOperatorLoggedIn());
}

TEST_F(QuorvantineReceiversTest, SelectingAPartLoadsItsProgramAndTellsTheRtaModule) {
    // The repository's directory has to exist before AddOrUpdate can store the part in it.
    ASSERT_EQ(Kelvane::makeDirectories(repository.GetFileDirectory()), 0);
    PartSettings part(42);
    part.CopyFrom(&part);
    ASSERT_TRUE(repository.AddOrUpdate(&part));
    configure({{"advancedSettings2", "16"}});
    drain();

    std::string out = deliverPrinting(*pc, 0xA3, QuorvantinePeer::partSelectionBody(42));
    EXPECT_TRUE(has(out, "Action: Select new PartID:# 42  Part Settings Loaded successfully.")) << out;
    EXPECT_FALSE(has(out, "NOT RECEIVED"));
    EXPECT_EQ(current.GetPartID(), 42);
    EXPECT_EQ(status->GetlastSelectedPartId(), 42);
    EXPECT_EQ(on(drain(), "rta_module_outbound_data_write").size(), 1u);

    // Part 43 was never stored, so loading it fails. The error is both printed and logged, and the
    // part loaded before, 42, stays the current one.
    out = deliverPrinting(*pc, 0xA3, QuorvantinePeer::partSelectionBody(43));
    EXPECT_TRUE(has(out, "Action: Select new PartID:# 43  ERROR: Unable to load Part Settings.")) << out;
    EXPECT_TRUE(has(out, "Set Part ID message NOT RECEIVED successfully."));
    EXPECT_TRUE(log.contains("Action: Select new PartID:# 43  ERROR: Unable to load Part Settings."));
    EXPECT_EQ(current.GetPartID(), 42);
}

}  // namespace
}  // namespace Quorvantine::test
