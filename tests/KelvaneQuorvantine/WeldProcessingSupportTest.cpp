/*
 * Checks the two steps that judge a tenth of a second of weld data: ComputeMargins turns raw
 * samples into percentages outside the limits, and ApplyLimits turns averaged features and such
 * percentages into fault bits. Limits are built from string fields through JSON, and packets are
 * written from synthetic raw samples. A MarginWindow carries counts from one packet to the next,
 * so packets must be fed in weld order with one window per weld. Expected values come from
 * hand-worked tables and, for long seeded welds, from a separate count over the whole sample
 * sequence.
 */
#include "KelvaneQuorvantine/WeldProcessingSupport.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "RawPacketWriter.h"

namespace {

namespace cs = Kelvane::test::carrierspi;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSteadyMode = 0;
constexpr uint8_t kPulseMode = 7;

// Nine significant digits bring any finite float back unchanged, so a limit that passes through
// the settings as text can still be compared exactly with a converted sample.
std::string text(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

// Limits as the part settings file gives them: every other field at its default.
WeldLimits limitsFrom(const std::map<std::string, std::string>& fields) {
    cJSON* object = cJSON_CreateObject();
    for (const auto& [key, value] : fields) {
        cJSON_AddStringToObject(object, key.c_str(), value.c_str());
    }
    WeldLimits limits;
    // ASSERT_TRUE would not compile here, as it returns void from a function that has a result. A
    // failed read therefore marks the test as failed and carries on.
    EXPECT_TRUE(limits.ReadFromJSON(object));
    // This frees the whole tree, strings included, before the caller uses the limits, so they must
    // not point into it.
    cJSON_Delete(object);
    return limits;
}

// A tenth with every sample of a channel at one raw value.
cs::RawTenth flatTenth(cs::Rate rate, std::array<uint16_t, cs::kChannels> raw) {
    cs::RawTenth t;
    for (int c = 0; c < cs::kChannels; ++c) {
        // Current and voltage get 100 samples at 1 kHz and 1000 at 10 kHz; wire, gas and other get
        // 10 at either rate.
        t.samples[c].assign(static_cast<size_t>(cs::samplesPerTenth(rate, static_cast<cs::Channel>(c))), raw[c]);
    }
    return t;
}

// Turns the margins into bytes so that one comparison covers all ten and a failure prints them
// together. This needs a struct of plain bytes without padding; the order is upper then lower for
// current, voltage, wire, gas and other.
std::vector<uint8_t> marginBytes(const FeatureMargins& m) {
    std::vector<uint8_t> bytes(sizeof m);
    std::memcpy(bytes.data(), &m, sizeof m);
    return bytes;
}

// Limits with every SA window on: current 100..400 A, voltage 10..40 V, wire 300..500,
// gas 20..60, other 1..40.
std::map<std::string, std::string> allWindows(uint8_t mode) {
    return {{"Mode", std::to_string(mode)},
            {"CsaEnabled", "true"}, {"CsaLLimit", "100"}, {"CsaULimit", "400"},
            {"VsaEnabled", "true"}, {"VsaLLimit", "10"},  {"VsaULimit", "40"},
            {"WsaEnabled", "true"}, {"WsaLLimit", "300"}, {"WsaULimit", "500"},
            {"GsaEnabled", "true"}, {"GsaLLimit", "20"},  {"GsaULimit", "60"},
            {"OsaEnabled", "true"}, {"OsaLLimit", "1"},   {"OsaULimit", "40"}};
}

// Raw values above every upper limit and below every lower limit.
constexpr std::array<uint16_t, cs::kChannels> kAbove{4096, 3000, 600, 13000, 32000};  // 500 A, 54.9 V, 600, 79.3, 48.8
// On the same scales these are about 48.8 A, 1.8 V, 100, 6.1 and 0.
constexpr std::array<uint16_t, cs::kChannels> kBelow{400, 100, 100, 1000, 0};

// One packet and the margins expected right after it. The steps of a case share a window, so a
// result also depends on the packets before it.
struct MarginStep {
    std::array<uint16_t, cs::kChannels> raw;
    FeatureMargins expected;
};

struct MarginCase {
    const char* name;
    cs::Rate rate;
    uint8_t mode;
    std::vector<MarginStep> steps;
};

// The window ends 56 samples into the newest tenth at 1 kHz (560 at 10 kHz, 5 on the slow
// channels) and reaches back over the two whole tenths before it: 256, 2560 or 25 samples in all.
// Percentages are cut, not rounded, and divided by the full window even when fewer packets have
// come in: 56 of 256 gives 21, 156 gives 60, and 5 of 25 gives 20.
TEST(WeldProcessingSupport, MarginsAreTheShareOfTheLastTwoAndAHalfTenthsOutsideTheLimits) {
    // 250 A, 23.8 V, 400, 39.7, 1.5: inside every window.
    constexpr std::array<uint16_t, cs::kChannels> inside{2048, 1300, 400, 6500, 1000};
    // In the second case the low tenth counts in full once a newer one follows it: 100 of 256
    // gives 39 and 10 of 25 gives 40. That holds for two packets, and the fourth packet pushes it
    // out of the window.
    const MarginCase cases[] = {
        {"1 kHz all above: 56 of 256, then 156, then all",
         cs::Rate::k1kHz,
         kSteadyMode,
         {{kAbove, {21, 0, 21, 0, 20, 0, 20, 0, 20, 0}},
          {kAbove, {60, 0, 60, 0, 60, 0, 60, 0, 60, 0}},
          {kAbove, {100, 0, 100, 0, 100, 0, 100, 0, 100, 0}}}},
        {"1 kHz below, then inside: the old tenths stay in the window",
         cs::Rate::k1kHz,
         kSteadyMode,
         {{kBelow, {0, 21, 0, 21, 0, 20, 0, 20, 0, 20}},
          {inside, {0, 39, 0, 39, 0, 40, 0, 40, 0, 40}},
          {inside, {0, 39, 0, 39, 0, 40, 0, 40, 0, 40}},
          {inside, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}},
        {"10 kHz: two clean tenths, then all out",
         cs::Rate::k10kHz,
         kSteadyMode,
         {{inside, {}}, {inside, {}}, {kAbove, {21, 0, 21, 0, 20, 0, 20, 0, 20, 0}}}},
        {"10 kHz all below three times",
         cs::Rate::k10kHz,
         kSteadyMode,
         {{kBelow, {0, 21, 0, 21, 0, 20, 0, 20, 0, 20}},
          {kBelow, {0, 60, 0, 60, 0, 60, 0, 60, 0, 60}},
          {kBelow, {0, 100, 0, 100, 0, 100, 0, 100, 0, 100}}}},
        {"pulse mode scans wire, gas and other only",
         cs::Rate::k1kHz,
         kPulseMode,
         {{kAbove, {0, 0, 0, 0, 20, 0, 20, 0, 20, 0}}, {kAbove, {0, 0, 0, 0, 60, 0, 60, 0, 60, 0}}}},
    };
    for (const MarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WeldLimits limits = limitsFrom(allWindows(c.mode));
        MarginWindow window;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Bytes packet = cs::writePacket(c.rate, flatTenth(c.rate, c.steps[i].raw));
            // At an odd address, as a DMA block may lie.
            Bytes odd(packet.size() + 1);
            std::memcpy(odd.data() + 1, packet.data(), packet.size());
            FeatureMargins margins;
            // A margin that ComputeMargins left unwritten would read 238, which no percentage can
            // be.
            std::memset(&margins, 0xEE, sizeof margins);
            ComputeMargins(static_cast<int>(packet.size()), odd.data() + 1, &limits, false, window, margins);
            EXPECT_EQ(marginBytes(margins), marginBytes(c.steps[i].expected)) << "packet " << i + 1;
        }
    }
}

TEST(WeldProcessingSupport, MarginsCountSamplesOneByOneAtTheirPlaces) {
    const WeldLimits limits = limitsFrom(allWindows(kSteadyMode));
    struct Case {
        const char* name;
        cs::Rate rate;
        // Each entry gives the channel, first tenth, first sample in it, number of samples and raw
        // value, and may run on into later tenths. Tenth 0, sample 1, length 299 covers samples 1
        // to 299 of the weld; the third packet's window, 0 to 255, holds 255 of them, or 99 %.
        std::vector<cs::Excursion> excursions;  // over an inside weld
        int packets;
        FeatureMargins expected;  // of the last packet
    } cases[] = {
        // 255 of the last 256: all of three tenths but the first sample of the first.
        {"255 of 256", cs::Rate::k1kHz, {{cs::Channel::Current, 0, 1, 299, 4096}}, 3, {99, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Sample 56 of the third tenth is the first after the window point.
        {"past the window point", cs::Rate::k1kHz, {{cs::Channel::Voltage, 2, 56, 44, 100}}, 3, {}},
        {"at the window point", cs::Rate::k1kHz, {{cs::Channel::Voltage, 2, 53, 3, 100}}, 3, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"5 of 25", cs::Rate::k1kHz, {{cs::Channel::Gas, 2, 0, 5, 100}}, 3, {0, 0, 0, 0, 0, 0, 0, 20, 0, 0}},
        {"10 kHz from block 2 sample 160 on is past the point", cs::Rate::k10kHz,
         {{cs::Channel::Current, 0, 560, 40, 100}}, 1, {}},
        {"10 kHz up to block 2 sample 159 is inside", cs::Rate::k10kHz, {{cs::Channel::Current, 0, 530, 30, 100}}, 1,
         {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"10 kHz slow channel: the first sample of block 2 is the fifth", cs::Rate::k10kHz,
         {{cs::Channel::Wire, 0, 4, 6, 900}}, 1, {0, 0, 0, 0, 4, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs::WaveformOptions options;
        options.level = {2048, 1300, 400, 6500, 1000};
        // Without noise the level stays inside every window, so only the excursions can be
        // counted.
        options.noise = 0;
        options.excursions = c.excursions;
        cs::WaveformWeld weld(c.rate, options);
        MarginWindow window;
        FeatureMargins margins{};
        for (int i = 0; i < c.packets; ++i) {
            const Bytes packet = cs::writePacket(c.rate, weld.tenth(i, 1, static_cast<uint16_t>(i + 1)));
            ComputeMargins(static_cast<int>(packet.size()), packet.data(), &limits, false, window, margins);
        }
        // Only the last packet is judged. In the 10 kHz cases it is also the first, yet the
        // divisor is already 2560, so 30 samples give 1 % and not 5 % of the 560 seen.
        EXPECT_EQ(marginBytes(margins), marginBytes(c.expected));
    }
}

// A packet that is not judged must still shift the window, or later margins would treat tenths
// that lie apart as neighbours. The reported margins are zero as well, although the tenth before
// still holds its counts.
TEST(WeldProcessingSupport, WithoutLimitsOrMonitoringTheWindowMovesOnAndNothingIsCounted) {
    const WeldLimits limits = limitsFrom(allWindows(kSteadyMode));
    const Bytes above = cs::writePacket(cs::Rate::k1kHz, flatTenth(cs::Rate::k1kHz, kAbove));
    struct Case {
        const char* name;
        const WeldLimits* limits;
        bool monitoringDisabled;
        int size;
    } cases[] = {
        {"null limits", nullptr, false, 626},
        {"monitoring disabled", &limits, true, 626},
        {"a packet too short for its fields", &limits, false, 575},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarginWindow window;
        FeatureMargins margins;
        ComputeMargins(626, above.data(), &limits, false, window, margins);
        // The count takes in the whole tenth, 100 samples, although the margin of this packet uses
        // just the first 56. Without this starting value the shift checked below would prove
        // nothing.
        ASSERT_EQ(window.maNow.wCurrentUpper, 100);
        std::memset(&margins, 0xEE, sizeof margins);
        // In the short case the buffer still holds all 626 bytes and only the stated size is
        // smaller, so the decision has to come from the size argument.
        ComputeMargins(c.size, above.data(), c.limits, c.monitoringDisabled, window, margins);
        EXPECT_EQ(marginBytes(margins), marginBytes(FeatureMargins{}));
        EXPECT_EQ(window.ma1Old.wCurrentUpper, 100);
        EXPECT_EQ(window.maNow.wCurrentUpper, 0);
        EXPECT_EQ(window.maNow.wGasUpper, 0);
    }
    // Disabled channels count nothing either.
    MarginWindow window;
    FeatureMargins margins;
    const WeldLimits none = limitsFrom({});
    ComputeMargins(626, above.data(), &none, false, window, margins);
    EXPECT_EQ(marginBytes(margins), marginBytes(FeatureMargins{}));
}

// A sample equal to a limit is neither above nor below it.
TEST(WeldProcessingSupport, ASampleEqualToALimitCountsNowhere) {
    // These are the packet's raw values 0x0800 and 0x0514 with the low byte first. Both limits of
    // a channel are set to the one converted value, so a comparison with >= or <= would count
    // every sample.
    const uint8_t current[2] = {0x00, 0x08}, voltage[2] = {0x14, 0x05};
    const WeldLimits limits = limitsFrom({{"CsaEnabled", "true"},
                                          {"CsaLLimit", text(ConvertCurrent(current))},
                                          {"CsaULimit", text(ConvertCurrent(current))},
                                          {"VsaEnabled", "true"},
                                          {"VsaLLimit", text(ConvertVoltage(voltage))},
                                          {"VsaULimit", text(ConvertVoltage(voltage))}});
    const Bytes packet = cs::writePacket(cs::Rate::k1kHz, flatTenth(cs::Rate::k1kHz, {0x0800, 0x0514, 0, 0, 0}));
    MarginWindow window;
    FeatureMargins margins;
    for (int i = 0; i < 3; ++i) {
        ComputeMargins(626, packet.data(), &limits, false, window, margins);
    }
    EXPECT_EQ(marginBytes(margins), marginBytes(FeatureMargins{}));
    // One or two samples of 256 are cut to 0 %, so the counts themselves are checked too.
    EXPECT_EQ(window.ma1Old.wCurrentUpper + window.ma1Old.wCurrentLower + window.ma1Old.wVoltageUpper +
                  window.ma1Old.wVoltageLower,
              0);
}

// Limits as the PC may send them: not a number compares false both ways, infinities bound
// everything or nothing. Samples at both ends of the raw range.
TEST(WeldProcessingSupport, NonFiniteLimitsCompareAsFloatsDo) {
    // A first packet has 5 wire samples up to the window point, so all of them out gives 5 of 25,
    // or 20. With the lower limit at inf and the upper at -inf, each sample is counted on both
    // sides.
    struct Case {
        const char* name;
        const char* lower;
        const char* upper;
        uint8_t expectedUpper, expectedLower;
    } cases[] = {
        {"not a number", "nan", "nan", 0, 0},
        {"infinite window", "-inf", "inf", 0, 0},
        {"empty window: every sample both above and below", "inf", "-inf", 20, 20},
        {"everything above, nothing below", "-inf", "-1", 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WeldLimits limits = limitsFrom({{"WsaEnabled", "true"}, {"WsaLLimit", c.lower}, {"WsaULimit", c.upper}});
        cs::RawTenth tenth = flatTenth(cs::Rate::k1kHz, {0, 0, 0, 0, 0});
        // Alternating the values puts both ends of the raw range among the five samples that
        // count.
        tenth.of(cs::Channel::Wire) = {0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535};
        const Bytes packet = cs::writePacket(cs::Rate::k1kHz, tenth);
        MarginWindow window;
        FeatureMargins margins;
        ComputeMargins(626, packet.data(), &limits, false, window, margins);
        EXPECT_EQ(margins.bWireUpper, c.expectedUpper);
        EXPECT_EQ(margins.bWireLower, c.expectedLower);
    }
}

// Counts of a 10 kHz tenth left in the window of a smaller packet would make more than 100 %.
TEST(WeldProcessingSupport, APacketOfTheOtherLayoutAfterFullTenthsGivesAtMostAHundred) {
    const WeldLimits limits = limitsFrom(allWindows(kSteadyMode));
    const Bytes fast = cs::writePacket(cs::Rate::k10kHz, flatTenth(cs::Rate::k10kHz, kAbove));
    const Bytes slow = cs::writePacket(cs::Rate::k1kHz, flatTenth(cs::Rate::k1kHz, kAbove));
    MarginWindow window;
    FeatureMargins margins;
    ComputeMargins(4226, fast.data(), &limits, false, window, margins);
    ComputeMargins(4226, fast.data(), &limits, false, window, margins);
    ComputeMargins(626, slow.data(), &limits, false, window, margins);
    EXPECT_EQ(margins.bCurrentUpper, 100);
    EXPECT_EQ(margins.bVoltageUpper, 100);
    EXPECT_EQ(margins.bWireUpper, 100);
}

// The margins of long seeded welds against a brute-force count: the last 256 (2560, 25) samples
// of each channel's whole sample sequence, at every window point. The limits are steady-mode
// ones, so a pulsed weld's current and voltage are scanned too.
TEST(WeldProcessingSupport, SeededWeldsMatchABruteForceCountOfTheWindow) {
    // Ties a channel to its converter, its limits and its two margin fields; the member pointers
    // let one loop check all five channels. The limits must stay equal to those in the settings
    // below, or the two counts would judge by different bounds.
    struct Channel {
        cs::Channel channel;
        float (*convert)(const uint8_t*);
        float lower, upper;
        uint8_t FeatureMargins::*upperMargin;
        uint8_t FeatureMargins::*lowerMargin;
    };
    // Limits close to the levels, so that noise, dips and excursions cross them often.
    const Channel channels[] = {
        {cs::Channel::Current, ConvertCurrent, 247.0f, 253.0f, &FeatureMargins::bCurrentUpper, &FeatureMargins::bCurrentLower},
        {cs::Channel::Voltage, ConvertVoltage, 23.4f, 24.2f, &FeatureMargins::bVoltageUpper, &FeatureMargins::bVoltageLower},
        {cs::Channel::Wire, ConvertWire, 380.0f, 420.0f, &FeatureMargins::bWireUpper, &FeatureMargins::bWireLower},
        {cs::Channel::Gas, ConvertGas, 39.5f, 39.8f, &FeatureMargins::bGasUpper, &FeatureMargins::bGasLower},
        {cs::Channel::Other, ConvertOther, 0.12f, 0.18f, &FeatureMargins::bOtherUpper, &FeatureMargins::bOtherLower},
    };
    const WeldLimits limits = limitsFrom({{"Mode", "0"},
                                          {"CsaEnabled", "true"}, {"CsaLLimit", text(247.0f)}, {"CsaULimit", text(253.0f)},
                                          {"VsaEnabled", "true"}, {"VsaLLimit", text(23.4f)},  {"VsaULimit", text(24.2f)},
                                          {"WsaEnabled", "true"}, {"WsaLLimit", text(380.0f)}, {"WsaULimit", text(420.0f)},
                                          {"GsaEnabled", "true"}, {"GsaLLimit", text(39.5f)},  {"GsaULimit", text(39.8f)},
                                          {"OsaEnabled", "true"}, {"OsaLLimit", text(0.12f)},  {"OsaULimit", text(0.18f)}});
    constexpr int kTenths = 1000;
    struct Weld {
        const char* name;
        cs::Rate rate;
        cs::Waveform shape;
        uint32_t seed;
    } welds[] = {
        {"1 kHz with short-circuit dips", cs::Rate::k1kHz, cs::Waveform::ShortCircuitDips, 11},
        {"10 kHz with short-circuit dips", cs::Rate::k10kHz, cs::Waveform::ShortCircuitDips, 12},
        {"1 kHz pulsed", cs::Rate::k1kHz, cs::Waveform::Pulse, 13},
        {"10 kHz pulsed", cs::Rate::k10kHz, cs::Waveform::Pulse, 14},
    };
    for (const Weld& weldCase : welds) {
        SCOPED_TRACE(weldCase.name);
        const cs::Rate rate = weldCase.rate;
        cs::WaveformOptions options;
        options.shape = weldCase.shape;
        options.seed = weldCase.seed;
        options.noise = 30;
        // Raw 4096 on current lies above its limits, and raw 100 on voltage and wire lies below
        // theirs. Each run crosses tenth borders, so it has to enter and leave the window
        // correctly.
        options.excursions = {{cs::Channel::Current, 100, 20, 700, 4096},
                              {cs::Channel::Voltage, 400, 90, 2500, 100},
                              {cs::Channel::Wire, 600, 3, 40, 100}};
        cs::WaveformWeld weld(rate, options);
        std::array<std::vector<uint16_t>, cs::kChannels> flat;
        MarginWindow window;
        int mismatches = 0;
        std::array<int, 10> seen{};  // packets with each margin above 0
        // The run ends after the tenth in which the tenth mismatch is reached, which keeps a
        // broken count from printing thousands of failures.
        for (int t = 0; t < kTenths && mismatches < 10; ++t) {
            const cs::RawTenth tenth = weld.tenth(t, 1, static_cast<uint16_t>(t + 1));
            const Bytes packet = cs::writePacket(rate, tenth);
            FeatureMargins margins;
            ComputeMargins(static_cast<int>(packet.size()), packet.data(), &limits, false, window, margins);
            const std::vector<uint8_t> bytes = marginBytes(margins);
            for (size_t m = 0; m < bytes.size(); ++m) seen[m] += bytes[m] > 0;
            for (const Channel& ch : channels) {
                // Holds the channel's samples since the start of the weld, so the expected count
                // needs none of the window's carried state.
                std::vector<uint16_t>& all = flat[static_cast<int>(ch.channel)];
                const std::vector<uint16_t>& mine = tenth.of(ch.channel);
                all.insert(all.end(), mine.begin(), mine.end());
                const long n = static_cast<long>(mine.size());
                // With 100 samples per tenth the point is 56 and the size 256; with 1000 they are
                // 560 and 2560; with 10 they are 5 and 25. At t = 3 and n = 100 the window is
                // samples 100 to 355.
                const long point = n == 10 ? 5 : n * 56 / 100;
                const long size = 2 * n + point;
                const long end = static_cast<long>(t) * n + point;
                unsigned above = 0, below = 0;
                // In the first two tenths the window would start before the weld: t = 0 and n =
                // 100 give 56 - 256 = -200. The start is held at 0, while the percentage still
                // divides by the full size.
                for (long i = std::max(0L, end - size); i < end; ++i) {
                    // The converters read raw bytes as they lie in the packet, low byte first.
                    const uint8_t bytes[2] = {static_cast<uint8_t>(all[i]), static_cast<uint8_t>(all[i] >> 8)};
                    const float value = ch.convert(bytes);
                    above += value > ch.upper;
                    below += value < ch.lower;
                }
                const auto percent = [size](unsigned count) {
                    // The cast drops the fraction, and the comparison is exact, so rounding here
                    // would report mismatches: 255 of 256 must give 99.
                    return static_cast<uint8_t>(static_cast<float>(count) * 100.0f / static_cast<float>(size));
                };
                if (margins.*ch.upperMargin != percent(above) || margins.*ch.lowerMargin != percent(below)) {
                    ++mismatches;
                    ADD_FAILURE() << "tenth " << t << " channel " << static_cast<int>(ch.channel) << ": "
                                  << int(margins.*ch.upperMargin) << "/" << int(margins.*ch.lowerMargin)
                                  << " against " << int(percent(above)) << "/" << int(percent(below));
                }
            }
        }
        // The weld crossed the limits in both directions on every channel.
        for (size_t m = 0; m < seen.size(); ++m) {
            // Zeros on both sides would match too, so each margin must have been above 0 at least
            // once for the comparison to mean anything.
            EXPECT_GT(seen[m], 0) << "margin " << m;
        }
    }
}

// The byte order here is the one the expected lists of the limit cases follow.
std::vector<uint8_t> faultBytes(const FeatureFaults& f) {
    return {f.bProcessDeviationLSB, f.bProcessDeviationMSB, f.bSetPointDeviation, f.bSAProcessFaultLSB,
            f.bSAProcessFaultMSB};
}

// Every window enabled, from 10 to 20 (margins 30 %), in the given mode.
std::map<std::string, std::string> everyLimit(uint8_t mode) {
    std::map<std::string, std::string> fields{{"Mode", std::to_string(mode)}};
    for (const char* w : {"Csp", "Vsp", "Wsp", "Gsp", "Csa", "Cb", "Vsa", "Vb", "Wsa", "Gsa", "Osa", "PPS", "PW", "PI",
                          "SF"}) {
        fields[std::string(w) + "Enabled"] = "true";
        fields[std::string(w) + "LLimit"] = "10";
        fields[std::string(w) + "ULimit"] = "20";
    }
    for (const char* w : {"Csa", "Vsa", "Wsa", "Gsa", "Osa"}) {
        fields[std::string(w) + "LMargin"] = "30";
        fields[std::string(w) + "UMargin"] = "30";
    }
    return fields;
}

// Every feature at 15 (inside), but for the ones a case moves.
using Moved = std::vector<std::pair<float FeatureSet::*, float>>;

// The field macro sets the listed fields to 15, the middle of the 10 to 20 windows. The moved
// fields must be set after it, or their values would be overwritten.
FeatureSet inside(const Moved& moved = {}) {
    FeatureSet f{};
#define INSIDE(name) f.name = 15.0f;
    QUORVANTINE_FEATURE_SET_FIELDS(INSIDE)
#undef INSIDE
    for (const auto& [field, value] : moved) f.*field = value;
    return f;
}

struct LimitCase {
    const char* name;
    uint8_t mode;
    // Bit 0x01 turns off the set point byte and bit 0x02 the other four; the cases show that the
    // higher bits have no effect.
    uint8_t globalDisable;
    FeatureSet features;
    FeatureMargins margins;
    std::vector<uint8_t> expected;  // PD-LSB, PD-MSB, SP, SA-LSB, SA-MSB
};

TEST(WeldProcessingSupport, LimitsSetTheFaultBitsOfTheTenth) {
    // The allowed margin is 30 %, and only more than that is a fault, so 30 and 31 sit on the two
    // sides of the edge.
    const FeatureMargins over{31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    const FeatureMargins atLimit{30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    const FeatureMargins upperOnly{31, 0, 31, 0, 31, 0, 31, 0, 31, 0};
    const FeatureSet high = inside({{&FeatureSet::fCurrentAvg, 25}, {&FeatureSet::fVoltageAvg, 25}, {&FeatureSet::fWireAvg, 25},
                                    {&FeatureSet::fGasAvg, 25}, {&FeatureSet::fPeakCurrentAvg, 25},
                                    {&FeatureSet::fBackgroundCurrentAvg, 25}, {&FeatureSet::fPeakVoltageAvg, 25},
                                    {&FeatureSet::fBackgroundVoltageAvg, 25}, {&FeatureSet::fPulsesPerSecond, 25},
                                    {&FeatureSet::fPulseWidth, 25}, {&FeatureSet::fPowerInput, 25},
                                    {&FeatureSet::fShortCircuitFrequency, 25}});
    const FeatureSet low = inside({{&FeatureSet::fCurrentAvg, 5}, {&FeatureSet::fVoltageAvg, 5}, {&FeatureSet::fWireAvg, 5},
                                   {&FeatureSet::fGasAvg, 5}, {&FeatureSet::fPeakCurrentAvg, 5},
                                   {&FeatureSet::fBackgroundCurrentAvg, 5}, {&FeatureSet::fPeakVoltageAvg, 5},
                                   {&FeatureSet::fBackgroundVoltageAvg, 5}, {&FeatureSet::fPulsesPerSecond, 5},
                                   {&FeatureSet::fPulseWidth, 5}, {&FeatureSet::fPowerInput, 5},
                                   {&FeatureSet::fShortCircuitFrequency, 5}});
    // Each check owns a pair of bits. In the first four bytes the low bit of a pair means above
    // and the high bit below, so 0x55 is four checks above and 0xAA four below. The last byte is
    // the other way round: background current sets 0x20 when above and 0x10 when below. In pulse
    // mode the low half of the first byte holds the peaks instead of the current and voltage
    // margins, and SA-LSB falls from 0x05 to 0x01 because short circuits are not judged.
    const LimitCase cases[] = {
        {"inside every limit", kSteadyMode, 0, inside(), atLimit, {0, 0, 0, 0, 0}},
        {"equal to every limit", kSteadyMode, 0, inside({{&FeatureSet::fCurrentAvg, 20}, {&FeatureSet::fVoltageAvg, 10},
                                                         {&FeatureSet::fPowerInput, 20}, {&FeatureSet::fShortCircuitFrequency, 10}}),
         atLimit, {0, 0, 0, 0, 0}},
        // Steady: margins for current, voltage, wire, gas, other; short circuits and power.
        {"steady, all above", kSteadyMode, 0, high, upperOnly, {0x55, 0x01, 0x55, 0x05, 0}},
        {"steady, all margins over", kSteadyMode, 0, inside(), over, {0xFF, 0x03, 0, 0, 0}},
        {"steady, all below", kSteadyMode, 0, low, FeatureMargins{}, {0, 0, 0xAA, 0x0A, 0}},
        // Pulse: peaks for current and voltage, background, pulses and width; no short circuits.
        {"pulse, all above", kPulseMode, 0, high, FeatureMargins{}, {0x05, 0x50, 0x55, 0x01, 0xA0}},
        {"pulse, all below", kPulseMode, 0, low, FeatureMargins{}, {0x0A, 0xA0, 0xAA, 0x02, 0x50}},
        {"pulse ignores the current and voltage margins", kPulseMode, 0, inside(), over, {0xF0, 0x03, 0, 0, 0}},
        {"background current below", kPulseMode, 0, inside({{&FeatureSet::fBackgroundCurrentAvg, 9.99f}}), atLimit,
         {0, 0, 0, 0, 0x10}},
        {"background current above", kPulseMode, 0, inside({{&FeatureSet::fBackgroundCurrentAvg, 20.01f}}), atLimit,
         {0, 0, 0, 0, 0x20}},
        {"no set points", kSteadyMode, 0x01, high, upperOnly, {0x55, 0x01, 0, 0x05, 0}},
        {"no statistics", kSteadyMode, 0x02, high, upperOnly, {0, 0, 0x55, 0, 0}},
        {"neither", kPulseMode, 0x03, high, over, {0, 0, 0, 0, 0}},
        {"other bits of the mask change nothing", kSteadyMode, 0xFC, high, upperOnly, {0x55, 0x01, 0x55, 0x05, 0}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WeldLimits limits = limitsFrom(everyLimit(c.mode));
        // The faults must start at zero, because ApplyLimits adds bits and does not clear those
        // already set.
        FeatureFaults faults{};
        ApplyLimits(&limits, c.globalDisable, c.features, c.margins, faults);
        EXPECT_EQ(faultBytes(faults), c.expected);
    }
}

TEST(WeldProcessingSupport, LimitsOnlyAddBitsAndNullLimitsAddNone) {
    // Every byte starts with a bit set, and all must survive both calls. In the second call the
    // current average of 25 is above its set point window and adds 0x04, so 0x02 becomes 0x06.
    FeatureFaults faults{0x80, 0x04, 0x02, 0x10, 0x01};
    ApplyLimits(nullptr, 0, inside({{&FeatureSet::fCurrentAvg, 1e9f}}), {100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
                faults);
    EXPECT_EQ(faultBytes(faults), (std::vector<uint8_t>{0x80, 0x04, 0x02, 0x10, 0x01}));
    const WeldLimits limits = limitsFrom(everyLimit(kSteadyMode));
    ApplyLimits(&limits, 0, inside({{&FeatureSet::fCurrentAvg, 25}}), FeatureMargins{}, faults);
    EXPECT_EQ(faultBytes(faults), (std::vector<uint8_t>{0x80, 0x04, 0x06, 0x10, 0x01}));
    // Disabled windows judge nothing.
    const WeldLimits off = limitsFrom({{"CspEnabled", "false"}, {"VspEnabled", "false"}});
    // Windows not named in the settings take their defaults, and the result shows these are
    // disabled too: a power input of 1e9 and margins of 100 set no bit.
    FeatureFaults none{};
    ApplyLimits(&off, 0, inside({{&FeatureSet::fCurrentAvg, 1e9f}, {&FeatureSet::fPowerInput, 1e9f}}),
                {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, none);
    EXPECT_EQ(faultBytes(none), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
}

}  // namespace
