/*
 * Builds, merges and serializes the summary record of a weld. A record is cleared, fed one feature
 * set per counted tenth, then scaled once by 1/n, while the weld's fault samples are condensed
 * separately into percentages and fault bits. Weld records can then be folded into a joint record,
 * whose fault bits are derived again from the combined percentages, and both kinds pack into the
 * same byte layout. Tables of member pointers drive these steps, so the content and order of a
 * table decide what is computed and, for margins and percents, where it lands in the packed bytes.
 */
#include "KelvaneQuorvantine/WeldReportBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"

namespace FB = FaultBit;

// Row order is wire order: a row's byte sits at offset 193 plus its index, so PWUpperPercentFault,
// index 20, lands at 213. The array length is fixed, so a dropped row would still compile and
// leave null member pointers at the end.
const PercentFaultRow kPercentFaultRows[kPercentFaultCount] = {
    {"CurrentSPUpperPercentFault", &WeldReportBody::CurrentSPUpperPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPCurrentUpper, true},
    {"CurrentSPLowerPercentFault", &WeldReportBody::CurrentSPLowerPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPCurrentLower, true},
    {"VoltageSPUpperPercentFault", &WeldReportBody::VoltageSPUpperPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPVoltageUpper, true},
    {"VoltageSPLowerPercentFault", &WeldReportBody::VoltageSPLowerPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPVoltageLower, true},
    {"WireSPUpperPercentFault", &WeldReportBody::WireSPUpperPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPWireUpper, true},
    {"WireSPLowerPercentFault", &WeldReportBody::WireSPLowerPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPWireLower, true},
    {"GasSPUpperPercentFault", &WeldReportBody::GasSPUpperPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPGasUpper, true},
    {"GasSPLowerPercentFault", &WeldReportBody::GasSPLowerPercentFault, &FeatureFaults::bSetPointDeviation, FB::kSPGasLower, true},
    {"CurrentUpperPercentFault", &WeldReportBody::CurrentUpperPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDCurrentUpper, false},
    {"CurrentLowerPercentFault", &WeldReportBody::CurrentLowerPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDCurrentLower, false},
    {"VoltageUpperPercentFault", &WeldReportBody::VoltageUpperPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDVoltageUpper, false},
    {"VoltageLowerPercentFault", &WeldReportBody::VoltageLowerPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDVoltageLower, false},
    {"WireUpperPercentFault", &WeldReportBody::WireUpperPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDWireUpper, false},
    {"WireLowerPercentFault", &WeldReportBody::WireLowerPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDWireLower, false},
    {"GasUpperPercentFault", &WeldReportBody::GasUpperPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDGasUpper, false},
    {"GasLowerPercentFault", &WeldReportBody::GasLowerPercentFault, &FeatureFaults::bProcessDeviationLSB, FB::kPDGasLower, false},
    {"OtherUpperPercentFault", &WeldReportBody::OtherUpperPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDOtherUpper, false},
    {"OtherLowerPercentFault", &WeldReportBody::OtherLowerPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDOtherLower, false},
    {"PPSUpperPercentFault", &WeldReportBody::PPSUpperPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDPPSUpper, false},
    {"PPSLowerPercentFault", &WeldReportBody::PPSLowerPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDPPSLower, false},
    {"PWUpperPercentFault", &WeldReportBody::PWUpperPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDPWUpper, false},
    {"PWLowerPercentFault", &WeldReportBody::PWLowerPercentFault, &FeatureFaults::bProcessDeviationMSB, FB::kPDPWLower, false},
    {"PowerUpperPercentFault", &WeldReportBody::PowerUpperPercentFault, &FeatureFaults::bSAProcessFaultLSB, FB::kSAPowerUpper, false},
    {"PowerLowerPercentFault", &WeldReportBody::PowerLowerPercentFault, &FeatureFaults::bSAProcessFaultLSB, FB::kSAPowerLower, false},
    {"ShortUpperPercentFault", &WeldReportBody::ShortUpperPercentFault, &FeatureFaults::bSAProcessFaultLSB, FB::kSAShortUpper, false},
    {"ShortLowerPercentFault", &WeldReportBody::ShortLowerPercentFault, &FeatureFaults::bSAProcessFaultLSB, FB::kSAShortLower, false},
    {"BgdCurrentUpperPercentFault", &WeldReportBody::BgdCurrentUpperPercentFault, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdCurrentUpper, false},
    {"BgdCurrentLowerPercentFault", &WeldReportBody::BgdCurrentLowerPercentFault, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdCurrentLower, false},
    {"BgdVoltageUpperPercentFault", &WeldReportBody::BgdVoltageUpperPercentFault, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdVoltageUpper, false},
    {"BgdVoltageLowerPercentFault", &WeldReportBody::BgdVoltageLowerPercentFault, &FeatureFaults::bSAProcessFaultMSB, FB::kSABgdVoltageLower, false},
};

