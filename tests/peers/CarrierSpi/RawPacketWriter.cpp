/*
 * Turns sample values into the carrier's raw units and lays them out as packet bytes. A RawTenth
 * carries one tenth between the two halves: simulationProfile and WaveformWeld fill its channels
 * in time order, and writePacket places them by offset. Both halves must be given the same rate,
 * since the sample counts decide the offsets. WaveformWeld keeps one random generator running from
 * tenth to tenth, so its output depends on the order of the calls.
 */
#include "RawPacketWriter.h"

#include <cstring>

namespace Kelvane::test::carrierspi {

namespace {

void putU16(Bytes& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putF32(Bytes& out, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU16(out, at, static_cast<uint16_t>(bits));
    putU16(out, at + 2, static_cast<uint16_t>(bits >> 16));
}

}  // namespace

uint16_t rawSample(Channel channel, float value) {
    // Current, voltage, wire, gas, other: 32767 over the full scale (4000 A, 600 V, the gas and
    // other channels 200 and 50); the wire speed as it is.
    static constexpr float kFactors[kChannels] = {8.19175f, 54.611668f, 1.0f, 163.835f, 655.34f};
    // In single precision, as the carrier computes it.
    const double product = static_cast<double>(value * kFactors[static_cast<int>(channel)]) + 0.5;
    // The cast drops the fraction after the added 0.5: 300 A gives 2457.525, then 2458.025, stored
    // as 2458. The narrowing keeps the low 16 bits, so a value past the range wraps instead of
    // stopping at 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(product)));
}

int samplesPerTenth(Rate rate, Channel channel) {
    if (channel == Channel::Current || channel == Channel::Voltage) {
        return rate == Rate::k1kHz ? 100 : 1000;
    }
    return 10;
}

Bytes writePacket(Rate rate, const RawTenth& tenth) {
    const bool fast = rate == Rate::k10kHz;
    Bytes out(fast ? 4226 : 626, 0);
    putU16(out, 0, tenth.weldCount);
    putU16(out, 2, tenth.packetIndex);
    for (int c = 0; c < kChannels; ++c) {
        const auto channel = static_cast<Channel>(c);
        const std::vector<uint16_t>& samples = tenth.of(channel);
        const int perBlock = fast ? samplesPerTenth(rate, channel) / 5 : samplesPerTenth(rate, channel);
        // Where each channel starts: in the packet (1 kHz) or in each 812-byte block (10 kHz).
        static constexpr size_t kStart1k[kChannels] = {4, 204, 404, 424, 444};
        static constexpr size_t kStart10k[kChannels] = {0, 400, 800, 804, 808};
        for (size_t i = 0; i < samples.size(); ++i) {
            const size_t block = i / static_cast<size_t>(perBlock), within = i % static_cast<size_t>(perBlock);
            // At 10 kHz current sample 450 is sample 50 of block 2 and lands at 4 + 1624 + 0 + 100
            // = 1728. A vector longer than samplesPerTenth would run into bytes of other fields or
            // past the packet; a shorter one leaves zeros.
            const size_t at = fast ? 4 + 812 * block + kStart10k[c] + 2 * within : kStart1k[c] + 2 * i;
            putU16(out, at, samples[i]);
        }
    }
    const size_t features = fast ? 4064 : 464;
    for (size_t i = 0; i < tenth.features.size(); ++i) {
        putF32(out, features + 4 * i, tenth.features[i]);
    }
    return out;
}

RawTenth simulationProfile(Rate rate, uint16_t weldCount, uint16_t packetIndex) {
    RawTenth t;
    t.weldCount = weldCount;
    t.packetIndex = packetIndex;
    const int groups = rate == Rate::k1kHz ? 1 : 5;
    const int perGroupFast = rate == Rate::k1kHz ? 100 : 200;
    const int perGroupSlow = rate == Rate::k1kHz ? 10 : 2;
    for (int g = 0; g < groups; ++g) {
        float volts = 20.0f + 2.0f * static_cast<float>(g);
        for (int i = 0; i < perGroupFast; ++i) {
            t.of(Channel::Current).push_back(rawSample(Channel::Current, static_cast<float>(300 + 60 * g + 3 * i)));
            t.of(Channel::Voltage).push_back(rawSample(Channel::Voltage, volts));
            volts += 0.1f;
        }
        for (int i = 0; i < perGroupSlow; ++i) {
            // Both rates give the same ten slow values: at 10 kHz sample 1 of group 3 is step 7,
            // so wire 540 and gas 54.
            const int step = rate == Rate::k1kHz ? i : i + 2 * g;  // 10 kHz: 40 a block, 20 within
            t.of(Channel::Wire).push_back(rawSample(Channel::Wire, static_cast<float>(400 + 20 * step)));
            t.of(Channel::Gas).push_back(rawSample(Channel::Gas, static_cast<float>(40 + 2 * step)));
            t.of(Channel::Other).push_back(rawSample(Channel::Other, 0.0f));
        }
    }
    t.features = {450, 0, 600, 300, 600, 300, 10, 100, 25, 0,   30, 20, 30, 20,
                  10,  11.25f, 500, 0, 600, 400, 50, 0, 60, 40, 0, 0,  0,  0};
    return t;
}

std::vector<uint16_t> weldIndices(int tenths, uint16_t first) {
    std::vector<uint16_t> indices;
    for (int i = 0; i < tenths; ++i) {
        indices.push_back(i + 1 == tenths ? 0xFFFF : static_cast<uint16_t>(first + i));
    }
    return indices;
}

// The seed is read from mOptions because options has been moved from by then; this relies on
// mOptions being declared before mRandom.
WaveformWeld::WaveformWeld(Rate rate, WaveformOptions options)
    : mRate(rate), mOptions(std::move(options)), mRandom(mOptions.seed) {}

uint16_t WaveformWeld::sample(Channel channel, int tenth, int index) {
    const int c = static_cast<int>(channel);
    const int per = samplesPerTenth(mRate, channel);
    const long position = static_cast<long>(tenth) * per + index;
    for (const Excursion& e : mOptions.excursions) {
        // Positions count from the start of the weld: at 1 kHz an excursion at tenth 2, first 95,
        // count 10 covers 295 to 304, the last five in tenth 3. The first match in the list wins
        // and returns before any random draw, so adding an excursion can shift the noise of later
        // samples.
        const long from = static_cast<long>(e.tenth) * per + e.first;
        if (e.channel == channel && position >= from && position < from + e.count) {
            return e.raw;
        }
    }
    int value = mOptions.level[c];
    const bool fast = channel == Channel::Current || channel == Channel::Voltage;
    if (fast && mOptions.shape == Waveform::Pulse) {
        // 1 kHz: pulses of 4 samples in 10; 10 kHz: 40 in 100.
        const int period = mRate == Rate::k1kHz ? 10 : 100;
        value = (position % period) < period * 4 / 10 ? value * 3 / 2 : value / 2;
    } else if (fast && mOptions.shape == Waveform::ShortCircuitDips && mRandom() % 50 == 0) {
        value = channel == Channel::Voltage ? value / 10 : value * 2;
    }
    if (mOptions.noise > 0) {
        // Noise 40 draws 0 to 80 and moves it to -40 to 40. The sum can fall below zero, and
        // without the clamp below -1 would become 65535.
        value += static_cast<int>(mRandom() % (2u * mOptions.noise + 1)) - mOptions.noise;
    }
    return static_cast<uint16_t>(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

// Draws the samples channel by channel from the shared generator, so a repeatable weld needs its
// tenths asked for in the same order, once each.
RawTenth WaveformWeld::tenth(int number, uint16_t weldCount, uint16_t packetIndex) {
    RawTenth t;
    t.weldCount = weldCount;
    t.packetIndex = packetIndex;
    for (int c = 0; c < kChannels; ++c) {
        const auto channel = static_cast<Channel>(c);
        for (int i = 0; i < samplesPerTenth(mRate, channel); ++i) {
            t.of(channel).push_back(sample(channel, number, i));
        }
    }
    // A plausible feature set: the levels in amperes and volts as the carrier would report them.
    t.features[0] = static_cast<float>(mOptions.level[0]) * (4000.0f / 32767.0f);
    t.features[8] = static_cast<float>(mOptions.level[1]) * (600.0f / 32767.0f);
    // The default levels 2048 and 1300 give about 250 A and 23.8 V, so 5.95 here. The features
    // come from the levels alone: pulses, dips, noise and excursions do not show in them.
    t.features[15] = t.features[0] * t.features[8] / 1000.0f;
    t.features[16] = static_cast<float>(mOptions.level[2]);
    t.features[20] = static_cast<float>(mOptions.level[3]) * (200.0f / 32767.0f);
    return t;
}

}  // namespace Kelvane::test::carrierspi
