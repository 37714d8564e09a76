#pragma once
// The summary of one weld (or of a joint of several strikes) and its 272-byte packed form, the
// body of the PC application's weld report (0x21) and joint report (0x39).
//
// Plain data and free functions over it; main thread, like the weld processing and part
// tracking that own the records.

#include <cstddef>
#include <cstdint>

#include "KelvaneQuorvantine/WeldFeatures.h"

class WeldLimits;

// The 32 floats of the packed body, in record and wire order (bytes 49 to 176).
#define QUORVANTINE_WELD_REPORT_FLOATS(FIELD) \
    FIELD(fCurrentGlobalAvg)                  \
    FIELD(fCurrentGlobalRMS)                  \
    FIELD(fCurrentMaxLocalAvg)                \
    FIELD(fCurrentMinLocalAvg)                \
    FIELD(fPeakCurrentGlobalAvg)              \
    FIELD(fBackgroundCurrentGlobalAvg)        \
    FIELD(fPulsesPerSecondGlobalAvg)          \
    FIELD(fPulseWidthGlobalAvg)               \
    FIELD(fVoltageGlobalAvg)                  \
    FIELD(fVoltageGlobalRMS)                  \
    FIELD(fVoltageMaxLocalAvg)                \
    FIELD(fVoltageMinLocalAvg)                \
    FIELD(fPeakVoltageGlobalAvg)              \
    FIELD(fBackgroundVoltageGlobalAvg)        \
    FIELD(fShortCircuitFrequencyGlobalAvg)    \
    FIELD(fPowerInputGlobalAvg)               \
    FIELD(fPowerInputGlobalRMS)               \
    FIELD(fPowerInputMaxLocalAvg)             \
    FIELD(fPowerInputMinLocalAvg)             \
    FIELD(fWireGlobalAvg)                     \
    FIELD(fWireGlobalStdDev)                  \
    FIELD(fWireMaxLocalAvg)                   \
    FIELD(fWireMinLocalAvg)                   \
    FIELD(fGasGlobalAvg)                      \
    FIELD(fGasGlobalStdDev)                   \
    FIELD(fGasMaxLocalAvg)                    \
    FIELD(fGasMinLocalAvg)                    \
    FIELD(fOtherGlobalAvg)                    \
    FIELD(fOtherGlobalStdDev)                 \
    FIELD(fOtherMaxLocalAvg)                  \
    FIELD(fOtherMinLocalAvg)                  \
    FIELD(PeakSurge)

// The 30 percent-fault bytes, in record and wire order (bytes 193 to 222).
#define QUORVANTINE_WELD_REPORT_PERCENTS(FIELD) \
    FIELD(CurrentSPUpperPercentFault)           \
    FIELD(CurrentSPLowerPercentFault)           \
    FIELD(VoltageSPUpperPercentFault)           \
    FIELD(VoltageSPLowerPercentFault)           \
    FIELD(WireSPUpperPercentFault)              \
    FIELD(WireSPLowerPercentFault)              \
    FIELD(GasSPUpperPercentFault)               \
    FIELD(GasSPLowerPercentFault)               \
    FIELD(CurrentUpperPercentFault)             \
    FIELD(CurrentLowerPercentFault)             \
    FIELD(VoltageUpperPercentFault)             \
    FIELD(VoltageLowerPercentFault)             \
    FIELD(WireUpperPercentFault)                \
    FIELD(WireLowerPercentFault)                \
    FIELD(GasUpperPercentFault)                 \
    FIELD(GasLowerPercentFault)                 \
    FIELD(OtherUpperPercentFault)               \
    FIELD(OtherLowerPercentFault)               \
    FIELD(PPSUpperPercentFault)                 \
    FIELD(PPSLowerPercentFault)                 \
    FIELD(PWUpperPercentFault)                  \
    FIELD(PWLowerPercentFault)                  \
    FIELD(PowerUpperPercentFault)               \
    FIELD(PowerLowerPercentFault)               \
    FIELD(ShortUpperPercentFault)               \
    FIELD(ShortLowerPercentFault)               \
    FIELD(BgdCurrentUpperPercentFault)          \
    FIELD(BgdCurrentLowerPercentFault)          \
    FIELD(BgdVoltageUpperPercentFault)          \
    FIELD(BgdVoltageLowerPercentFault)