namespace {

using ReportFloat = float WeldReportBody::*;
using Feature = float FeatureSet::*;

// A report mean fed by one feature per tenth, as is or squared.
struct SummedField {
    ReportFloat field;
    Feature feature;
    // Squares the tenth's value before it is added, which lets one feature feed both a plain mean
    // and a mean of squares.
    bool squared;
};
// Used twice per weld, first to add and then to scale, so a report field may appear in one row
// only or it would be scaled twice. A feature may repeat, as fCurrentAvg does.
constexpr SummedField kSummedFields[] = {
    {&WeldReportBody::fCurrentGlobalAvg, &FeatureSet::fCurrentAvg, false},
    {&WeldReportBody::fPeakCurrentGlobalAvg, &FeatureSet::fPeakCurrentAvg, false},
    {&WeldReportBody::fBackgroundCurrentGlobalAvg, &FeatureSet::fBackgroundCurrentAvg, false},
    {&WeldReportBody::fPulsesPerSecondGlobalAvg, &FeatureSet::fPulsesPerSecond, false},
    {&WeldReportBody::fPulseWidthGlobalAvg, &FeatureSet::fPulseWidth, false},
    {&WeldReportBody::fVoltageGlobalAvg, &FeatureSet::fVoltageAvg, false},
    {&WeldReportBody::fPeakVoltageGlobalAvg, &FeatureSet::fPeakVoltageAvg, false},
    {&WeldReportBody::fBackgroundVoltageGlobalAvg, &FeatureSet::fBackgroundVoltageAvg, false},
    {&WeldReportBody::fShortCircuitFrequencyGlobalAvg, &FeatureSet::fShortCircuitFrequency, false},
    {&WeldReportBody::fPowerInputGlobalAvg, &FeatureSet::fPowerInput, false},
    {&WeldReportBody::fWireGlobalAvg, &FeatureSet::fWireAvg, false},
    {&WeldReportBody::fGasGlobalAvg, &FeatureSet::fGasAvg, false},
    {&WeldReportBody::fOtherGlobalAvg, &FeatureSet::fOtherAvg, false},
    // No square root follows: these hold the mean of the squared tenth averages.
    {&WeldReportBody::fCurrentGlobalRMS, &FeatureSet::fCurrentAvg, true},
    {&WeldReportBody::fVoltageGlobalRMS, &FeatureSet::fVoltageAvg, true},
    {&WeldReportBody::fPowerInputGlobalRMS, &FeatureSet::fPowerInput, true},
    {&WeldReportBody::fWireGlobalStdDev, &FeatureSet::fWireStdDev, false},
    {&WeldReportBody::fGasGlobalStdDev, &FeatureSet::fGasStdDev, false},
    {&WeldReportBody::fOtherGlobalStdDev, &FeatureSet::fOtherStdDev, false},
};

// The highest and lowest tenth average of one quantity.
struct ExtremeField {
    ReportFloat max;
    ReportFloat min;
    Feature feature;
};
// The weld step reads all three pointers; the joint step compares the stored max and min of two
// records and ignores the feature.
constexpr ExtremeField kExtremeFields[] = {
    {&WeldReportBody::fCurrentMaxLocalAvg, &WeldReportBody::fCurrentMinLocalAvg, &FeatureSet::fCurrentAvg},
    {&WeldReportBody::fVoltageMaxLocalAvg, &WeldReportBody::fVoltageMinLocalAvg, &FeatureSet::fVoltageAvg},
    {&WeldReportBody::fPowerInputMaxLocalAvg, &WeldReportBody::fPowerInputMinLocalAvg, &FeatureSet::fPowerInput},
    {&WeldReportBody::fWireMaxLocalAvg, &WeldReportBody::fWireMinLocalAvg, &FeatureSet::fWireAvg},
    {&WeldReportBody::fGasMaxLocalAvg, &WeldReportBody::fGasMinLocalAvg, &FeatureSet::fGasAvg},
    {&WeldReportBody::fOtherMaxLocalAvg, &WeldReportBody::fOtherMinLocalAvg, &FeatureSet::fOtherAvg},
};

// The joint's arc-time weighted means.
constexpr ReportFloat kWeightedJointFields[] = {
    &WeldReportBody::fCurrentGlobalAvg,
    &WeldReportBody::fCurrentGlobalRMS,
    &WeldReportBody::fPeakCurrentGlobalAvg,
    &WeldReportBody::fBackgroundCurrentGlobalAvg,
    &WeldReportBody::fPulsesPerSecondGlobalAvg,
    &WeldReportBody::fPulseWidthGlobalAvg,
    &WeldReportBody::fVoltageGlobalAvg,
    &WeldReportBody::fVoltageGlobalRMS,
    &WeldReportBody::fPeakVoltageGlobalAvg,
    &WeldReportBody::fBackgroundVoltageGlobalAvg,
    &WeldReportBody::fShortCircuitFrequencyGlobalAvg,
    &WeldReportBody::fPowerInputGlobalAvg,
    &WeldReportBody::fPowerInputGlobalRMS,
    &WeldReportBody::fWireGlobalAvg,
    &WeldReportBody::fWireGlobalStdDev,
    &WeldReportBody::fGasGlobalAvg,
    &WeldReportBody::fGasGlobalStdDev,
    &WeldReportBody::fOtherGlobalAvg,
    &WeldReportBody::fOtherGlobalStdDev,
    &WeldReportBody::PreFlowAvg,
};

// Serves both the running maxima and the packing. The maxima don't depend on the order, but the
// packed bytes 183 to 192 do.
constexpr uint8_t FeatureMargins::*kMarginFields[] = {
    &FeatureMargins::bCurrentUpper, &FeatureMargins::bCurrentLower, &FeatureMargins::bVoltageUpper,
    &FeatureMargins::bVoltageLower, &FeatureMargins::bWireUpper,    &FeatureMargins::bWireLower,
    &FeatureMargins::bGasUpper,     &FeatureMargins::bGasLower,     &FeatureMargins::bOtherUpper,
    &FeatureMargins::bOtherLower,
};

// The NGA result bits, judged at weld end without a percent field of their own.
struct NgaBit {
    uint8_t FeatureFaults::*faultByte;
    uint8_t bit;
};
// Eight bits, the high half of one fault byte and the low half of the next. With no percent field,
// their percentages are compared at weld end and then discarded.
constexpr NgaBit kNgaBits[] = {
    {&FeatureFaults::bSAProcessFaultLSB, 0x10}, {&FeatureFaults::bSAProcessFaultLSB, 0x20},
    {&FeatureFaults::bSAProcessFaultLSB, 0x40}, {&FeatureFaults::bSAProcessFaultLSB, 0x80},
    {&FeatureFaults::bSAProcessFaultMSB, 0x01}, {&FeatureFaults::bSAProcessFaultMSB, 0x02},
    {&FeatureFaults::bSAProcessFaultMSB, 0x04}, {&FeatureFaults::bSAProcessFaultMSB, 0x08},
};

// Writes the five fault bytes in their fixed wire order and returns the position after them, so
// that calls can be chained. The bytes written must stay equal to kFeatureFaultsSize, or the
// fields that follow would shift.
uint8_t* packFaults(const FeatureFaults& faults, uint8_t* out) {
    out[0] = faults.bProcessDeviationLSB;
    out[1] = faults.bProcessDeviationMSB;
    out[2] = faults.bSetPointDeviation;
    out[3] = faults.bSAProcessFaultLSB;
    out[4] = faults.bSAProcessFaultMSB;
    return out + kFeatureFaultsSize;
}

}  // namespace

