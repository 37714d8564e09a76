/*
 * Checks how a raw weld data packet is turned into numbers. The Convert functions scale one 16-bit
 * sample given as two bytes, while RawDataPacket is a view over a whole packet that finds the
 * header words, the samples of a channel and the feature floats. The packet size selects between a
 * layout with one run of samples per channel and one with five repeated blocks. The tests build
 * packets byte by byte at known offsets and read them back through the view, which has to report
 * itself valid first.
 */
#include "KelvaneQuorvantine/RawDataPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Quorvantine::RawChannel;
using Quorvantine::RawDataPacket;

// Comparing bits is stricter than comparing floats, since 0.0f and -0.0f are equal as values but
// differ here. The memcpy reads the representation without breaking the aliasing rules.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Stores the low byte first, so 0x0102 becomes 02 01. The offset must leave room for two bytes.
void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(RawDataPacket, SamplesScaleBySinglePrecisionFactorsWithoutClamping) {
    struct Case {
        const char* name;
        float (*convert)(const uint8_t*);
        uint16_t raw;
        // The expected products are computed in float, as a double product could round to other
        // bits. For current, 32767 gives about 4000 and 65535 about 8000.1, which shows that the
        // raw value is unsigned and not limited at full scale.
        float expected;
    } cases[] = {
        {"current full scale", ConvertCurrent, 32767, 0.12207404f * 32767.0f},
        {"voltage full scale", ConvertVoltage, 32767, 0.018311106f * 32767.0f},
        {"wire unscaled", ConvertWire, 1234, 1234.0f},
        {"gas full scale", ConvertGas, 32767, 0.006103702f * 32767.0f},
        {"other full scale", ConvertOther, 32767, 0.0015259255f * 32767.0f},
        {"current above full scale", ConvertCurrent, 65535, 0.12207404f * 65535.0f},
        {"zero", ConvertVoltage, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t bytes[2] = {static_cast<uint8_t>(c.raw), static_cast<uint8_t>(c.raw >> 8)};
        EXPECT_EQ(bitsOf(c.convert(bytes)), bitsOf(c.expected));
    }
    // Low byte first this is 0x099A = 2458, and 2458 * 0.12207404 is about 300.058.
    const uint8_t simulated300A[2] = {0x9A, 0x09};
    EXPECT_EQ(bitsOf(ConvertCurrent(simulated300A)), 0x4396076Cu);  // 300.05798 A
    EXPECT_NEAR(ConvertCurrent(simulated300A), 300.05798f, 1e-4f);
}

// Each channel's sample i is written as a distinct value and read back through the view, from
// a packet that starts at an odd address (the DMA block gives no alignment).
TEST(RawDataPacket, EveryChannelIsFoundAtItsLayoutsPositions) {
    struct Case {
        const char* name;
        int size;
        // channel, sample index, expected byte offset
        std::vector<std::tuple<RawChannel, int, size_t>> positions;
        // At 1 kHz the samples take 4 + 2 * 200 + 3 * 20 = 464 bytes. At 10 kHz there are five
        // blocks of 812 bytes, each with 200 current, 200 voltage and 2 samples of each other
        // channel, so the features start at 4 + 5 * 812 = 4064. Voltage sample 560 is number 160
        // of the third block: 4 + 2 * 812 + 400 + 2 * 160.
        size_t features;
    } cases[] = {
        {"1 kHz",
         626,
         {{RawChannel::Current, 0, 4},
          {RawChannel::Current, 99, 202},
          {RawChannel::Voltage, 0, 204},
          {RawChannel::Voltage, 55, 314},
          {RawChannel::Wire, 9, 422},
          {RawChannel::Gas, 0, 424},
          {RawChannel::Other, 9, 462}},
         464},
        {"10 kHz",
         4226,
         {{RawChannel::Current, 0, 4},
          {RawChannel::Current, 199, 402},
          {RawChannel::Current, 200, 816},
          {RawChannel::Current, 800, 4 + 812 * 4},
          {RawChannel::Voltage, 0, 404},
          {RawChannel::Voltage, 560, 4 + 812 * 2 + 400 + 320},
          {RawChannel::Wire, 0, 804},
          {RawChannel::Wire, 9, 4 + 812 * 4 + 802},
          {RawChannel::Gas, 4, 4 + 812 * 2 + 804},
          {RawChannel::Other, 1, 4 + 808 + 2}},
         4064},
        {"other size read as 1 kHz", 1000, {{RawChannel::Voltage, 0, 204}, {RawChannel::Other, 9, 462}}, 464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> storage(static_cast<size_t>(c.size) + 1, 0);
        // The vector's memory is aligned, so one byte further is an odd address; storage is one
        // byte longer to make up for it.
        uint8_t* const odd = storage.data() + 1;
        std::vector<uint8_t> bytes(static_cast<size_t>(c.size), 0);
        // Starting at 1000 keeps the marks apart from the zeros around them. The read loop below
        // restarts at 1000 and must visit the positions in the same order.
        uint16_t value = 1000;
        for (const auto& [channel, index, offset] : c.positions) {
            putU16(bytes, offset, value++);
        }
        putU16(bytes, 0, 0x0102);
        putU16(bytes, 2, 0xFFFF);
        const float current = 451.5f;
        std::memcpy(&bytes[c.features], &current, 4);  // the host is little-endian like the carrier
        const float otherMin = -2.25f;
        // Float 27 is the last feature; in the 1 kHz layout it ends at 464 + 28 * 4 = 576.
        std::memcpy(&bytes[c.features + 27 * 4], &otherMin, 4);
        std::memcpy(odd, bytes.data(), bytes.size());

        const RawDataPacket packet(odd, c.size);
        ASSERT_TRUE(packet.valid());
        EXPECT_EQ(packet.weldCount(), 0x0102);
        EXPECT_EQ(packet.packetIndex(), 0xFFFF);
        value = 1000;
        for (const auto& [channel, index, offset] : c.positions) {
            // ConvertWire does not scale, so it returns the stored mark whatever the channel is.
            EXPECT_EQ(ConvertWire(packet.sample(channel, index)), value++) << "offset " << offset;
        }
        const FeatureSet features = packet.features();
        EXPECT_EQ(features.fCurrentAvg, current);
        EXPECT_EQ(features.fOtherMinAvg, otherMin);
        EXPECT_EQ(features.fVoltageAvg, 0.0f);
    }
}

TEST(RawDataPacket, SampleCountsPerTenth) {
    const std::vector<uint8_t> slow(626), fast(4226);
    const RawDataPacket p1(slow.data(), 626), p10(fast.data(), 4226);
    // 100 samples in a tenth of a second are 1 kHz and 1000 are 10 kHz, while gas and other keep
    // 10 in both layouts.
    EXPECT_EQ(p1.layout(RawChannel::Current).count(), 100);
    EXPECT_EQ(p1.layout(RawChannel::Gas).count(), 10);
    EXPECT_EQ(p10.layout(RawChannel::Voltage).count(), 1000);
    EXPECT_EQ(p10.layout(RawChannel::Other).count(), 10);
}

TEST(RawDataPacket, APacketTooShortForItsFieldsIsNotValid) {
    const std::vector<uint8_t> bytes(626);
    // One byte less than the 576 that the 1 kHz samples and the 28 feature floats need.
    EXPECT_FALSE(RawDataPacket(bytes.data(), 575).valid());
    EXPECT_FALSE(RawDataPacket(bytes.data(), 0).valid());
    EXPECT_FALSE(RawDataPacket(bytes.data(), -1).valid());
    EXPECT_FALSE(RawDataPacket(nullptr, 626).valid());
    EXPECT_TRUE(RawDataPacket(bytes.data(), 576).valid());
}

}  // namespace
