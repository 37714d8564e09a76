/*
 * Judges one tenth of a weld against its limits in two steps. ComputeMargins scans the raw packet
 * and turns the samples outside each enabled SA window into percentages over part of this tenth
 * and the two tenths before it. ApplyLimits then compares the features and those margins with the
 * limits and sets fault bits. The sliding counts live in the caller's MarginWindow, which moves on
 * by one tenth per ComputeMargins call, so the calls have to follow the tenths in order. Tables of
 * member pointers drive both steps, one row per channel or check.
 */
#include "KelvaneQuorvantine/WeldProcessingSupport.h"

#include <algorithm>

#include "KelvaneQuorvantine/RawDataPacket.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "KelvaneQuorvantine/WeldModes.h"

namespace {

using Quorvantine::RawChannel;
using Quorvantine::RawDataPacket;
namespace FB = FaultBit;

using Count = uint16_t FeatureMarginAccumulators::*;
using Margin = uint8_t FeatureMargins::*;
using LimitEnabled = bool (WeldLimits::*)() const;
using LimitValue = float (WeldLimits::*)() const;
using LimitMargin = BYTE (WeldLimits::*)() const;

// One channel's SA window and where its counts and margins go.
struct ChannelWindow {
    RawChannel channel;
    LimitEnabled enabled;
    LimitValue lower, upper;
    // From here on the upper side comes first, while the limits above go lower first. Both sides
    // share one type, so a row with the two swapped would compile and report the wrong side.
    Count upperCount, lowerCount;
    Margin upperMargin, lowerMargin;
};

// Each row writes only its own channel's counts and margins, so the rows do not depend on their
// order.
constexpr ChannelWindow kChannelWindows[] = {
    {RawChannel::Current, &WeldLimits::IsSACurrentEnabled, &WeldLimits::GetSACurrentLowerLimit,
     &WeldLimits::GetSACurrentUpperLimit, &FeatureMarginAccumulators::wCurrentUpper,
     &FeatureMarginAccumulators::wCurrentLower, &FeatureMargins::bCurrentUpper, &FeatureMargins::bCurrentLower},
    {RawChannel::Voltage, &WeldLimits::IsSAVoltageEnabled, &WeldLimits::GetSAVoltageLowerLimit,
     &WeldLimits::GetSAVoltageUpperLimit, &FeatureMarginAccumulators::wVoltageUpper,
     &FeatureMarginAccumulators::wVoltageLower, &FeatureMargins::bVoltageUpper, &FeatureMargins::bVoltageLower},
    {RawChannel::Wire, &WeldLimits::IsSAWireEnabled, &WeldLimits::GetSAWireLowerLimit,
     &WeldLimits::GetSAWireUpperLimit, &FeatureMarginAccumulators::wWireUpper, &FeatureMarginAccumulators::wWireLower,
     &FeatureMargins::bWireUpper, &FeatureMargins::bWireLower},
    {RawChannel::Gas, &WeldLimits::IsSAGasEnabled, &WeldLimits::GetSAGasLowerLimit,
     &WeldLimits::GetSAGasUpperLimit, &FeatureMarginAccumulators::wGasUpper, &FeatureMarginAccumulators::wGasLower,
     &FeatureMargins::bGasUpper, &FeatureMargins::bGasLower},
    {RawChannel::Other, &WeldLimits::IsSAOtherEnabled, &WeldLimits::GetSAOtherLowerLimit,
     &WeldLimits::GetSAOtherUpperLimit, &FeatureMarginAccumulators::wOtherUpper,
     &FeatureMarginAccumulators::wOtherLower, &FeatureMargins::bOtherUpper, &FeatureMargins::bOtherLower},
};

// The share of the window's samples outside a limit, as a whole percentage rounded down: 7 of 25
// gives 28, and 74 of 256 (28.9) gives 28 too. The window has to be above zero.
uint8_t marginOf(unsigned count, int window) {
    const float percent = static_cast<float>(count) * 100.0f / static_cast<float>(window);
    // Counts left in the window by a tenth of the other layout can exceed the window; a byte
    // cannot hold what the conversion would then give.
    return percent >= 100.0f ? 100 : static_cast<uint8_t>(percent);
}

// The first raw value whose scaled value passes `test`; 65536 when none does. A scaled sample
// never decreases as its raw value grows (a positive factor, rounding to nearest), so the samples
// that pass are exactly those from this raw value on: one search per limit lets the scan compare
// integers, with the outcome of comparing every scaled sample in single precision.
template <class Test>
uint32_t firstRawPassing(float scale, Test test) {
    // Values under low are known to fail and values from high on to pass; the search ends when the
    // two meet. Starting high one past the largest raw value leaves a result that means none
    // passes, while middle stays at 65535 or less and fits the two sample bytes.
    uint32_t low = 0, high = 65536;
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        // Low byte first, the order in which scanChannel reads samples from the packet.
        const uint8_t sample[2] = {static_cast<uint8_t>(middle & 0xFF), static_cast<uint8_t>(middle >> 8)};
        if (test(Quorvantine::ScaledSample(sample, scale))) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Counts one channel's samples outside its limits, writes both margins and leaves the tenth's full
// counts in w.maNow. It reads the two earlier tenths from w, so w must already have been shifted.
void scanChannel(const RawDataPacket& packet, const ChannelWindow& c, float lower, float upper, MarginWindow& w,
                 FeatureMargins& margins) {
    const Quorvantine::RawChannelLayout& layout = packet.layout(c.channel);
    const float scale = Quorvantine::kRawChannelScale[static_cast<int>(c.channel)];
    // Strictly above the upper limit: raw >= firstAbove. Strictly below the lower: raw < firstNotBelow.
    const uint32_t firstAbove = firstRawPassing(scale, [upper](float value) { return value > upper; });
    // Negated so that the test turns from false to true as the raw value grows, which the search
    // requires. If the factor were 0.5, limits of 10 and 20 would give firstNotBelow 20 and
    // firstAbove 41: raw 20 and 40 lie exactly on the limits and count on neither side.
    const uint32_t firstNotBelow = firstRawPassing(scale, [lower](float value) { return !(value < lower); });
    const int n = layout.count();
    // Two whole tenths and the first 56 % of this one; half of it for the 10-sample channels.
    const int windowPoint = n == 10 ? 5 : n * 56 / 100;
    // With 10 samples per tenth this is 2 * 10 + 5 = 25, so one sample weighs 4 %. The divisor
    // stays the same while the older tenths hold no counts, which keeps early margins low: 5 of
    // the first 5 samples outside give only 20 %.
    const int window = 2 * n + windowPoint;
    unsigned above = 0, below = 0;
    // Samples [from, to) of the tenth, block by block; a loop without branches, so that the
    // compiler can vectorise it.
    auto count = [&](int from, int to) {
        for (int i = from; i < to;) {
            const int block = i / layout.perBlock;
            // Stops at the end of the block or at `to`, whichever comes first, because the start
            // address is worked out once per block and then stepped by two bytes. With 10 samples
            // per block, a start at 56 falls in block 5 and runs to 60.
            const int end = std::min(to, (block + 1) * layout.perBlock);
            const uint8_t* sample = packet.data() + layout.offsetOf(i);
            for (; i < end; ++i, sample += 2) {
                const uint32_t raw = static_cast<uint32_t>(sample[0]) | (static_cast<uint32_t>(sample[1]) << 8);
                above += raw >= firstAbove ? 1u : 0u;
                below += raw < firstNotBelow ? 1u : 0u;
            }
        }
    };
    // The margins are taken between the two scans, while above and below cover just the first part
    // of this tenth. The second scan adds to the same counters without a reset, so that maNow gets
    // the whole tenth.
    count(0, windowPoint);
    margins.*c.upperMargin = marginOf(above + w.ma1Old.*c.upperCount + w.ma2Old.*c.upperCount, window);
    margins.*c.lowerMargin = marginOf(below + w.ma1Old.*c.lowerCount + w.ma2Old.*c.lowerCount, window);
    count(windowPoint, n);
    // The next tenth finds these counts in ma1Old, the one after it in ma2Old.
    w.maNow.*c.upperCount = static_cast<uint16_t>(above);
    w.maNow.*c.lowerCount = static_cast<uint16_t>(below);
}

// A feature against a limit window: bits for below the lower and above the upper limit.
struct ValueCheck {
    LimitEnabled enabled;
    float FeatureSet::*value;
    LimitValue lower, upper;
    // Both bits below go into this byte. The types do not tie a bit to its byte, so a row must
    // pair them correctly.
    uint8_t FeatureFaults::*faultByte;
    uint8_t belowBit, aboveBit;
};

// A pair of margins against the window's margin limits.
struct MarginCheck {
    LimitEnabled enabled;
    Margin lowerMargin, upperMargin;
    // The highest percentage still accepted on each side. A limit of 100 never faults, since
    // marginOf stops at 100.
    LimitMargin lowerLimit, upperLimit;
    uint8_t FeatureFaults::*faultByte;
    uint8_t belowBit, aboveBit;
};

// These judge the tenth's averages, not its single samples, and share one fault byte with two bits
// per channel.
constexpr ValueCheck kSetPointChecks[] = {
    {&WeldLimits::IsSPCurrentEnabled, &FeatureSet::fCurrentAvg, &WeldLimits::GetSPCurrentLowerLimit,
     &WeldLimits::GetSPCurrentUpperLimit, &FeatureFaults::bSetPointDeviation, FB::kSPCurrentLower, FB::kSPCurrentUpper},
    {&WeldLimits::IsSPVoltageEnabled, &FeatureSet::fVoltageAvg, &WeldLimits::GetSPVoltageLowerLimit,
     &WeldLimits::GetSPVoltageUpperLimit, &FeatureFaults::bSetPointDeviation, FB::kSPVoltageLower, FB::kSPVoltageUpper},
    {&WeldLimits::IsSPWireEnabled, &FeatureSet::fWireAvg, &WeldLimits::GetSPWireLowerLimit,
     &WeldLimits::GetSPWireUpperLimit, &FeatureFaults::bSetPointDeviation, FB::kSPWireLower, FB::kSPWireUpper},
    {&WeldLimits::IsSPGasEnabled, &FeatureSet::fGasAvg, &WeldLimits::GetSPGasLowerLimit,
     &WeldLimits::GetSPGasUpperLimit, &FeatureFaults::bSetPointDeviation, FB::kSPGasLower, FB::kSPGasUpper},
};

// In pulse modes the current and voltage SA windows judge the peak averages.
constexpr ValueCheck kPulseChecks[] = {
    {&WeldLimits::IsSACurrentEnabled, &FeatureSet::fPeakCurrentAvg, &WeldLimits::GetSACurrentLowerLimit,
     &WeldLimits::GetSACurrentUpperLimit, &FeatureFaults::bProcessDeviationLSB, FB::kPDCurrentLower,
     FB::kPDCurrentUpper},
    {&WeldLimits::IsSABgdCurrentEnabled, &FeatureSet::fBackgroundCurrentAvg, &WeldLimits::GetSABgdCurrentLowerLimit,
     &WeldLimits::GetSABgdCurrentUpperLimit, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdCurrentLower,
     FB::kSABgdCurrentUpper},
    {&WeldLimits::IsSAVoltageEnabled, &FeatureSet::fPeakVoltageAvg, &WeldLimits::GetSAVoltageLowerLimit,
     &WeldLimits::GetSAVoltageUpperLimit, &FeatureFaults::bProcessDeviationLSB, FB::kPDVoltageLower,
     FB::kPDVoltageUpper},
    {&WeldLimits::IsSABgdVoltageEnabled, &FeatureSet::fBackgroundVoltageAvg, &WeldLimits::GetSABgdVoltageLowerLimit,
     &WeldLimits::GetSABgdVoltageUpperLimit, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdVoltageLower,
     FB::kSABgdVoltageUpper},
    {&WeldLimits::IsSAPPSEnabled, &FeatureSet::fPulsesPerSecond, &WeldLimits::GetSAPPSLowerLimit,
     &WeldLimits::GetSAPPSUpperLimit, &FeatureFaults::bProcessDeviationMSB, FB::kPDPPSLower, FB::kPDPPSUpper},
    {&WeldLimits::IsSAPWEnabled, &FeatureSet::fPulseWidth, &WeldLimits::GetSAPWLowerLimit,
     &WeldLimits::GetSAPWUpperLimit, &FeatureFaults::bProcessDeviationMSB, FB::kPDPWLower, FB::kPDPWUpper},
};

// Sets the same current and voltage bits as kPulseChecks, but from the share of samples outside
// the window. ApplyLimits runs only one of the two tables per call.
constexpr MarginCheck kSteadyMarginChecks[] = {
    {&WeldLimits::IsSACurrentEnabled, &FeatureMargins::bCurrentLower, &FeatureMargins::bCurrentUpper,
     &WeldLimits::GetSACurrentLowerMargin, &WeldLimits::GetSACurrentUpperMargin, &FeatureFaults::bProcessDeviationLSB,
     FB::kPDCurrentLower, FB::kPDCurrentUpper},
    {&WeldLimits::IsSAVoltageEnabled, &FeatureMargins::bVoltageLower, &FeatureMargins::bVoltageUpper,
     &WeldLimits::GetSAVoltageLowerMargin, &WeldLimits::GetSAVoltageUpperMargin, &FeatureFaults::bProcessDeviationLSB,
     FB::kPDVoltageLower, FB::kPDVoltageUpper},
};

// Short-circuit frequency is judged outside pulse modes only.
constexpr ValueCheck kSteadyChecks[] = {
    {&WeldLimits::IsSAShortEnabled, &FeatureSet::fShortCircuitFrequency, &WeldLimits::GetSAShortLowerLimit,
     &WeldLimits::GetSAShortUpperLimit, &FeatureFaults::bSAProcessFaultLSB, FB::kSAShortLower, FB::kSAShortUpper},
};

constexpr ValueCheck kEveryModeChecks[] = {
    {&WeldLimits::IsSAPowerEnabled, &FeatureSet::fPowerInput, &WeldLimits::GetSAPowerLowerLimit,
     &WeldLimits::GetSAPowerUpperLimit, &FeatureFaults::bSAProcessFaultLSB, FB::kSAPowerLower, FB::kSAPowerUpper},
};

// ComputeMargins scans these three channels in pulse modes too, so their margins can be judged
// whatever the mode.
constexpr MarginCheck kEveryModeMarginChecks[] = {
    {&WeldLimits::IsSAWireEnabled, &FeatureMargins::bWireLower, &FeatureMargins::bWireUpper,
     &WeldLimits::GetSAWireLowerMargin, &WeldLimits::GetSAWireUpperMargin, &FeatureFaults::bProcessDeviationLSB,
     FB::kPDWireLower, FB::kPDWireUpper},
    {&WeldLimits::IsSAGasEnabled, &FeatureMargins::bGasLower, &FeatureMargins::bGasUpper,
     &WeldLimits::GetSAGasLowerMargin, &WeldLimits::GetSAGasUpperMargin, &FeatureFaults::bProcessDeviationLSB,
     FB::kPDGasLower, FB::kPDGasUpper},
    {&WeldLimits::IsSAOtherEnabled, &FeatureMargins::bOtherLower, &FeatureMargins::bOtherUpper,
     &WeldLimits::GetSAOtherLowerMargin, &WeldLimits::GetSAOtherUpperMargin, &FeatureFaults::bProcessDeviationMSB,
     FB::kPDOtherLower, FB::kPDOtherUpper},
};

// Bits are ORed in, so those set by earlier tables survive. The comparisons are strict: with
// limits of 10 and 20, the values 10 and 20 pass and 20.5 sets aboveBit.
template <size_t N>
void apply(const WeldLimits& limits, const ValueCheck (&checks)[N], const FeatureSet& fS, FeatureFaults& fF) {
    for (const ValueCheck& c : checks) {
        if (!(limits.*c.enabled)()) {
            continue;
        }
        const float value = fS.*c.value;
        if (value < (limits.*c.lower)()) {
            fF.*c.faultByte |= c.belowBit;
        }
        if (value > (limits.*c.upper)()) {
            fF.*c.faultByte |= c.aboveBit;
        }
    }
}

// Both sides are tested for being too high: the lower margin is the share of samples below the
// lower limit, so a large one sets belowBit. With a limit of 28 a margin of 28 passes, and so does
// a true share of 28.9 %, which marginOf has rounded down.
template <size_t N>
void apply(const WeldLimits& limits, const MarginCheck (&checks)[N], const FeatureMargins& fM, FeatureFaults& fF) {
    for (const MarginCheck& c : checks) {
        if (!(limits.*c.enabled)()) {
            continue;
        }
        if (fM.*c.lowerMargin > (limits.*c.lowerLimit)()) {
            fF.*c.faultByte |= c.belowBit;
        }
        if (fM.*c.upperMargin > (limits.*c.upperLimit)()) {
            fF.*c.faultByte |= c.aboveBit;
        }
    }
}

}  // namespace

// Moves the window on by one tenth, then fills the margins of the enabled channels. A channel that
// is skipped keeps zero margins and adds zero counts for this tenth.
void ComputeMargins(int size, const uint8_t* pdata, const WeldLimits* pWL, bool monitoringDisabled,
                    MarginWindow& window, FeatureMargins& featuremargins) {
    ClearFeatureMargins(featuremargins);
    // The oldest tenth is replaced first; the other way round, the newest counts would land in
    // both places. The shift also comes before the early return, so a tenth with no limits,
    // monitoring off or an invalid packet still takes its place in the window, with zero counts.
    window.ma2Old = window.ma1Old;
    window.ma1Old = window.maNow;
    ClearFeatureMarginAccumulator(window.maNow);
    const RawDataPacket packet(pdata, size);
    if (pWL == nullptr || monitoringDisabled || !packet.valid()) {
        return;
    }
    // In pulse modes current and voltage swing between peak and background by design; their
    // peak averages are judged instead (ApplyLimits).
    const bool pulse = IsPulseMode(pWL->GetMode());
    for (const ChannelWindow& c : kChannelWindows) {
        const bool fast = c.channel == RawChannel::Current || c.channel == RawChannel::Voltage;
        if ((pulse && fast) || !(pWL->*c.enabled)()) {
            continue;
        }
        scanChannel(packet, c, (pWL->*c.lower)(), (pWL->*c.upper)(), window, featuremargins);
    }
}

// Adds this tenth's fault bits to fF and never clears any, so bits already set on entry remain.
// Null limits add nothing.
void ApplyLimits(const WeldLimits* pWL, uint8_t globalDisable, const FeatureSet& fS, const FeatureMargins& fM,
                 FeatureFaults& fF) {
    if (pWL == nullptr) {
        return;
    }
    // Bit 0x01 turns off the set-point checks and bit 0x02 all the others, independently: with 2
    // only the set-point table runs, with 3 none does.
    if ((globalDisable & 0x01) == 0) {
        apply(*pWL, kSetPointChecks, fS, fF);
    }
    if ((globalDisable & 0x02) == 0) {
        if (IsPulseMode(pWL->GetMode())) {
            apply(*pWL, kPulseChecks, fS, fF);
        } else {
            // The current and voltage margins are filled only outside pulse modes, so this choice
            // has to match the one in ComputeMargins; passing both functions the same limits keeps
            // them in step.
            apply(*pWL, kSteadyMarginChecks, fM, fF);
            apply(*pWL, kSteadyChecks, fS, fF);
        }
        apply(*pWL, kEveryModeChecks, fS, fF);
        apply(*pWL, kEveryModeMarginChecks, fM, fF);
    }
}
