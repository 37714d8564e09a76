/*
 * Checks the byte image of the inbound record, the limit on its label, and its comparison and
 * copying.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/RTAData/GenericInBoundStruct.h"

namespace {

TEST(GenericInBoundStruct, ArrayLayout) {
    GenericInBoundStruct_t record;
    record.ControlByte0.AssignBitsFromUint8(0x0F);
    record.ControlByte1.AssignBitsFromUint8(0x02);
    record.JobID = 3;
    record.PartID = 4;
    record.SubID = 5;
    record.StyleID = 6;
    // 2055 is 8 * 256 + 7, so the low byte first gives 7, 8, which continues the run of small
    // numbers in the expected bytes.
    record.CurrentWeldID = 2055;
    record.WPPMResets.AssignBitsFromUint8(9);
    record.DowntimeReason = 10;
    record.CellState0.AssignBitsFromUint8(11);
    record.CellState1.AssignBitsFromUint8(12);
    record.CellState2.AssignBitsFromUint8(255);
    record.CellState3.AssignBitsFromUint8(1);
    record.SetPartLabel("not in the array");

    std::vector<uint8_t> bytes(70, 0xEE);
    // The result is the position after the image, 6 + 64 = 70, and not the number of bytes
    // written.
    EXPECT_EQ(record.ToArray(bytes.data(), bytes.size(), 6), 70u);
    std::vector<uint8_t> expected(70, 0);
    // The six bytes before the offset must keep their filler.
    std::fill(expected.begin(), expected.begin() + 6, 0xEE);
    const uint8_t fields[] = {0x0F, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255, 1};
    std::copy(std::begin(fields), std::end(fields), expected.begin() + 6);
    EXPECT_EQ(bytes, expected);
    // From offset 7 the image would end at 71, one past the buffer, and the result is 0.
    EXPECT_EQ(record.ToArray(bytes.data(), bytes.size(), 7), 0u);
}

TEST(GenericInBoundStruct, LabelsEqualityAndCopy) {
    GenericInBoundStruct_t record;
    EXPECT_TRUE(record.SetPartLabel(std::string(32, 'a')));
    // A label over 32 characters is refused whole, not cut, and the earlier one stays.
    EXPECT_FALSE(record.SetPartLabel(std::string(33, 'b')));
    EXPECT_EQ(record.GetPartLabel(), std::string(32, 'a'));

    GenericInBoundStruct_t other;
    other.CopyFrom(record);
    EXPECT_TRUE(other == record);
    other.CellState3.bit7 = 1;
    EXPECT_TRUE(other != record);
    other.CopyFrom(record);
    other.SetPartLabel("b");
    EXPECT_TRUE(other != record);
}

}  // namespace
