/*
 * Tests the conversion between the RTA records and the bus payloads, which pack the fields of a
 * record into 32-bit words with names such as One and Eight. Chosen words are compared with
 * numbers worked out by hand, and round trips then compare whole records. The label travels as
 * text beside the words. Convert goes from its first argument to its second, and the argument
 * types pick the direction.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "Common/RTADataConverter.h"

namespace {

using Kelvane::RtaModuleData;
using Kelvane::RtaModuleInBoundData;
using Kelvane::RtaModuleOutBoundData;

// The int the bus carries for a word, read back from the payload's JSON.
int busInt(Kelvane::KelvaneDataTypeBase& payload, const char* key) {
    std::string text;
    EXPECT_TRUE(payload.ToJson(text));
    cJSON* tree = cJSON_Parse(text.c_str());
    // valueint is signed, so a word with its top bit set comes back negative. The key must be one
    // that the payload writes, because the item found is read at once.
    const int value = cJSON_GetObjectItemCaseSensitive(tree, key)->valueint;
    cJSON_Delete(tree);
    return value;
}

// Gives the numeric fields nonzero values, so one that is lost in a round trip makes the records
// differ. Several values, such as 65531 and 0xFEDCBA98, have the top bit set, which would show a
// sign carried into a neighbouring field.
GenericOutBoundStruct_t everyOutboundField() {
    GenericOutBoundStruct_t r;
    r.ControlByte0.AssignBitsFromUint8(0x85);
    r.ControlByte1.AssignBitsFromUint8(0x3F);
    r.ControlByte2.AssignBitsFromUint8(0x07);
    r.WeldConfidence = 201;
    r.ActivePartGroup = 1;
    r.ActivePartID = 2;
    r.ActivePartSubID = 3;
    r.ActiveStyleID = 4;
    r.CurrentWeldID = 65531;
    r.NextWeldID = 65535;
    r.WhoLoggedIn = 3;
    r.Reserved = 9;
    r.PartResult0.AssignBitsFromUint8(0xAA);
    r.PartResult1.AssignBitsFromUint8(0x03);
    r.WeldResult0.AssignBitsFromUint8(0x11);
    r.WeldResult1.AssignBitsFromUint8(0x02);
    r.WeldResult2.AssignBitsFromUint8(0xFE);
    r.WeldResult3.AssignBitsFromUint8(0x03);
    r.WeldResult4.AssignBitsFromUint8(0x80);
    r.WeldFaults.AssignBitsFromUint8(0x0F);
    r.AvgCurrent = 3001;
    r.AvgVoltage = 245;
    r.AvgWFS = 400;
    r.AvgGasflow = 35;
    r.ArcDuration = 0xFEDCBA98;
    // 32 characters is the longest label the record accepts.
    r.SetPartLabel(std::string(32, 'Q'));
    return r;
}

TEST(RTADataConverter, OutboundWords) {
    GenericOutBoundStruct_t record;
    record.ControlByte0.AssignBitsFromUint8(5);
    record.ControlByte1.AssignBitsFromUint8(2);
    record.WeldConfidence = 128;
    record.CurrentWeldID = 4660;
    record.NextWeldID = 1;
    record.AvgCurrent = 300;
    record.WeldFaults.AssignBitsFromUint8(0x0A);
    record.AvgGasflow = 0xBEEF;
    RtaModuleOutBoundData words;
    RTADataConverter::Convert(record, words);
    // ControlByte0 5 is the low byte, ControlByte1 2 the next and WeldConfidence 128 the top one:
    // 0x80000205, which as a signed number is -2147483648 + 517.
    EXPECT_EQ(busInt(words, "One"), -2147483131);
    // CurrentWeldID is the low half and NextWeldID the high half: 1 * 65536 + 4660 = 70196.
    EXPECT_EQ(busInt(words, "Three"), 70196);
    // AvgCurrent fills the high half, and WeldFaults 0x0A sits in bits 8 to 15.
    EXPECT_EQ(words.get_Six(), 300u << 16 | 0x0A00u);
    EXPECT_EQ(words.get_Eight(), 0xBEEFu);

    GenericOutBoundStruct_t back;
    words.set_Eight(0xFFFFBEEF);  // the top half of Eight is not a field
    RTADataConverter::Convert(words, back);
    EXPECT_TRUE(back == record);
}

TEST(RTADataConverter, InboundWords) {
    GenericInBoundStruct_t record;
    record.CellState2.AssignBitsFromUint8(255);
    record.CellState3.AssignBitsFromUint8(1);
    record.SubID = 7;
    record.StyleID = 8;
    record.CurrentWeldID = 2055;
    RtaModuleInBoundData words;
    RTADataConverter::Convert(record, words);
    // CellState2 is the low byte and CellState3 the one above it: 1 * 256 + 255 = 511.
    EXPECT_EQ(busInt(words, "Four"), 511);
    // SubID, StyleID and CurrentWeldID follow one another from the low end up, the last one taking
    // the whole high half.
    EXPECT_EQ(words.get_Two(), 2055u << 16 | 8u << 8 | 7u);

    // The low half is still 511, now with other bits above it. These must be dropped, since the
    // record read back has to equal the first one.
    words.set_Four(0xABCD01FF);
    GenericInBoundStruct_t back;
    RTADataConverter::Convert(words, back);
    EXPECT_EQ(back.CellState2.ToUint8(), 255);
    EXPECT_EQ(back.CellState3.ToUint8(), 1);
    EXPECT_TRUE(back == record);
}

TEST(RTADataConverter, RoundTripsAndLongLabels) {
    const GenericOutBoundStruct_t outbound = everyOutboundField();
    RtaModuleOutBoundData outWords;
    RTADataConverter::Convert(outbound, outWords);
    GenericOutBoundStruct_t outBack;
    RTADataConverter::Convert(outWords, outBack);
    EXPECT_TRUE(outBack == outbound);

    GenericInBoundStruct_t inbound;
    inbound.ControlByte0.AssignBitsFromUint8(0xF1);
    inbound.ControlByte1.AssignBitsFromUint8(0x8E);
    inbound.JobID = 250;
    inbound.PartID = 251;
    inbound.SubID = 252;
    inbound.StyleID = 253;
    // The top bit is set here too, so the high half of its word makes the number on the bus
    // negative.
    inbound.CurrentWeldID = 0x8001;
    inbound.WPPMResets.AssignBitsFromUint8(0xF0);
    inbound.DowntimeReason = 77;
    inbound.CellState0.AssignBitsFromUint8(0x81);
    inbound.CellState1.AssignBitsFromUint8(0x42);
    inbound.SetPartLabel("PART7");
    RtaModuleInBoundData inWords;
    RTADataConverter::Convert(inbound, inWords);
    GenericInBoundStruct_t inBack;
    RTADataConverter::Convert(inWords, inBack);
    EXPECT_TRUE(inBack == inbound);

    // One character more than the record's label can hold. The conversion leaves the label that
    // the target already had, here the one from the round trip above.
    inWords.set_PartLabel(std::string(33, 'x'));
    RTADataConverter::Convert(inWords, inBack);
    EXPECT_EQ(inBack.GetPartLabel(), "PART7");
    outWords.set_PartLabel(std::string(33, 'x'));
    RTADataConverter::Convert(outWords, outBack);
    // The outbound direction keeps the old label in the same way and does not cut the new one to
    // 32 characters.
    EXPECT_EQ(outBack.GetPartLabel(), std::string(32, 'Q'));
}

TEST(RTADataConverter, WholeRecordAndStatus) {
    RTAData data;
    data.status = RTADataStatus::NO_CLIENT_CONNECTION;
    data.output = everyOutboundField();
    data.input.JobID = 3;
    RtaModuleData payload;
    payload.setId("outer");
    // Marks the nested payload that is there before the conversion, so that its replacement can be
    // told from it. The outer payload is filled in place and keeps its id.
    payload.get_InBoundData().setId("stale");
    RTADataConverter::Convert(data, payload);
    EXPECT_EQ(payload.get_Status(), 7u);
    EXPECT_EQ(payload.getId(), "outer");
    EXPECT_EQ(payload.get_InBoundData().getId(), "");  // a newly built nested payload
    EXPECT_EQ(payload.get_InBoundData().getSequenceTag(), -1);

    RTAData back;
    RTADataConverter::Convert(payload, back);
    EXPECT_TRUE(back == data);

    struct StatusCase {
        unsigned value;
        RTADataStatus status;
    };
    for (const auto& c :
         {StatusCase{0, RTADataStatus::NO_ERROR}, StatusCase{7, RTADataStatus::NO_CLIENT_CONNECTION},
          StatusCase{8, RTADataStatus::UINT_NOT_A_VALID_STATUS},
          StatusCase{200, RTADataStatus::UINT_NOT_A_VALID_STATUS}}) {
        // Starts as NO_ERROR, so a case that expects another status also shows that Convert wrote
        // to it.
        RTADataStatus status = RTADataStatus::NO_ERROR;
        RTADataConverter::Convert(c.value, status);
        EXPECT_EQ(status, c.status) << c.value;
    }
    // A number without a status of its own becomes UINT_NOT_A_VALID_STATUS in the record, and the
    // 200 is lost there. RTADataStatusToString is given the raw number and can still print it.
    payload.set_Status(200);
    RTADataConverter::Convert(payload, back);
    EXPECT_EQ(back.status, RTADataStatus::UINT_NOT_A_VALID_STATUS);
    EXPECT_EQ(RTADataStatusToString(200), "200 -- RTADataStatus::UINT_NOT_A_VALID_STATUS");
}

}  // namespace
