/*
 * Feeds byte strings to parseRTAInboundLine and checks how it divides them into a header byte,
 * fourteen comma-separated numbers, two skipped fields and a label. A status, an error and two
 * flags describe the outcome together, since a short line can carry a bad status and still be
 * taken. A table covers the single-line cases, one test fills a 1500-byte buffer, and the last
 * passes parsed numbers on to applyRTAInboundFields, which writes them into the inbound record and
 * masks some of them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ExternalIO/RTAModule/RTAInboundLine.h"

namespace {

using Status = RTADataStatus;

// The header byte is joined to the text at run time. Inside one literal, \xAA followed by a digit
// or by the a of "ab" would be read as a longer hex escape.
std::string line(const std::string& text) { return "\xAA" + text; }
// Ends with a comma, so whatever a test appends starts at the first skipped field.
const std::string kFields = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,";

struct Case {
    const char* name;
    std::string bytes;
    Status status;
    RTALineError error;
    // Separate from taken: a label of 33 characters leaves the fourteen numbers read, yet the line
    // is refused.
    bool fieldsRead;
    bool taken;
    std::vector<uint8_t> firstFields;  // checked when given
    // nullopt skips the label check, while an empty string demands an empty label.
    std::optional<std::string> label;
};

TEST(RTAInboundLine, Table) {
    const std::string label25(25, 'L');
    const std::string label32(32, 'M');
    const std::string label33(33, 'N');
    std::string nulInside = line("1,2");
    // Appended as a single char, because a NUL inside a C string literal would end the text when a
    // std::string is built from it.
    nulInside += '\0';
    nulInside += "3,4,5,6,7,8,9,10,11,12,13,14,x,y,P\r\n";

    // A number takes at most three digits: in "0255" the field ends after 025, giving 25, and the
    // left-over 5 becomes the next field, so later values move along by one. Negative input wraps
    // to a byte, -2 becoming 256 - 2 = 254, while 999 is capped at 255. An early CR sets the
    // unread fields to 0 and still counts as taken, with a bad status.
    const std::vector<Case> cases = {
        {"good line",
         line(kFields + "x,y,PART7\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         "PART7"},
        {"LF alone ends the label",
         line(kFields + "x,y,AB\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {},
         "AB"},
        {"empty fields read 0",
         line("1,,3,4,5,6,7,8,9,10,11,12,13,14,,,\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {1, 0, 3},
         ""},
        {"999 saturates",
         line("999,2,999,4,5,6,7,8,9,10,11,12,13,14,x,y,L\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {255, 2, 255, 4},
         "L"},
        {"four digits run into the next field",
         line("1,2,0255,4,5,6,7,8,9,10,11,12,13,14,x,y,L\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {1, 2, 25, 5, 4, 5, 6},
         std::nullopt},
        {"negative keeps its low byte",
         line("-1,2,-2,4,5,6,7,8,9,10,11,12,13,14,x,y,L\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {255, 2, 254},
         "L"},
        {"no digits read 0",
         line("ab,2,3,4,5,6,7,8,9,10,11,12,13,14,x,y,L\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {0, 2, 3},
         "L"},
        {"wrong header",
         "1" + kFields + "x,y,PART7\r\n",
         Status::WRONG_HEADER_RECEIVED,
         RTALineError::WrongHeader,
         false,
         false,
         {},
         std::nullopt},
        {"header only",
         line(""),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::TooFewFields,
         false,
         false,
         {},
         std::nullopt},
        {"text ends before field 14",
         line("1,2,3,4,5,6,7,8,9,10,11,12,13,"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::TooFewFields,
         false,
         false,
         {},
         std::nullopt},
        {"NUL ends the text",
         nulInside,
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::TooFewFields,
         false,
         false,
         {},
         std::nullopt},
        {"early CR zeroes the rest",
         line("1,2,3\r\n"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::None,
         true,
         true,
         {1, 2, 3, 0, 0},
         ""},
        {"skipped fields cut short",
         line(kFields + "x\r\n"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::None,
         true,
         true,
         {},
         ""},
        {"25 characters keep 22",
         line(kFields + "x,y," + label25 + "\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {},
         std::string(22, 'L')},
        {"32 characters keep 22",
         line(kFields + "x,y," + label32 + "\r\n"),
         Status::NO_ERROR,
         RTALineError::None,
         true,
         true,
         {},
         std::string(22, 'M')},
        {"33 characters are too long",
         line(kFields + "x,y," + label33 + "\r\n"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::LabelTooLong,
         true,
         false,
         {1, 2},
         std::nullopt},
        {"no footer after the label",
         line(kFields + "x,y,PART7"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::NoTerminator,
         true,
         false,
         {},
         std::nullopt},
        {"no footer after 32 characters",
         line(kFields + "x,y," + label32),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::NoTerminator,
         true,
         false,
         {},
         std::nullopt},
        {"no footer in the skipped fields",
         line(kFields + "xxxx"),
         Status::WRONG_NUMBER_OF_BYTES_RECEIVED,
         RTALineError::NoTerminator,
         true,
         false,
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy: any read past the count is caught by the address sanitizer.
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        const RTAInboundLine result = parseRTAInboundLine(bytes.data(), bytes.size());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.fieldsRead, c.fieldsRead);
        EXPECT_EQ(result.taken(), c.taken);
        for (size_t i = 0; i < c.firstFields.size(); ++i) {
            EXPECT_EQ(result.fields[i], c.firstFields[i]) << "field " << i + 1;
        }
        if (c.label) {
            EXPECT_EQ(result.label, *c.label);
        }
    }
}

// A whole receive buffer without CR LF: a long skipped field, the label ending at the last byte.
TEST(RTAInboundLine, FullBufferWithoutFooterIsRefusedWithinItsBounds) {
    // Header and fields take 34 bytes, so 1500 - 34 - 10 = 1456 x's follow; with ",y," that makes
    // 1493 and leaves 7 bytes for the P's.
    std::string text = line(kFields);
    text += std::string(1500 - text.size() - 10, 'x') + ",y,";
    text += std::string(1500 - text.size(), 'P');
    ASSERT_EQ(text.size(), 1500u);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    const RTAInboundLine result = parseRTAInboundLine(bytes.data(), bytes.size());
    EXPECT_EQ(result.status, RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED);
    EXPECT_EQ(result.error, RTALineError::NoTerminator);
    EXPECT_FALSE(result.taken());
}

TEST(RTAInboundLine, FieldsGoIntoTheRecordWithTheirMasks) {
    GenericInBoundStruct_t record;
    record.SetPartLabel("kept");
    // The first, second and ninth values lose their upper four bits: 0x31 becomes 0x01, 0xFF
    // becomes 0x0F and 0xF9 becomes 0x09. The thirteenth, 255, passes whole.
    applyRTAInboundFields({0x31, 0xFF, 3, 4, 5, 6, 7, 8, 0xF9, 10, 11, 12, 255, 1}, record);
    EXPECT_EQ(record.ControlByte0.ToUint8(), 0x01);
    EXPECT_EQ(record.ControlByte1.ToUint8(), 0x0F);
    EXPECT_EQ(record.JobID, 3);
    EXPECT_EQ(record.PartID, 4);
    EXPECT_EQ(record.SubID, 5);
    EXPECT_EQ(record.StyleID, 6);
    // The seventh value is the low byte and the eighth the high byte, which gives 2055.
    EXPECT_EQ(record.CurrentWeldID, 8 * 256 + 7);
    EXPECT_EQ(record.WPPMResets.ToUint8(), 0x09);
    EXPECT_EQ(record.DowntimeReason, 10);
    EXPECT_EQ(record.CellState0.ToUint8(), 11);
    EXPECT_EQ(record.CellState3.ToUint8(), 1);
    EXPECT_EQ(record.CellState2.ToUint8(), 255);
    // The function gets numbers and no label, so the label set beforehand must survive.
    EXPECT_EQ(record.GetPartLabel(), "kept");

    // From the wire: a first field "31" leaves 15 in the control byte.
    const std::string text = line("31," + kFields.substr(2) + "x,y,P\r\n");
    // The text is decimal: 31 is 0x1F, whose lower four bits are 15. Read as hex it would leave 1,
    // as 0x31 did above. substr(2) drops the "1," that the new first field replaces.
    const auto parsed = parseRTAInboundLine(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(parsed.status, Status::NO_ERROR);
    applyRTAInboundFields(parsed.fields, record);
    EXPECT_EQ(record.ControlByte0.ToUint8(), 15);
}

}  // namespace
