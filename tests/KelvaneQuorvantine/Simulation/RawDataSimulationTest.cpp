/*
 * Checks the made-up raw data packets byte by byte and through the packet reader. The rate comes
 * from a callback given to the simulation and picks the layout: 0 gives 626 bytes, 3 gives 4226,
 * and the other rates tried give no packet. One helper builds a simulation, has it fill a marked
 * buffer and hands back both the bytes and the reported size.
 */
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"

#include <gtest/gtest.h>

#include <vector>

#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/Simulation/WeldReportSimulation.h"
#include "RawPacketWriter.h"

namespace {

using Quorvantine::RawDataSimulation;
namespace cs = Kelvane::test::carrierspi;

// The buffer has the size of the larger layout whatever the rate, and is filled with 0xEE so that
// bytes the simulation leaves alone can be told from written ones. Callers must use size to know
// how much of it is packet.
std::vector<uint8_t> simulate(uint8_t rate, uint16_t weld, uint16_t index, uint16_t& size) {
    RawDataSimulation simulation([rate] { return rate; });
    std::vector<uint8_t> buffer(4226, 0xEE);
    size = simulation.SimulateAnSPIPacket(weld, index, buffer.data());
    return buffer;
}

// Joins two bytes low byte first, as the packet stores its words: 0x9A then 0x09 gives 0x099A,
// which is 2458.
uint16_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

TEST(RawDataSimulation, BothLayoutsEqualTheCarriersProfileByteForByte) {
    struct Case {
        const char* name;
        uint8_t rate;
        cs::Rate layout;
        uint16_t size;
    } cases[] = {{"1 kHz", 0, cs::Rate::k1kHz, 626}, {"10 kHz", 3, cs::Rate::k10kHz, 4226}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t size = 0;
        const std::vector<uint8_t> bytes = simulate(c.rate, 0x0203, 0xFFFF, size);
        ASSERT_EQ(size, c.size);
        // Only the first size bytes are compared, since at 1 kHz the rest of the buffer is still
        // filler. The weld number 0x0203 has two different bytes and so shows the byte order,
        // which the index 0xFFFF cannot.
        const cs::Bytes expected = cs::writePacket(c.layout, cs::simulationProfile(c.layout, 0x0203, 0xFFFF));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), expected);
        EXPECT_EQ(bytes[0], 0x03);
        EXPECT_EQ(bytes[1], 0x02);
        EXPECT_EQ(bytes[2], 0xFF);
        EXPECT_EQ(bytes[3], 0xFF);
    }
}

TEST(RawDataSimulation, SamplesReadBackAsTheirRamps) {
    uint16_t size = 0;
    const std::vector<uint8_t> slow = simulate(0, 1, 1, size);
    // Offsets follow from the 1 kHz layout: 4 bytes of weld number and index, then 100 current
    // words from 4, 100 voltage words from 204, 10 wire words from 404, and gas from 424.
    EXPECT_EQ(wordAt(slow, 4), 2458);            // 300 A
    EXPECT_EQ(slow[4], 0x9A);
    EXPECT_EQ(slow[5], 0x09);
    EXPECT_EQ(wordAt(slow, 204), 1092);          // 20 V
    EXPECT_EQ(wordAt(slow, 204 + 2 * 99), 1633);  // 29.900038 V
    EXPECT_EQ(wordAt(slow, 424), 6553);          // gas 40
    EXPECT_EQ(wordAt(slow, 404 + 18), 580);      // last wire sample

    const std::vector<uint8_t> fast = simulate(3, 1, 2, size);
    EXPECT_EQ(fast[3252], 0x48);  // block 4's first current sample: 540 A
    EXPECT_EQ(fast[3253], 0x11);

    // Reading the same bytes through RawDataPacket shows that writer and reader agree on where the
    // features lie.
    const Quorvantine::RawDataPacket packet(slow.data(), 626);
    const FeatureSet features = packet.features();
    EXPECT_EQ(features.fCurrentAvg, 450.0f);
    EXPECT_EQ(features.fPowerInput, 11.25f);
    EXPECT_EQ(features.fGasMin, 40.0f);
    EXPECT_EQ(features.fOtherMinAvg, 0.0f);
    EXPECT_EQ(Quorvantine::RawDataPacket(fast.data(), 4226).features().fWireMax, 600.0f);
}

TEST(RawDataSimulation, AnUnknownRateWritesOnlyTheWeldNumberAndIndex) {
    for (const uint8_t rate : {1, 2, 4, 7, 255}) {
        // Starts at 1 so that the 0 below must come from the simulation. Of the 4226 bytes, 4 are
        // written and 4222 keep their filler.
        uint16_t size = 1;
        const std::vector<uint8_t> bytes = simulate(rate, 0x0A0B, 0x0C0D, size);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x0B, 0x0A, 0x0D, 0x0C}));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), std::vector<uint8_t>(4222, 0xEE));
    }
}

TEST(RawDataSimulation, BothSimulationsStartWithTheirExampleValue) {
    RawDataSimulation raw([] { return uint8_t{0}; });
    Quorvantine::WeldReportSimulation report;
    EXPECT_EQ(raw.GetExampleVariable(), 10);
    EXPECT_EQ(report.GetExampleVariable(), 10);
    raw.SetExampleVariable(3);
    EXPECT_EQ(raw.GetExampleVariable(), 3);
}

}  // namespace