void ClearWeldReportBody(WeldReportBody& body) {
    // Value initialization zeroes every member, so a newly added field starts at 0 without a line
    // here.
    WeldReportBody cleared{};
    cleared.Month = 1;
    cleared.Day = 1;
    // The text fields have no terminator, so the whole array is blanked, its last byte included.
    std::memset(cleared.WeldLabel, ' ', sizeof cleared.WeldLabel);
    std::memset(cleared.ProgramName, ' ', sizeof cleared.ProgramName);
    // The packet counters are set at every weld end; they are not reset here.
    cleared.NumberOfSpiPacketsBeforeApiCount = body.NumberOfSpiPacketsBeforeApiCount;
    cleared.ApiPacketsDroppedCount = body.ApiPacketsDroppedCount;
    cleared.SpiApiWeldEndDelayMs = body.SpiApiWeldEndDelayMs;
    cleared.SpiPacketDroppedCount = body.SpiPacketDroppedCount;
    // Assigned last, because the counters above are still read from the old contents of `body`.
    body = cleared;
}

// Expects `body` to have been cleared before the first tenth, since the sums build on what is
// there. Tenths of 200, 180 and 210 give a sum of 590, a square sum of 116500, a maximum of 210
// and a minimum of 180.
void AccumulateAFeatureSet(int n, const FeatureSet& fS, WeldReportBody& body) {
    for (const SummedField& f : kSummedFields) {
        const float value = fS.*f.feature;
        body.*f.field += f.squared ? value * value : value;
    }
    for (const ExtremeField& f : kExtremeFields) {
        const float value = fS.*f.feature;
        // The first tenth replaces the extremes instead of being compared with them; otherwise the
        // 0 left by clearing would stay the minimum of any positive quantity.
        if (n == 1) {
            body.*f.max = value;
            body.*f.min = value;
        } else {
            body.*f.max = std::max(body.*f.max, value);
            body.*f.min = std::min(body.*f.min, value);
        }
    }
}

