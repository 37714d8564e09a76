/*
 * Compares the Modbus/TCP requests byte for byte with expected frames and decodes a pair of sample
 * replies into ADAMData. The builders share one signature in the table, so the same checks of size
 * and bounds run on them all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ExternalIO/AdamGateway/ModbusFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ModbusFrames, Requests) {
    struct Case {
        const char* name;
        size_t (*build)(uint8_t*, size_t);
        Bytes frame;
    };
    const Case cases[] = {
        {"read coils", Modbus::BuildReadCoilsRequest, {0, 0, 0, 0, 0, 6, 1, 1, 0, 16, 0, 6}},
        {"read inputs", Modbus::BuildReadInputsRequest, {0, 0, 0, 0, 0, 6, 1, 2, 0, 0, 0, 12}},
        {"write coils 0x3F",
         [](uint8_t* out, size_t size) { return Modbus::BuildWriteCoilsRequest(out, size, 0x3F); },
         {0, 0, 0, 0, 0, 8, 1, 15, 0, 16, 0, 6, 1, 0x3F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(80, 0xEE);
        ASSERT_EQ(c.build(out.data(), out.size()), c.frame.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.frame.size()), c.frame);
        EXPECT_EQ(out[c.frame.size()], 0xEE);  // nothing written past the frame
        // One byte short must give 0 and leave the buffer untouched, not a truncated frame.
        Bytes tooSmall(c.frame.size() - 1, 0xEE);
        EXPECT_EQ(c.build(tooSmall.data(), tooSmall.size()), 0u);
        EXPECT_EQ(tooSmall, Bytes(c.frame.size() - 1, 0xEE));
    }
}

TEST(ModbusFrames, DataBytesOfTheReplies) {
    const uint8_t coils[10] = {0, 0, 0, 0, 0, 4, 1, 1, 1, 0xE5};
    const uint8_t inputs[11] = {0, 0, 0, 0, 0, 5, 1, 2, 2, 0x81, 0xF2};
    const ADAMData data = Modbus::DecodeReadReplies(coils, inputs);
    // Six coils count: 0xE5 without its top two bits is 0x25.
    EXPECT_EQ(data.outputByte.ToUint(), 0x25u);
    // The first data byte is the low one, and four bits of the second count: 0x81 and 0xF2 give
    // 0x281.
    EXPECT_EQ(data.inputWord.ToUint(), 0x281u);
    EXPECT_EQ(data.status, ADAMDataStatus::NO_ERROR);
}

}  // namespace
