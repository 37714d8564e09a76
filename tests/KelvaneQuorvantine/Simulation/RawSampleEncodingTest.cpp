/*
 * Checks how sample values become the two-byte words of a raw data packet, and how words and
 * floats are laid out in bytes. The packing functions share one signature, so a single table
 * drives them all through one helper.
 */
#include "KelvaneQuorvantine/Simulation/RawSampleEncoding.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Packs into the middle of four marked bytes: the marks at either end must survive, which proves
// that exactly the two bytes between them may change.
uint16_t packed(void (*pack)(float, uint8_t*), float value) {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    pack(value, bytes + 1);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[3], 0xEE);
    return static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));
}

// Rounding adds 0.5 and then drops the fraction, so 2.5 becomes 3 but -2 becomes -1. The result is
// held to the 32-bit range before its low 16 bits are taken: 65537 wraps to 1, 1e30 ends as
// 0x7FFFFFFF and gives 0xFFFF, and minus infinity ends as 0x80000000 and gives 0.
TEST(RawSampleEncoding, ValuesScaleRoundHalfUpAndKeepTheLow16Bits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*pack)(float, uint8_t*);
        float value;
        uint16_t expected;
    } cases[] = {
        {"300 A", PackRawCurrentPoint, 300.0f, 2458},
        {"540 A", PackRawCurrentPoint, 540.0f, 0x1148},
        {"20 V", PackRawVoltagePoint, 20.0f, 1092},
        {"29.900038 V", PackRawVoltagePoint, 29.900038f, 1633},
        {"wire unscaled", PackRawWirePoint, 580.0f, 580},
        {"wire half rounds up", PackRawWirePoint, 2.5f, 3},
        {"gas 40", PackRawGasPoint, 40.0f, 6553},
        {"aux 1", PackRawAuxPoint, 1.0f, 655},
        {"above 16 bits wraps", PackRawWirePoint, 65537.0f, 1},
        {"negative truncates toward zero", PackRawWirePoint, -2.0f, 0xFFFF},  // -1.5 -> -1
        {"huge is held at the 32-bit end", PackRawCurrentPoint, 1e30f, 0xFFFF},
        {"minus infinity", PackRawVoltagePoint, -inf, 0x0000},
        {"not a number", PackRawGasPoint, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packed(c.pack, c.value), c.expected) << c.name;
    }
}

TEST(RawSampleEncoding, WordsAndFloatsGoLowByteFirst) {
    uint8_t bytes[4] = {};
    PackUInt16(0xFFFF, bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    PackUInt16(0x1234, bytes);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(GetLSB(0xA1B2), 0xB2);
    EXPECT_EQ(GetMSB(0xA1B2), 0xA1);
    PackFloatPoint(11.25f, bytes);  // 0x41340000
    const uint8_t expected[4] = {0x00, 0x00, 0x34, 0x41};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(expected, expected + 4));
}

}  // namespace