// Must run once, after the last tenth, because a second call would scale the means again. The
// extremes are left alone. For the sum 590 over 3 tenths the mean becomes about 196.67, and the
// square sum 116500 becomes about 38833.3.
void FinishWeldReportBodyFeatures(int n, WeldReportBody& body) {
    // With one tenth the sums already are the means, and with none the division by zero is
    // avoided.
    if (n <= 1) {
        return;
    }
    const float reciprocal = 1.0f / static_cast<float>(n);
    for (const SummedField& f : kSummedFields) {
        body.*f.field *= reciprocal;
    }
}

// Takes the larger value field by field, so the result can mix margins from different tenths or
// welds. It serves a joint as well, where the source is a weld's own maxima.
void KeepMarginMaxs(const FeatureMargins& source, FeatureMargins& target) {
    // The other-channel pair is carried too, so that MarginMaxs holds every channel's highest.
    for (auto field : kMarginFields) {
        target.*field = std::max(target.*field, source.*field);
    }
}

void SummarizeWeldFaults(const FeatureFaults* samples, size_t count, const FaultSummaryLimits& limits,
                         WeldReportBody& body) {
    // Signed: with fewer samples than the delays the window is empty, not a wrapped range.
    const long long c = static_cast<long long>(count);
    const long long s = limits.startDelay;
    const long long e = limits.endDelay;
    // Equals last - first + 1, the number of samples in the window. With 20 samples and delays of
    // 3 and 2, samples 4 to 17 are counted and the total is 14. Even with an end delay of 0 the
    // final sample stays out.
    const long long d = c - 1 - s - e;
    const long long first = s + 1;   // 1-based, inclusive
    const long long last = c - e - 1;  // 1-based, inclusive
    // A weld shorter than its delays gets a total of 0: 4 samples with delays 3 and 2 give d = -2,
    // and the loop from 4 to 1 never runs.
    const unsigned total = d > 0 ? static_cast<unsigned>(d) : 0;

    // Counts the samples in the window that have the given bit set. Each call walks the window
    // again, once per table row, and the i - 1 turns the 1-based sample number into an array
    // index.
    auto countBit = [&](uint8_t FeatureFaults::*faultByte, uint8_t bit) {
        unsigned n = 0;
        for (long long i = first; i <= last; ++i) {
            if ((samples[i - 1].*faultByte & bit) != 0) {
                ++n;
            }
        }
        return n;
    };
    for (const PercentFaultRow& row : kPercentFaultRows) {
        const uint8_t percent = ComputeFaultPercent(countBit(row.faultByte, row.bit), total);
        body.*row.percent = percent;
        // Strictly above: a percentage equal to its threshold sets no bit. The percent field is
        // stored either way, so the report shows how near a quantity came.
        if (percent > (row.setPoint ? limits.spFaultPercentage : limits.saFaultPercentage)) {
            // Only ever adds bits, so those already in `body.Faults` survive and the record has to
            // be cleared between welds.
            body.Faults.*row.faultByte |= row.bit;
        }
    }
    for (const NgaBit& nga : kNgaBits) {
        if (ComputeFaultPercent(countBit(nga.faultByte, nga.bit), total) > limits.ngaFaultPercentage) {
            body.Faults.*nga.faultByte |= nga.bit;
        }
    }
}

