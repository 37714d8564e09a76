/*
 * Checks getCrc16 against fixed values and against a second implementation, with attention to byte
 * order: its result is already swapped, so that storing it low byte first puts the bytes on the
 * wire in the right order.
 */
#include "crc16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CarrierFrameCodec.h"

namespace {

// The value stored little-endian, i.e. the two bytes as they go on the wire.
std::vector<uint8_t> wireBytes(uint16_t crc) {
    return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

TEST(Crc16, MatchesTheCheckValueAndTheWireOrder) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> wire;
    };
    // getCrc16 returns 0x6E90 for this text. Stored low byte first, that becomes 0x90, 0x6E.
    const char* check = "123456789";
    const std::vector<Case> cases = {
        {"check value 0x906E", std::vector<uint8_t>(check, check + std::strlen(check)), {0x90, 0x6E}},
        {"header of command 9 with 6 bytes", {0x0A, 0x09, 0x06, 0x00}, {0xE8, 0xBE}},
        {"empty input gives 0", {}, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireBytes(getCrc16(c.data.data(), static_cast<uint16_t>(c.data.size()))), c.wire);
    }
}

TEST(Crc16, AgreesWithAnIndependentImplementation) {
    std::vector<uint8_t> data;
    // Covers 17 lengths, from 1 to 593, both odd and even.
    for (int length = 1; length < 600; length += 37) {
        data.resize(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 + length);
        }
        const uint16_t reference = Kelvane::test::x25Crc(data.data(), data.size());
        const uint16_t ours = getCrc16(data.data(), static_cast<uint16_t>(length));
        // The reference has its bytes the other way round, so they are exchanged before comparing.
        EXPECT_EQ(ours, static_cast<uint16_t>((reference << 8) | (reference >> 8))) << "length " << length;
    }
}

}  // namespace
