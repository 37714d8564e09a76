/*
 * Checks the record that joins a status with the input and output images, the texts of the status
 * codes, and the bit field byte that the images use. The tests cover the values of a new record,
 * what counts for equality, and how bits and numbers turn into text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/RTAData/RTAData.h"

namespace {

TEST(RTAData, NewRecord) {
    RTAData data;
    // A new record does not start with NO_ERROR, so one that was never filled cannot pass for a
    // good reading.
    EXPECT_EQ(data.status, RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN);
    std::vector<uint8_t> bytes(64, 0xEE);
    data.output.ToArray(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0));
    data.input.ToArray(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(bytes, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(data.input.GetPartLabel(), "");
    EXPECT_EQ(data.output.GetPartLabel(), "");
}

TEST(RTAData, EqualityCoversStatusAndBothImages) {
    RTAData a;
    RTAData b;
    EXPECT_TRUE(a == b);
    b.status = RTADataStatus::NO_ERROR;
    EXPECT_TRUE(a != b);
    // Makes both records equal again, so the next inequality comes from the next change alone.
    b.CopyFrom(a);
    b.input.JobID = 1;
    EXPECT_TRUE(a != b);
    b.CopyFrom(a);
    b.output.SetPartLabel("x");
    EXPECT_TRUE(a != b);
    // Copying onto itself must change nothing, or the comparison after the second copy would rest
    // on damaged data.
    a.CopyFrom(a);
    b.CopyFrom(a);
    EXPECT_TRUE(a == b);
}

TEST(RTADataStatus, Texts) {
    // 8 and 200 share the name UINT_NOT_A_VALID_STATUS, but the number in front is the one passed
    // in.
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {0, "0 -- RTADataStatus::NO_ERROR"},
        {4, "4 -- RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED"},
        {6, "6 -- RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN"},
        {7, "7 -- RTADataStatus::NO_CLIENT_CONNECTION"},
        {8, "8 -- RTADataStatus::UINT_NOT_A_VALID_STATUS"},
        {200, "200 -- RTADataStatus::UINT_NOT_A_VALID_STATUS"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(RTADataStatusToString(value), text);
    }
}

TEST(GenericBitfieldByte, BitsAndText) {
    GenericBitfieldByte byte;
    EXPECT_EQ(byte.ToUint8(), 0);
    byte.AssignBitsFromUint8(5, 0x01);  // the mask is not applied
    EXPECT_EQ(byte.ToUint8(), 5);
    EXPECT_EQ(byte.bit0, 1);
    EXPECT_EQ(byte.bit2, 1);
    // bit7 is printed first and bit0 last: 5 is 4 + 1, so bits 2 and 0 are set and the text is
    // 00000101. The argument true adds the decimal value.
    EXPECT_EQ(byte.ToString(true), "bit7..0=00000101 -- dec=5");
    byte.AssignBitsFromUint8(0x80);
    EXPECT_EQ(byte.ToString(false), "bit7..0=10000000");
    GenericBitfieldByte other;
    other.CopyFrom(byte);
    EXPECT_TRUE(other == byte);
    other.bit1 = 1;
    EXPECT_TRUE(other != byte);
}

}  // namespace