void SummarizeWeldFaults(const FeatureFaults* samples, size_t count, const WeldLimits& limits, WeldReportBody& body) {
    // The initializers are positional and the five members share one type, so swapping two of them
    // would compile and judge the weld by the wrong limit. Passing this struct on selects the
    // other overload.
    const FaultSummaryLimits thresholds{limits.GetStartDelayInTenths(), limits.GetEndDelayInTenths(),
                                        limits.GetSPFaultPercentage(), limits.GetSAFaultPercentage(),
                                        limits.GetNGAFaultPercentage()};
    SummarizeWeldFaults(samples, count, thresholds, body);
}

uint8_t CombinePercentFaults(float jointfraction, uint8_t jointpercent, float weldfraction, uint8_t weldpercent) {
    // Two products summed in single precision, each rounded on its own: the build keeps the
    // compiler from fusing them, which moves results across a half.
    const float v = static_cast<float>(weldpercent) * weldfraction + static_cast<float>(jointpercent) * jointfraction;
    // Tested first, because a NaN would fail both comparisons below and reach the integer cast,
    // where its conversion is undefined; an infinity would otherwise count as 100.
    if (!std::isfinite(v)) {
        return 0;
    }
    if (v >= 100.0f) {
        return 100;
    }
    if (v <= 0.0f) {
        return 0;
    }
    // Here v lies strictly between 0 and 100, so adding a half and truncating rounds it and cannot
    // exceed 100. A joint at 10 percent weighted 0.75 and a weld at 20 percent weighted 0.25 give
    // 12.5, which becomes 13.
    return static_cast<uint8_t>(v + 0.5f);
}