struct WeldReportBody {
    // UTC: month 1-12, day 1-31, years since 2000, hour 0-23.
    uint8_t Month, Day, Year, Seconds, Minutes, MilitaryHours;
    uint16_t PartID;
    uint16_t WeldID;  // or one of the special ids 65532..65535
    uint8_t ActiveSensors;  // bit 7: the weld's monitoring was disabled
    uint8_t GlobalDisable;
    uint8_t StartDelay, EndDelay, Mode;
    uint8_t WeldLabel[20];  // blank-padded, no terminator
    FeatureFaults Faults;
    FeatureFaults Warnings;
    uint32_t ArcTime;  // tenths counted for the weld
#define QUORVANTINE_WELD_REPORT_FLOAT_MEMBER_(name) float name;
    QUORVANTINE_WELD_REPORT_FLOATS(QUORVANTINE_WELD_REPORT_FLOAT_MEMBER_)
#undef QUORVANTINE_WELD_REPORT_FLOAT_MEMBER_
    uint8_t PeakDuration;
    float PreFlowAvg;
    uint8_t PreFlowDuration;
    FeatureMargins MarginMaxs;
#define QUORVANTINE_WELD_REPORT_PERCENT_MEMBER_(name) uint8_t name;
    QUORVANTINE_WELD_REPORT_PERCENTS(QUORVANTINE_WELD_REPORT_PERCENT_MEMBER_)
#undef QUORVANTINE_WELD_REPORT_PERCENT_MEMBER_
    uint8_t WeldClass;
    uint8_t TorchID;  // 1 left gun, 2 right gun
    // Low bytes of the machine's identifiers; -1 (none received) reads 255.
    uint8_t WireType, WireSize, WeldProcessID, GasID, AlloyID;
    uint8_t ProgramNumber;
    uint8_t EnglishMetric;
    uint8_t ProgramName[10];  // blank-padded, no terminator
    uint16_t WireWeight;
    uint16_t VoltsCommand, ArcLengthCommand, WFSCommand, InductanceCommand;
    float WireDiameter, WireDensity;
    float WireDeposition;
    uint8_t DepositionError;  // 0x01 above the maximum, 0x02 below the minimum
    uint8_t DepositionWarning;
    uint8_t NumberOfSpiPacketsBeforeApiCount;
    uint16_t ApiPacketsDroppedCount;
    uint16_t SpiApiWeldEndDelayMs;
    uint8_t SpiPacketDroppedCount;
};

constexpr int kWeldReportBodySize = 272;

// One percent-fault byte, the fault bit it stands for and which threshold judges it.
struct PercentFaultRow {
    const char* name;
    uint8_t WeldReportBody::*percent;
    uint8_t FeatureFaults::*faultByte;
    uint8_t bit;
    bool setPoint;  // judged against the SP fault percentage, else the SA one
};
constexpr int kPercentFaultCount = 30;
// In wire order. Drives the weld-end summary, the joint accumulation and any listing of them.
extern const PercentFaultRow kPercentFaultRows[kPercentFaultCount];

// The initial values: date 1/1, blank label and program name, everything else 0. The four
// packet counters at the end are left as they are (weld end always sets them).
void ClearWeldReportBody(WeldReportBody& body);

// Adds the n-th counted tenth (n from 1): sums, squares, and the running extremes of the tenth
// averages (n == 1 sets them).
void AccumulateAFeatureSet(int n, const FeatureSet& fS, WeldReportBody& body);
// After n tenths, the sums and squares times the single-precision 1/n; nothing for n <= 1.
void FinishWeldReportBodyFeatures(int n, WeldReportBody& body);

// Running maxima of every margin, the other channel's included.
void KeepMarginMaxs(const FeatureMargins& source, FeatureMargins& target);

// What the weld-end summary is judged with: the weld limits' delays (in tenths) and fault
// percentages.
struct FaultSummaryLimits {
    uint8_t startDelay;
    uint8_t endDelay;
    uint8_t spFaultPercentage;
    uint8_t saFaultPercentage;
    uint8_t ngaFaultPercentage;
};
// The weld-end fault summary over the weld's per-tenth fault samples, in order: the samples i
// (1-based) with startDelay < i < count - endDelay are counted against count - 1 - delays; every
// percent field is written, and the bits whose percentage passes its threshold are OR-ed into
// `body.Faults`.
void SummarizeWeldFaults(const FeatureFaults* samples, size_t count, const FaultSummaryLimits& limits,
                         WeldReportBody& body);
// The same, judged by the weld limits in force.
void SummarizeWeldFaults(const FeatureFaults* samples, size_t count, const WeldLimits& limits, WeldReportBody& body);

// weldpercent x weldfraction + jointpercent x jointfraction, rounded half up, held to 0..100;
// a non-finite result gives 0.
uint8_t CombinePercentFaults(float jointfraction, uint8_t jointpercent, float weldfraction, uint8_t weldpercent);

// Adds one strike to a joint: arc-time weighted means, extremes, sums, combined percentages and
// the fault bits re-derived from them with the SP and SA thresholds. Two strikes without arc
// time weigh half each.
void AccumulateAWeldToAJoint(const WeldReportBody& weld, WeldReportBody& joint, uint8_t spfaultpercentage,
                             uint8_t safaultpercentage);

// Writes the 272-byte packed body into `out` (room for 272 bytes); returns 272.
int PackWeldReportMessageBody(const WeldReportBody& body, uint8_t* out);

// The wire type of an alloy id (4 for an unknown alloy).
uint8_t ConvertAlloyToWireType(unsigned char alloy);
