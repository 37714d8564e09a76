#pragma once
// The per-tenth records of weld monitoring: the carrier's features of a tenth, the margins the
// bridge computes from its samples, the sample counts behind them, and the fault bits of the
// tenth. Plain data; the bits of FeatureFaults are also those of a weld report's summary.

#include <cstdint>

// The 28 features in the packet's order, which is also the order of the feature report.
#define QUORVANTINE_FEATURE_SET_FIELDS(FIELD) \
    FIELD(fCurrentAvg)                        \
    FIELD(fCurrentStdDev)                     \
    FIELD(fCurrentMax)                        \
    FIELD(fCurrentMin)                        \
    FIELD(fPeakCurrentAvg)                    \
    FIELD(fBackgroundCurrentAvg)              \
    FIELD(fPulsesPerSecond)                   \
    FIELD(fPulseWidth)                        \
    FIELD(fVoltageAvg)                        \
    FIELD(fVoltageStdDev)                     \
    FIELD(fVoltageMax)                        \
    FIELD(fVoltageMin)                        \
    FIELD(fPeakVoltageAvg)                    \
    FIELD(fBackgroundVoltageAvg)              \
    FIELD(fShortCircuitFrequency)             \
    FIELD(fPowerInput)                        \
    FIELD(fWireAvg)                           \
    FIELD(fWireStdDev)                        \
    FIELD(fWireMax)                           \
    FIELD(fWireMin)                           \
    FIELD(fGasAvg)                            \
    FIELD(fGasStdDev)                         \
    FIELD(fGasMax)                            \
    FIELD(fGasMin)                            \
    FIELD(fOtherAvg)                          \
    FIELD(fOtherStdDev)                       \
    FIELD(fOtheMaxAvg)                        \
    FIELD(fOtherMinAvg)

struct FeatureSet {
#define QUORVANTINE_FEATURE_SET_MEMBER_(name) float name;
    QUORVANTINE_FEATURE_SET_FIELDS(QUORVANTINE_FEATURE_SET_MEMBER_)
#undef QUORVANTINE_FEATURE_SET_MEMBER_
};
constexpr int kFeatureSetCount = 28;
constexpr int kFeatureSetSize = 4 * kFeatureSetCount;

// Percentages (0..100) of the window's samples above a channel's upper SA limit or below its
// lower one. Byte order is the wire order of the feature report.
struct FeatureMargins {
    uint8_t bCurrentUpper;
    uint8_t bCurrentLower;
    uint8_t bVoltageUpper;
    uint8_t bVoltageLower;
    uint8_t bWireUpper;
    uint8_t bWireLower;
    uint8_t bGasUpper;
    uint8_t bGasLower;
    uint8_t bOtherUpper;
    uint8_t bOtherLower;
};
constexpr int kFeatureMarginsSize = 10;

// Samples of one tenth above (upper) or below (lower) the limits, in FeatureMargins order.
struct FeatureMarginAccumulators {
    uint16_t wCurrentUpper;
    uint16_t wCurrentLower;
    uint16_t wVoltageUpper;
    uint16_t wVoltageLower;
    uint16_t wWireUpper;
    uint16_t wWireLower;
    uint16_t wGasUpper;
    uint16_t wGasLower;
    uint16_t wOtherUpper;
    uint16_t wOtherLower;
};

// SP: the tenth's averages against absolute set-point limits. SA: margins, peak and background
// values and pulse measures against the statistical limits. Byte order is the wire order.
struct FeatureFaults {
    uint8_t bProcessDeviationLSB;
    uint8_t bProcessDeviationMSB;
    uint8_t bSetPointDeviation;
    uint8_t bSAProcessFaultLSB;
    uint8_t bSAProcessFaultMSB;
};
constexpr int kFeatureFaultsSize = 5;

// The fault bits by name, in their bytes.
namespace FaultBit {
// bSetPointDeviation
constexpr uint8_t kSPVoltageUpper = 0x01, kSPVoltageLower = 0x02, kSPCurrentUpper = 0x04,
                  kSPCurrentLower = 0x08, kSPGasUpper = 0x10, kSPGasLower = 0x20, kSPWireUpper = 0x40,
                  kSPWireLower = 0x80;
// bProcessDeviationLSB
constexpr uint8_t kPDVoltageUpper = 0x01, kPDVoltageLower = 0x02, kPDCurrentUpper = 0x04,
                  kPDCurrentLower = 0x08, kPDGasUpper = 0x10, kPDGasLower = 0x20, kPDWireUpper = 0x40,
                  kPDWireLower = 0x80;
// bProcessDeviationMSB
constexpr uint8_t kPDOtherUpper = 0x01, kPDOtherLower = 0x02, kPDDurationAbove = 0x04,
                  kPDDurationBelow = 0x08, kPDPPSUpper = 0x10, kPDPPSLower = 0x20, kPDPWUpper = 0x40,
                  kPDPWLower = 0x80;
// bSAProcessFaultLSB (0x10-0x80: NGA results)
constexpr uint8_t kSAPowerUpper = 0x01, kSAPowerLower = 0x02, kSAShortUpper = 0x04, kSAShortLower = 0x08,
                  kSALsbNgaMask = 0xF0;
// bSAProcessFaultMSB (0x01-0x08: NGA results)
constexpr uint8_t kSABgdCurrentLower = 0x10, kSABgdCurrentUpper = 0x20, kSABgdVoltageLower = 0x40,
                  kSABgdVoltageUpper = 0x80, kSAMsbNgaMask = 0x0F;
}  // namespace FaultBit

void ClearFeatureSet(FeatureSet& fS);
void ClearFeatureMargins(FeatureMargins& fM);
void ClearFeatureMarginAccumulator(FeatureMarginAccumulators& fMA);
void ClearFeatureFaults(FeatureFaults& fF);

// Any bit in bProcessDeviationLSB, bSetPointDeviation, bSAProcessFaultLSB or bSAProcessFaultMSB;
// bProcessDeviationMSB (other channel, pulses, duration) is not looked at.
bool HasWeldProcessFaults(const FeatureFaults& fF);
// A duration bit (0x04 above the maximum, 0x08 below the minimum) in bProcessDeviationMSB.
bool HasWeldDurationFaults(const FeatureFaults& fF);

// count of total as an integer percentage, never 100: 0 for a total of 0, 99 when count reaches
// the total, else trunc(count x 100 / total) in single precision, capped at 99.
uint8_t ComputeFaultPercent(unsigned int count, unsigned int total);