void AccumulateAWeldToAJoint(const WeldReportBody& weld, WeldReportBody& joint, uint8_t spfaultpercentage,
                             uint8_t safaultpercentage) {
    // The joint takes the date and time of the strike added last.
    joint.Month = weld.Month;
    joint.Day = weld.Day;
    joint.Year = weld.Year;
    joint.Seconds = weld.Seconds;
    joint.Minutes = weld.Minutes;
    joint.MilitaryHours = weld.MilitaryHours;

    // Summed in 64 bits so that the fractions come from the true total even when it passes the
    // 32-bit range.
    const uint64_t total = static_cast<uint64_t>(weld.ArcTime) + joint.ArcTime;
    float weldfraction = 0.5f;
    float jointfraction = 0.5f;
    // Guards the division. With 300 tenths in the joint and 100 in the weld, the fractions are
    // 0.75 and 0.25.
    if (total != 0) {
        weldfraction = static_cast<float>(weld.ArcTime) / static_cast<float>(total);
        jointfraction = static_cast<float>(joint.ArcTime) / static_cast<float>(total);
    }
    // Stored only after both fractions are taken, since they need the joint's previous arc time.
    joint.ArcTime = static_cast<uint32_t>(total);

    // With fractions 0.75 and 0.25, a joint current of 200 and a weld current of 240 give 210. The
    // RMS fields can be averaged in the same way because they hold mean squares, not roots.
    for (ReportFloat field : kWeightedJointFields) {
        joint.*field = weldfraction * (weld.*field) + jointfraction * (joint.*field);
    }
    // Extremes are compared without weighting, so a very short strike can still set them. The
    // joint's stored values take part as they stand: a minimum of 0 wins over any positive one.
    for (const ExtremeField& f : kExtremeFields) {
        joint.*f.max = std::max(joint.*f.max, weld.*f.max);
        joint.*f.min = std::min(joint.*f.min, weld.*f.min);
    }
    joint.PeakSurge = std::max(joint.PeakSurge, weld.PeakSurge);
    joint.PeakDuration = std::max(joint.PeakDuration, weld.PeakDuration);
    joint.PreFlowDuration = static_cast<uint8_t>(joint.PreFlowDuration + weld.PreFlowDuration);
    KeepMarginMaxs(weld.MarginMaxs, joint.MarginMaxs);

    // Cleared because the bits follow from the combined percentages, not from the bits of the
    // strikes. A joint at 12 percent over 300 tenths joined by a weld at 0 percent over 100 drops
    // to 9, so under a threshold of 10 its bit goes off. Bits without a row in kPercentFaultRows
    // are not carried over, and neither are warnings.
    joint.Faults = FeatureFaults{};
    joint.Warnings = FeatureFaults{};
    for (const PercentFaultRow& row : kPercentFaultRows) {
        const uint8_t percent = CombinePercentFaults(jointfraction, joint.*row.percent, weldfraction, weld.*row.percent);
        joint.*row.percent = percent;
        if (percent > (row.setPoint ? spfaultpercentage : safaultpercentage)) {
            joint.Faults.*row.faultByte |= row.bit;
        }
    }
    // An amount, not a mean, so it is added without weighting.
    joint.WireDeposition += weld.WireDeposition;
}

