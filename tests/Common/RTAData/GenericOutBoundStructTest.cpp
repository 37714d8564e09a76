/*
 * Checks the 64-byte image of the outbound record, its one-line text form, the limit on its label,
 * and its comparison and copying. Field by field, ToArray writes the image and FromArray reads it
 * back, so the two must agree on the offsets. FromArray leaves the label alone, whereas the text
 * line ends with it and equality takes it into account.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Common/RTAData/GenericOutBoundStruct.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes arrayOf(const GenericOutBoundStruct_t& record) {
    // The filler 0xEE makes a byte that ToArray skipped stand out from a written zero. At offset 0
    // the returned end position equals the size of the image.
    Bytes bytes(64, 0xEE);
    EXPECT_EQ(record.ToArray(bytes.data(), bytes.size(), 0), 64u);
    return bytes;
}

// Each field lands at its own offsets, little-endian, and comes back through FromArray.
TEST(GenericOutBoundStruct, ArrayOffsetsAndRoundTrip) {
    struct Case {
        const char* name;
        std::function<void(GenericOutBoundStruct_t&)> set;
        size_t offset;
        Bytes expected;
    };
    // Values wider than a byte show the byte order: AvgCurrent 300 is 0x012C and is stored as 2C
    // 01 from offset 32, and ArcDuration 600 is 0x258 and is stored as 58 02 00 00 from offset 40.
    const std::vector<Case> cases = {
        {"ControlByte0", [](auto& r) { r.ControlByte0.AssignBitsFromUint8(0x81); }, 0, {0x81}},
        {"ControlByte2", [](auto& r) { r.ControlByte2.AssignBitsFromUint8(0x07); }, 2, {0x07}},
        {"WeldConfidence", [](auto& r) { r.WeldConfidence = 200; }, 3, {200}},
        {"ActiveStyleID", [](auto& r) { r.ActiveStyleID = 9; }, 7, {9}},
        {"CurrentWeldID", [](auto& r) { r.CurrentWeldID = 0x1234; }, 8, {0x34, 0x12}},
        {"NextWeldID", [](auto& r) { r.NextWeldID = 0xBEEF; }, 10, {0xEF, 0xBE}},
        {"Reserved", [](auto& r) { r.Reserved = 3; }, 13, {3}},
        {"PartResult1", [](auto& r) { r.PartResult1.AssignBitsFromUint8(0x03); }, 15, {0x03}},
        {"WeldFaults", [](auto& r) { r.WeldFaults.AssignBitsFromUint8(0xF0); }, 21, {0xF0}},
        {"AvgCurrent", [](auto& r) { r.AvgCurrent = 300; }, 32, {0x2C, 0x01}},
        {"AvgGasflow", [](auto& r) { r.AvgGasflow = 0xFFFF; }, 38, {0xFF, 0xFF}},
        {"ArcDuration", [](auto& r) { r.ArcDuration = 600; }, 40, {0x58, 0x02, 0x00, 0x00}},
        {"ArcDuration top", [](auto& r) { r.ArcDuration = 0xA1B2C3D4; }, 40, {0xD4, 0xC3, 0xB2, 0xA1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenericOutBoundStruct_t record;
        c.set(record);
        // Apart from the field's own bytes the image must be zero, so a stray write elsewhere
        // fails as well.
        Bytes expected(64, 0);
        std::copy(c.expected.begin(), c.expected.end(), expected.begin() + c.offset);
        Bytes bytes = arrayOf(record);
        EXPECT_EQ(bytes, expected);

        GenericOutBoundStruct_t back;
        ASSERT_TRUE(back.FromArray(bytes.data(), bytes.size(), 0));
        EXPECT_TRUE(back == record);
    }
}

TEST(GenericOutBoundStruct, ArrayAtAnOffsetAndBoundsOfTheBuffer) {
    GenericOutBoundStruct_t record;
    record.AvgCurrent = 300;
    // 131 bytes leave 65 before the image, 64 for it and 2 after it. The returned end is 65 + 64 =
    // 129, the index of the first byte that must keep its filler.
    Bytes buffer(131, 0xEE);
    EXPECT_EQ(record.ToArray(buffer.data(), buffer.size(), 65), 129u);
    EXPECT_EQ(buffer[64], 0xEE);
    EXPECT_EQ(buffer[65 + 32], 0x2C);
    EXPECT_EQ(buffer[128], 0x00);
    EXPECT_EQ(buffer[129], 0xEE);

    // One byte short: nothing written, nothing read.
    Bytes small(63 + 5, 0xEE);
    // 64 bytes from offset 5 need a buffer of 69, and this one has 68.
    EXPECT_EQ(record.ToArray(small.data(), small.size(), 5), 0u);
    EXPECT_EQ(small, Bytes(68, 0xEE));
    GenericOutBoundStruct_t untouched;
    EXPECT_FALSE(untouched.FromArray(small.data(), small.size(), 5));
    EXPECT_TRUE(untouched == GenericOutBoundStruct_t());
}

TEST(GenericOutBoundStruct, FromArrayIgnoresUnusedBytesAndKeepsTheLabel) {
    Bytes bytes(64, 0);
    // Offsets 22 to 31 and 44 to 63 belong to no field. What arrives there must not reach the
    // record, so a later ToArray writes zeros in their place.
    for (size_t i = 22; i < 32; ++i) bytes[i] = 0x55;
    for (size_t i = 44; i < 64; ++i) bytes[i] = 0x66;
    bytes[4] = 7;
    GenericOutBoundStruct_t record;
    ASSERT_TRUE(record.SetPartLabel("KEEP"));
    ASSERT_TRUE(record.FromArray(bytes.data(), bytes.size(), 0));
    EXPECT_EQ(record.ActivePartGroup, 7);
    EXPECT_EQ(record.GetPartLabel(), "KEEP");
    Bytes again = arrayOf(record);
    EXPECT_EQ(again[22], 0);
    EXPECT_EQ(again[50], 0);
}

TEST(GenericOutBoundStruct, SerializedLine) {
    GenericOutBoundStruct_t fresh;
    std::string zeros;
    // A line has 28 number columns, then the label, then the line end. The label is empty here, so
    // the last separator stands directly before the line end.
    for (int i = 0; i < 28; ++i) zeros += "0,";
    EXPECT_EQ(fresh.SerializeToString("", ",", "\r\n"), zeros + "\r\n");

    GenericOutBoundStruct_t record;
    record.ControlByte0.AssignBitsFromUint8(1);
    record.ActivePartGroup = 5;
    record.CurrentWeldID = 2055;
    record.NextWeldID = 0x0102;
    record.AvgCurrent = 65535;
    record.AvgWFS = 400;
    record.ArcDuration = 70000;
    ASSERT_TRUE(record.SetPartLabel("P-1"));
    // The weld IDs are printed as two bytes, low one first: 2055 gives 7,8 and 0x0102 gives 2,1.
    // ArcDuration is printed as two 16-bit halves, also low first: 70000 is 1 * 65536 + 4464,
    // which gives 4464,1. The averages stay whole, as 65535 and 400 show.
    EXPECT_EQ(record.SerializeToString("", ",", "\r\n"),
              "1,0,0,0,5,0,0,0,7,8,2,1,0,0,0,0,0,0,0,0,0,0,65535,0,400,0,4464,1,P-1\r\n");
    // The prefix goes straight before the first number, with no separator between them.
    EXPECT_EQ(record.SerializeToString("H", ";", "|").substr(0, 9), "H1;0;0;0;");
}

TEST(GenericOutBoundStruct, LabelsEqualityAndCopy) {
    GenericOutBoundStruct_t record;
    EXPECT_TRUE(record.SetPartLabel(std::string(32, 'L')));
    // One character over the limit: the call returns false and the label set before it stays.
    EXPECT_FALSE(record.SetPartLabel(std::string(33, 'X')));
    EXPECT_EQ(record.GetPartLabel(), std::string(32, 'L'));

    GenericOutBoundStruct_t other = record;
    EXPECT_TRUE(other == record);
    other.SetPartLabel("different");
    EXPECT_TRUE(other != record);

    GenericOutBoundStruct_t undefinedBit = record;
    // A single raw bit is enough to make two records differ, whatever it means.
    undefinedBit.ControlByte0.bit7 = 1;
    EXPECT_TRUE(undefinedBit != record);

    other.CopyFrom(record);
    EXPECT_TRUE(other == record);
    // Copying a record onto itself must leave it whole, label included.
    record.CopyFrom(record);
    EXPECT_EQ(record.GetPartLabel(), std::string(32, 'L'));
}

}  // namespace
