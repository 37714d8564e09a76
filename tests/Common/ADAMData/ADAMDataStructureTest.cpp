/*
 * Checks how ADAMData is built from plain numbers, compared, decoded from two reply bytes and
 * printed. Only six output bits and twelve input bits carry data; the tests set the spare bits on
 * purpose to show that they never reach a value or a comparison.
 */
#include <gtest/gtest.h>

#include "Common/ADAMData/ADAMDataStructure.h"

namespace {

TEST(ADAMData, FromUintsKeepsDefinedBitsAndValidStatuses) {
    struct Case {
        unsigned output, input, status;
        unsigned wantOutput, wantInput;
        ADAMDataStatus wantStatus;
    };
    // 255 keeps its low six bits (63) and 65535 its low twelve (4095). 0x40 and 0x1000 are the
    // first bits beyond those, so they come back as 0. Status 10 is still accepted, 11 is not.
    const Case cases[] = {
        {255, 65535, 3, 63, 4095, ADAMDataStatus::SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_OUTPUT},
        {0x40, 0x1000, 10, 0, 0, ADAMDataStatus::NO_DATA_RECEIVED_YET_FROM_ADAM_MODULE},
        {0x21, 0x201, 11, 0x21, 0x201, ADAMDataStatus::UINT_NOT_A_VALID_STATUS},
        {1, 1, 200, 1, 1, ADAMDataStatus::UINT_NOT_A_VALID_STATUS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ADAMData data;
        data.FromUints(c.output, c.input, c.status);
        EXPECT_EQ(data.outputByte.ToUint(), c.wantOutput);
        EXPECT_EQ(data.inputWord.ToUint(), c.wantInput);
        EXPECT_EQ(data.status, c.wantStatus);
    }
}

TEST(ADAMData, EqualityIgnoresUnusedBits) {
    ADAMData a;
    ADAMData b;
    b.outputByte.unused = 3;
    b.inputWord.unused = 15;
    EXPECT_TRUE(a == b);
    b.inputWord.input11 = 1;
    EXPECT_TRUE(a != b);
    // Copying a back removes the input difference, so the status alone must make the next
    // comparison unequal.
    b = a;
    b.status = ADAMDataStatus::ADAMGATEWAY_CLIENT_DOWN;
    EXPECT_TRUE(a != b);
}

TEST(ADAMData, InputsFromAModbusReplyOrder) {
    ADAMInput input;
    // The first byte holds inputs 7..0, and the low half of the second holds inputs 11..8. The F
    // is dropped: 0x2 << 8 | 0x81 = 0x281.
    input.From2Uint8s(0x81, 0xF2);
    EXPECT_EQ(input.ToUint(), 0x281u);
    EXPECT_EQ(input.ToString(), "input11..0=001010000001");
    EXPECT_EQ(input.GetPartOrWeldID(), 0x281u);  // the id a controller sets on the twelve inputs
}

TEST(ADAMData, Print) {
    ADAMData data;
    data.FromUints(0x21, 0x801, 0);
    // FromUints would replace 200 by the invalid status, so the cast stores it raw. Print must
    // then show the number itself beside the fallback name.
    data.status = static_cast<ADAMDataStatus>(200);
    testing::internal::CaptureStdout();
    data.Print();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string expected =
        "ADAMData digital output byte===============\n"
        "bit 0=1\nbit 1=0\nbit 2=0\nbit 3=0\nbit 4=0\nbit 5=1\n"
        "ADAMData digital input word===============\n"
        "bit  0=1\nbit  1=0\nbit  2=0\nbit  3=0\nbit  4=0\nbit  5=0\nbit  6=0\nbit  7=0\nbit  8=0\nbit  9=0\n"
        "bit 10=0\nbit 11=1\n"
        "ADAMData ADAM data Status=================\n"
        "status=200 - ADAMDataStatus::UINT_NOT_A_VALID_STATUS\n" +
        std::string(47, '=') + "\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