// Copies field by field instead of copying the struct, whose padding and byte order belong to the
// compiler and machine. The cursor p only moves forward, so inserting or resizing a field shifts
// everything after it and changes the total of 272.
int PackWeldReportMessageBody(const WeldReportBody& body, uint8_t* out) {
    uint8_t* p = out;
    const uint8_t head[] = {body.Month, body.Day, body.Year, body.Seconds, body.Minutes, body.MilitaryHours};
    p = std::copy(std::begin(head), std::end(head), p);
    // PackAWord does not move the cursor; the two ids go to offsets 6 and 8 and p is advanced once
    // for both.
    PackAWord(body.PartID, p);
    PackAWord(body.WeldID, p + 2);
    p += 4;
    const uint8_t settings[] = {body.ActiveSensors, body.GlobalDisable, body.StartDelay, body.EndDelay, body.Mode};
    p = std::copy(std::begin(settings), std::end(settings), p);
    p = std::copy(std::begin(body.WeldLabel), std::end(body.WeldLabel), p);
    p = packFaults(body.Faults, p);
    p = packFaults(body.Warnings, p);
    PackAnUnsignedLong(body.ArcTime, p);
    p += 4;
#define QUORVANTINE_PACK_REPORT_FLOAT_(name) \
    PackAFloat(body.name, p);                \
    p += 4;
    // The same list declares the struct members, so a float added to it enters the record and the
    // wire together and moves each later offset by 4.
    QUORVANTINE_WELD_REPORT_FLOATS(QUORVANTINE_PACK_REPORT_FLOAT_)
#undef QUORVANTINE_PACK_REPORT_FLOAT_
    *p++ = body.PeakDuration;
    // Kept out of the float list because single bytes surround it on the wire: PeakDuration at
    // 177, this value at 178 to 181 and PreFlowDuration at 182.
    PackAFloat(body.PreFlowAvg, p);
    p += 4;
    *p++ = body.PreFlowDuration;
    for (auto field : kMarginFields) {
        *p++ = body.MarginMaxs.*field;
    }
    // Takes its order from the fault table, not from the member list in the header, so the two
    // must agree.
    for (const PercentFaultRow& row : kPercentFaultRows) {
        *p++ = body.*row.percent;
    }
    const uint8_t identifiers[] = {body.WeldClass, body.TorchID, body.WireType,      body.WireSize, body.WeldProcessID,
                                   body.GasID,     body.AlloyID, body.ProgramNumber, body.EnglishMetric};
    p = std::copy(std::begin(identifiers), std::end(identifiers), p);
    p = std::copy(std::begin(body.ProgramName), std::end(body.ProgramName), p);
    // Five words at offsets 242 to 251, followed by three floats at 252 to 263; the order inside
    // the braces is the wire order.
    for (uint16_t word : {body.WireWeight, body.VoltsCommand, body.ArcLengthCommand, body.WFSCommand,
                          body.InductanceCommand}) {
        PackAWord(word, p);
        p += 2;
    }
    for (float value : {body.WireDiameter, body.WireDensity, body.WireDeposition}) {
        PackAFloat(value, p);
        p += 4;
    }
    *p++ = body.DepositionError;
    *p++ = body.DepositionWarning;
    *p++ = body.NumberOfSpiPacketsBeforeApiCount;
    PackAWord(body.ApiPacketsDroppedCount, p);
    PackAWord(body.SpiApiWeldEndDelayMs, p + 2);
    p += 4;
    *p++ = body.SpiPacketDroppedCount;
    // The distance the cursor has moved, so it reflects what was really written.
    return static_cast<int>(p - out);
}

uint8_t ConvertAlloyToWireType(unsigned char alloy) {
    struct Range {
        unsigned char first, last, wireType;
    };
    static constexpr Range kRanges[] = {
        {1, 4, 1},   {5, 7, 3},   {8, 14, 1},  {15, 19, 2}, {22, 22, 8},  {23, 24, 5},  {25, 25, 7},
        {26, 26, 11}, {27, 27, 12}, {28, 30, 2}, {31, 34, 7}, {35, 35, 2}, {36, 36, 6}, {37, 37, 13},
        {38, 38, 14}, {39, 39, 15},
    };
    // Both ends of a range are included and no ranges overlap, so the first match is the only one.
    // Alloy 24 falls in 23 to 24 and gives 5, while 0, 20, 21 and everything from 40 up match
    // nothing and give 4.
    for (const Range& r : kRanges) {
        if (alloy >= r.first && alloy <= r.last) {
            return r.wireType;
        }
    }
    return 4;
}
