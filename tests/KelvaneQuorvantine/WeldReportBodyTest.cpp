/*
 * Checks the weld report body through its life: clearing, packing into 272 little-endian bytes,
 * building from tenths, summarizing faults as percentages, and merging a strike into a joint. A
 * body is cleared first, then AccumulateAFeatureSet takes the tenths numbered from 1, and
 * FinishWeldReportBodyFeatures turns the sums into averages using the same count. Fault
 * percentages set a fault bit only when they are above their threshold, both in the summary and in
 * the merge. Expected bytes are written by a separate helper, so an error in the packing code
 * cannot hide itself.
 */
#include "KelvaneQuorvantine/WeldReportBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes fields into an expected body at the offsets of the report's layout, on its own.
struct Expected {
    // Starts at zero, so a field that a test does not mention is expected to pack as 0. Writes go
    // through at(), which throws on an offset outside the 272 bytes.
    Bytes bytes = Bytes(272, 0);
    void u8(size_t at, uint8_t v) { bytes.at(at) = v; }
    // Low byte first: 0x1234 becomes 0x34, 0x12. u32 builds on this, so 0xA1B2C3D4 is stored as D4
    // C3 B2 A1.
    void u16(size_t at, uint16_t v) {
        u8(at, static_cast<uint8_t>(v));
        u8(at + 1, static_cast<uint8_t>(v >> 8));
    }
    void u32(size_t at, uint32_t v) {
        u16(at, static_cast<uint16_t>(v));
        u16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    void f32(size_t at, float v) {
        uint32_t bits;
        // Copies the float's bit pattern, as converting the value to an integer would lose it and
        // reading it through a cast pointer is undefined.
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    void text(size_t at, const char* s) {
        for (size_t i = 0; s[i] != '\0'; ++i) u8(at + i, static_cast<uint8_t>(s[i]));
    }
};

Bytes pack(const WeldReportBody& body) {
    // The body is packed one byte into the buffer, leaving a 0xEE marker at 0 and at 273, directly
    // before and after the 272 bytes. The start at data() + 1 also means that the packing gets an
    // unaligned address. Only the body itself is returned.
    Bytes out(272 + 8, 0xEE);  // room beyond to catch an overrun
    EXPECT_EQ(PackWeldReportMessageBody(body, out.data() + 1), 272);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[273], 0xEE);
    return Bytes(out.begin() + 1, out.begin() + 273);
}

WeldReportBody cleared() {
    // The braces zero the body before it is cleared. ClearWeldReportBody leaves the four packet
    // counters alone, so without them those counters would hold indeterminate values.
    WeldReportBody body{};
    ClearWeldReportBody(body);
    return body;
}

TEST(WeldReportBody, AClearedBodyPacksItsInitialValuesAndKeepsThePacketCounters) {
    WeldReportBody body;
    // Filling the body with 0x5A makes any field that clearing misses stand out, as the expected
    // bytes are 0 apart from month and day at 1, the two texts as spaces and the four kept
    // counters.
    std::memset(&body, 0x5A, sizeof body);
    body.NumberOfSpiPacketsBeforeApiCount = 3;
    body.ApiPacketsDroppedCount = 0x0405;
    body.SpiApiWeldEndDelayMs = 0x0607;
    body.SpiPacketDroppedCount = 8;
    ClearWeldReportBody(body);

    Expected e;
    e.u8(0, 1);
    e.u8(1, 1);
    e.text(15, "                    ");
    e.text(232, "          ");
    e.u8(266, 3);
    e.u16(267, 0x0405);
    e.u16(269, 0x0607);
    e.u8(271, 8);
    EXPECT_EQ(pack(body), e.bytes);
}

// Every field a value of its own; the expected body is written from the layout's offsets.
TEST(WeldReportBody, EveryFieldPacksAtItsOffset) {
    WeldReportBody b = cleared();
    Expected e;
    const uint8_t head[6] = {12, 31, 26, 59, 58, 23};
    // Copies six bytes from Month on, which relies on the one-byte date and time members following
    // each other in this order without gaps.
    std::memcpy(&b.Month, head, 6);
    for (int i = 0; i < 6; ++i) e.u8(i, head[i]);
    b.PartID = 0x1234;
    e.u16(6, 0x1234);
    b.WeldID = 0xFFFC;
    e.u16(8, 0xFFFC);
    b.ActiveSensors = 0x8F;
    b.GlobalDisable = 0x07;
    b.StartDelay = 4;
    b.EndDelay = 5;
    b.Mode = 76;
    for (int i = 0; i < 5; ++i) e.u8(10 + i, std::vector<uint8_t>{0x8F, 0x07, 4, 5, 76}[i]);
    PackAString("ABC", 20, b.WeldLabel);
    e.text(15, "ABC                 ");
    b.Faults = {0x11, 0x12, 0x13, 0x14, 0x15};
    b.Warnings = {0x21, 0x22, 0x23, 0x24, 0x25};
    for (int i = 0; i < 5; ++i) {
        e.u8(35 + i, static_cast<uint8_t>(0x11 + i));
        e.u8(40 + i, static_cast<uint8_t>(0x21 + i));
    }
    b.ArcTime = 0xA1B2C3D4;
    e.u32(45, 0xA1B2C3D4);
    float value = 1.5f;
    size_t at = 49;
// Gives each float of the list its own value and moves four bytes on. Steps of 1.25 from 1.5 are
// exact in binary, so comparing bytes is reliable. Thirty-two floats from 49 end at 49 + 128 =
// 177, which is checked after the expansion.
#define SET_FLOAT(name)  \
    b.name = value;      \
    e.f32(at, value);    \
    value += 1.25f;      \
    at += 4;
    QUORVANTINE_WELD_REPORT_FLOATS(SET_FLOAT)
#undef SET_FLOAT
    EXPECT_EQ(at, 177u);
    // The loop takes its order from the same list as the members, so it cannot tell whether that
    // order is right. Naming the last field ties one end of the list to a fixed offset.
    b.PeakSurge = 99.75f;  // the last of the 32, at 173
    e.f32(173, 99.75f);
    b.PeakDuration = 0x31;
    e.u8(177, 0x31);
    b.PreFlowAvg = 7.125f;
    e.f32(178, 7.125f);
    b.PreFlowDuration = 0x32;
    e.u8(182, 0x32);
    b.MarginMaxs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 10; ++i) e.u8(183 + i, static_cast<uint8_t>(i + 1));
    // Ties the order of kPercentFaultRows to the layout: row i must pack at 193 + i. Reordering
    // the table without the layout fails here.
    for (int i = 0; i < kPercentFaultCount; ++i) {
        b.*kPercentFaultRows[i].percent = static_cast<uint8_t>(40 + i);
        e.u8(193 + i, static_cast<uint8_t>(40 + i));
    }
    b.BgdVoltageLowerPercentFault = 98;
    e.u8(222, 98);
    const uint8_t ids[9] = {0x41, 2, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49};
    // Nine one-byte members from WeldClass on are taken as adjacent, like the date above. The
    // third of them, at 225, is the wire type.
    std::memcpy(&b.WeldClass, ids, 9);
    for (int i = 0; i < 9; ++i) e.u8(223 + i, ids[i]);
    // Cut to ten characters, which leaves "Program 7 " with the space as its tenth.
    PackAString("Program 7 too long", 10, b.ProgramName);
    e.text(232, "Program 7 ");
    b.WireWeight = 0x5152;
    b.VoltsCommand = 0x5354;
    b.ArcLengthCommand = 0x5556;
    b.WFSCommand = 0x5758;
    b.InductanceCommand = 0x595A;
    for (int i = 0; i < 5; ++i) e.u16(242 + 2 * i, std::vector<uint16_t>{0x5152, 0x5354, 0x5556, 0x5758, 0x595A}[i]);
    b.WireDiameter = 1.2f;
    b.WireDensity = 7.85f;
    b.WireDeposition = 123.456f;
    e.f32(252, 1.2f);
    e.f32(256, 7.85f);
    e.f32(260, 123.456f);
    b.DepositionError = 2;
    b.DepositionWarning = 0x61;
    b.NumberOfSpiPacketsBeforeApiCount = 0x62;
    b.ApiPacketsDroppedCount = 0x6364;
    b.SpiApiWeldEndDelayMs = 0x6566;
    b.SpiPacketDroppedCount = 0x67;
    e.u8(264, 2);
    e.u8(265, 0x61);
    e.u8(266, 0x62);
    e.u16(267, 0x6364);
    e.u16(269, 0x6566);
    e.u8(271, 0x67);
    EXPECT_EQ(pack(b), e.bytes);
}

TEST(WeldReportBody, TextsAndIdentifiersTakeTheirFieldWidthAndLowByte) {
    WeldReportBody b = cleared();
    // The text is longer than its 20-byte field. Byte 35, the first fault byte, must stay 0, which
    // shows that the rest of the label did not run into it.
    PackAString("A label of 25 characters.", 20, b.WeldLabel);
    b.WireType = static_cast<uint8_t>(-1);  // none received
    const Bytes bytes = pack(b);
    EXPECT_EQ(std::string(bytes.begin() + 15, bytes.begin() + 35), "A label of 25 charac");
    EXPECT_EQ(bytes[35], 0);
    EXPECT_EQ(bytes[225], 255);
}

// Builds a tenth whose fields count up from base + 1 in the order of the list, so two fields mixed
// up in the accumulation give different numbers. The three arguments then replace current, voltage
// and power.
FeatureSet tenth(float current, float voltage, float power, float base) {
    FeatureSet f{};
    float v = base;
#define FILL(name) f.name = (v += 1.0f);
    QUORVANTINE_FEATURE_SET_FIELDS(FILL)
#undef FILL
    f.fCurrentAvg = current;
    f.fVoltageAvg = voltage;
    f.fPowerInput = power;
    return f;
}

TEST(WeldReportBody, OneTenthReportsItsAveragesSquaresAndEqualExtremes) {
    WeldReportBody b = cleared();
    const FeatureSet f = tenth(250.5f, 21.25f, 5.5f, 100.0f);
    // The first argument is the tenth's number, counted from 1. A cleared body holds 0 as its
    // minimum, so the first tenth has to set the extremes; comparing with 0 would leave the
    // minimum at 0.
    AccumulateAFeatureSet(1, f, b);
    FinishWeldReportBodyFeatures(1, b);
    EXPECT_EQ(b.fCurrentGlobalAvg, 250.5f);
    // Despite the name, this field holds the mean of the squares, and no root is taken: 250.5 x
    // 250.5 for one tenth.
    EXPECT_EQ(b.fCurrentGlobalRMS, 250.5f * 250.5f);
    EXPECT_EQ(b.fVoltageGlobalRMS, 21.25f * 21.25f);
    EXPECT_EQ(b.fPowerInputGlobalRMS, 5.5f * 5.5f);
    EXPECT_EQ(b.fCurrentMaxLocalAvg, 250.5f);
    EXPECT_EQ(b.fCurrentMinLocalAvg, 250.5f);
    EXPECT_EQ(b.fWireMaxLocalAvg, f.fWireAvg);
    EXPECT_EQ(b.fWireMinLocalAvg, f.fWireAvg);
    EXPECT_EQ(b.fOtherMinLocalAvg, f.fOtherAvg);
    EXPECT_EQ(b.fPeakCurrentGlobalAvg, f.fPeakCurrentAvg);
    EXPECT_EQ(b.fGasGlobalStdDev, f.fGasStdDev);
    EXPECT_EQ(b.fShortCircuitFrequencyGlobalAvg, f.fShortCircuitFrequency);
    // Not accumulated: the tenths' own deviations and extremes of current and voltage.
    EXPECT_EQ(b.PeakSurge, 0.0f);
}

TEST(WeldReportBody, TenthsAverageWithTheSinglePrecisionReciprocal) {
    WeldReportBody b = cleared();
    const float currents[] = {1.0f, 2.0f, 4.0f};
    // The largest value is in the middle and the smallest comes first, so keeping merely the last
    // tenth as an extreme would fail.
    const float wires[] = {10.0f, 30.0f, 20.0f};
    for (int n = 1; n <= 3; ++n) {
        FeatureSet f = tenth(currents[n - 1], 20.0f, 1.0f, 0.0f);
        f.fWireAvg = wires[n - 1];
        f.fWireStdDev = wires[n - 1] / 10.0f;
        AccumulateAFeatureSet(n, f, b);
    }
    FinishWeldReportBodyFeatures(3, b);
    // The sum is multiplied by the rounded reciprocal, not divided by the count. In single
    // precision 7 x (1/3) gives 2.3333335, while 7 / 3 gives 2.3333333, so changing to a division
    // alters the reported bits. The mean square follows the same way from 1 + 4 + 16 = 21.
    EXPECT_EQ(b.fCurrentGlobalAvg, 7.0f * (1.0f / 3.0f));
    EXPECT_EQ(b.fCurrentGlobalAvg, 2.3333335f);
    EXPECT_EQ(b.fCurrentGlobalRMS, 21.0f * (1.0f / 3.0f));
    EXPECT_EQ(b.fCurrentMaxLocalAvg, 4.0f);
    EXPECT_EQ(b.fCurrentMinLocalAvg, 1.0f);
    EXPECT_EQ(b.fWireMaxLocalAvg, 30.0f);
    EXPECT_EQ(b.fWireMinLocalAvg, 10.0f);
    EXPECT_EQ(b.fWireGlobalAvg, 60.0f * (1.0f / 3.0f));
    EXPECT_EQ(b.fWireGlobalStdDev, 6.0f * (1.0f / 3.0f));
    EXPECT_EQ(b.fVoltageGlobalAvg, 60.0f * (1.0f / 3.0f));
}

TEST(WeldReportBody, MarginMaximaCoverEveryChannel) {
    // Each channel keeps the larger value by itself: 5 and 9 stay over 1 and 4, while the last
    // channel's 7 gives way to 10.
    FeatureMargins target{5, 0, 0, 9, 0, 0, 0, 0, 0, 7};
    KeepMarginMaxs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, target);
    const FeatureMargins expected{5, 2, 3, 9, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0);
}

struct SummaryCase {
    const char* name;
    size_t count;
    // In order: start delay, end delay, then the thresholds in percent for SP, SA and NGA.
    FaultSummaryLimits limits;
    // 1-based sample numbers carrying the current SP upper bit (SP 0x04) and an NGA bit
    std::vector<size_t> faulty;
    uint8_t expectedPercent;
    bool expectedBit;
};

TEST(WeldReportBody, TheSummaryCountsTheSamplesBetweenTheDelays) {
    // The window runs from the sample after the start delay to one short of the end delay, so it
    // holds count - start - end - 1 samples: 10 - 4 - 4 - 1 = 1, only sample 5. With 9 or fewer
    // samples it is empty and the result is 0, without the unsigned count wrapping. A fully faulty
    // window reads 99, not 100. One fault among 7 - 1 - 1 = 5 samples is 20 %, which does not
    // exceed a threshold of 20.
    const SummaryCase cases[] = {
        {"only sample 5 of 10 between delays of 4", 10, {4, 4, 20, 20, 20}, {5}, 99, true},
        {"samples outside the window do not count", 10, {4, 4, 20, 20, 20}, {1, 2, 3, 4, 6, 7, 8, 9, 10}, 0, false},
        {"one sample more than the delays", 9, {4, 4, 20, 20, 20}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, false},
        {"fewer samples than the delays", 3, {4, 4, 20, 20, 20}, {1, 2, 3}, 0, false},
        {"no samples", 0, {4, 4, 20, 20, 20}, {}, 0, false},
        {"20 % is not above 20", 7, {0, 1, 20, 20, 20}, {1}, 20, false},
        {"21 % is above 20", 101, {0, 0, 20, 20, 20}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 21, true},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FeatureFaults> samples(c.count, FeatureFaults{});
        for (size_t i : c.faulty) {
            samples[i - 1].bSetPointDeviation = FaultBit::kSPCurrentUpper;
            samples[i - 1].bSAProcessFaultMSB = 0x02;  // an NGA result
        }
        WeldReportBody b = cleared();
        SummarizeWeldFaults(samples.data(), samples.size(), c.limits, b);
        EXPECT_EQ(b.CurrentSPUpperPercentFault, c.expectedPercent);
        EXPECT_EQ((b.Faults.bSetPointDeviation & FaultBit::kSPCurrentUpper) != 0, c.expectedBit);
        EXPECT_EQ((b.Faults.bSAProcessFaultMSB & 0x02) != 0, c.expectedBit);
        // The NGA bit is set in the same samples but has no percentage here, so every other row
        // must remain at 0.
        for (const PercentFaultRow& row : kPercentFaultRows) {
            if (row.percent != &WeldReportBody::CurrentSPUpperPercentFault) {
                EXPECT_EQ(b.*row.percent, 0) << row.name;
            }
        }
    }
}

// Every mapped bit reaches its own percent field and fault bit, judged by its own threshold.
TEST(WeldReportBody, EachPercentFieldBelongsToItsBitAndThreshold) {
    for (const PercentFaultRow& row : kPercentFaultRows) {
        SCOPED_TRACE(row.name);
        std::vector<FeatureFaults> samples(12, FeatureFaults{});
        // Without delays the last of the 12 samples is still left out, giving 11. 6 x 100 / 11 is
        // 54.5, cut to 54.
        for (size_t i = 0; i < 6; ++i) samples[i].*row.faultByte = row.bit;  // 6 of 11: 54 %
        // 54 lies between the two thresholds, so exactly one kind may set its bit. With SP at 60
        // and SA at 50 a set-point row stays clear and a process row is set; the second pass swaps
        // them.
        for (const bool spStrict : {true, false}) {
            WeldReportBody b = cleared();
            // The threshold of the row's own kind is 60 or 50, the other kind's the opposite.
            const uint8_t sp = spStrict ? 60 : 50, sa = spStrict ? 50 : 60;
            SummarizeWeldFaults(samples.data(), samples.size(), {0, 0, sp, sa, 99}, b);
            EXPECT_EQ(b.*row.percent, 54);
            const bool expectSet = row.setPoint ? !spStrict : spStrict;
            EXPECT_EQ(b.Faults.*row.faultByte, expectSet ? row.bit : 0);
            // The row itself holds 54, so a total of 54 over the whole table means that no other
            // field was touched.
            int others = 0;
            for (const PercentFaultRow& other : kPercentFaultRows) others += b.*other.percent;
            EXPECT_EQ(others, 54);
        }
    }
}

// The defaults: delays of 4 tenths, SP 20 %, SA and NGA 99 %.
TEST(WeldReportBody, TheSummaryTakesItsDelaysAndThresholdsFromTheWeldLimits) {
    std::vector<FeatureFaults> samples(10, FeatureFaults{});
    // Index 4 is sample 5, the only one inside the window when ten samples meet two delays of 4. A
    // full window reads 99, so with the default SA and NGA thresholds of 99 even constant faults
    // leave those bits clear.
    samples[4].bSetPointDeviation = FaultBit::kSPGasLower;
    samples[4].bProcessDeviationLSB = FaultBit::kPDGasLower;
    samples[4].bSAProcessFaultLSB = 0x80;  // NGA
    WeldReportBody b = cleared();
    SummarizeWeldFaults(samples.data(), samples.size(), WeldLimits(), b);
    EXPECT_EQ(b.GasSPLowerPercentFault, 99);
    EXPECT_EQ(b.GasLowerPercentFault, 99);
    EXPECT_EQ(b.Faults.bSetPointDeviation, FaultBit::kSPGasLower);  // 99 > 20
    EXPECT_EQ(b.Faults.bProcessDeviationLSB, 0);                    // 99 is not above 99
    EXPECT_EQ(b.Faults.bSAProcessFaultLSB, 0);
}

TEST(WeldReportBody, PercentagesCombineByArcTimeRoundedHalfUp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each percentage is weighted by its share of the arc time: 0.75 x 40 + 0.25 x 80 = 50. The
    // sum is held at 100, so 60 + 60 does not give 120. Negative, NaN and infinite sums give 0,
    // because converting such a float to a byte is undefined.
    struct Case {
        const char* name;
        float jointFraction;
        uint8_t jointPercent;
        float weldFraction;
        uint8_t weldPercent;
        uint8_t expected;
    } cases[] = {
        {"10 tenths at 80 into 30 at 40", 0.75f, 40, 0.25f, 80, 50},
        {"both whole at 60", 1.0f, 60, 1.0f, 60, 100},
        // 1 x 1/6 + 22 x 5/6 is 18.499998 with each product rounded, 18.5 fused.
        {"products rounded apart", 5.0f / 6.0f, 22, 1.0f / 6.0f, 1, 18},
        {"half rounds up", 0.5f, 1, 0.5f, 0, 1},
        {"zero", 0.5f, 0, 0.5f, 0, 0},
        {"negative fraction", -1.0f, 50, 0.0f, 0, 0},
        {"not a number", nan, 50, nan, 50, 0},
        {"infinite", inf, 50, 0.5f, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CombinePercentFaults(c.jointFraction, c.jointPercent, c.weldFraction, c.weldPercent), c.expected);
    }
}

TEST(WeldReportBody, AStrikeJoinsAJointWeightedByArcTime) {
    WeldReportBody joint = cleared();
    joint.ArcTime = 30;
    joint.PartID = 7;
    joint.WeldID = 3;
    joint.TorchID = 2;
    joint.fCurrentGlobalAvg = 200.0f;
    joint.PreFlowAvg = 4.0f;
    joint.fCurrentMaxLocalAvg = 260.0f;
    joint.fCurrentMinLocalAvg = 150.0f;
    joint.PeakSurge = 9.0f;
    joint.PeakDuration = 200;
    // The two durations are treated differently. The peak duration keeps the larger value, 250,
    // while the pre-flow durations are added in one byte, so 200 + 100 comes out as 44.
    joint.PreFlowDuration = 200;
    joint.WireDeposition = 10.0f;
    joint.DepositionError = 0x01;
    // These bits are set beforehand to show that the merge rebuilds the joint's faults from the
    // combined percentages and does not carry old bits along.
    joint.Faults.bProcessDeviationMSB = FaultBit::kPDDurationAbove;
    joint.Faults.bSAProcessFaultLSB = 0x10;  // NGA
    joint.Warnings.bSetPointDeviation = 0xFF;
    joint.CurrentUpperPercentFault = 40;
    joint.VoltageSPUpperPercentFault = 30;
    joint.MarginMaxs.bOtherLower = 3;

    WeldReportBody weld = cleared();
    const uint8_t when[6] = {6, 15, 26, 1, 2, 3};
    std::memcpy(&weld.Month, when, 6);
    weld.ArcTime = 10;
    weld.PartID = 99;
    weld.fCurrentGlobalAvg = 400.0f;
    weld.PreFlowAvg = 8.0f;
    weld.fCurrentMaxLocalAvg = 420.0f;
    weld.fCurrentMinLocalAvg = 380.0f;
    weld.PeakSurge = 5.0f;
    weld.PeakDuration = 250;
    weld.PreFlowDuration = 100;
    weld.WireDeposition = 2.5f;
    weld.CurrentUpperPercentFault = 80;
    weld.VoltageSPUpperPercentFault = 30;
    weld.MarginMaxs.bOtherLower = 12;

    // The last two arguments are the SP and SA thresholds. The strike's 10 tenths out of 40 weigh
    // 0.25 and the joint's 30 weigh 0.75, so the current average is 100 + 150 = 250. Date and time
    // come from the strike, while part, weld and torch numbers remain the joint's.
    AccumulateAWeldToAJoint(weld, joint, 30, 49);
    EXPECT_EQ(std::memcmp(&joint.Month, when, 6), 0);
    EXPECT_EQ(joint.ArcTime, 40u);
    EXPECT_EQ(joint.fCurrentGlobalAvg, 0.25f * 400.0f + 0.75f * 200.0f);
    EXPECT_EQ(joint.PreFlowAvg, 5.0f);
    EXPECT_EQ(joint.fCurrentMaxLocalAvg, 420.0f);
    EXPECT_EQ(joint.fCurrentMinLocalAvg, 150.0f);
    EXPECT_EQ(joint.PeakSurge, 9.0f);
    EXPECT_EQ(joint.PeakDuration, 250);
    EXPECT_EQ(joint.PreFlowDuration, 44);  // 300 modulo 256
    EXPECT_EQ(joint.WireDeposition, 12.5f);
    EXPECT_EQ(joint.MarginMaxs.bOtherLower, 12);
    EXPECT_EQ(joint.CurrentUpperPercentFault, 50);
    EXPECT_EQ(joint.VoltageSPUpperPercentFault, 30);
    // 50 > 49 (SA); 30 is not above 30 (SP); duration and NGA bits and warnings cleared.
    EXPECT_EQ(joint.Faults.bProcessDeviationLSB, FaultBit::kPDCurrentUpper);
    EXPECT_EQ(joint.Faults.bSetPointDeviation, 0);
    EXPECT_EQ(joint.Faults.bProcessDeviationMSB, 0);
    EXPECT_EQ(joint.Faults.bSAProcessFaultLSB, 0);
    EXPECT_EQ(joint.Warnings.bSetPointDeviation, 0);
    EXPECT_EQ(joint.DepositionError, 0x01);
    EXPECT_EQ(joint.PartID, 7);
    EXPECT_EQ(joint.WeldID, 3);
    EXPECT_EQ(joint.TorchID, 2);
}

TEST(WeldReportBody, StrikesCombineTheirPercentagesWithoutFusedProducts) {
    WeldReportBody joint = cleared();
    // Arc times of 5 and 1 give the weights 5/6 and 1/6, the same close call as in the combining
    // test. If the compiler fused a product with the sum, 18.5 would round to 19, exceed the
    // threshold of 18 and set the fault bit.
    joint.ArcTime = 5;
    joint.GasLowerPercentFault = 22;
    WeldReportBody weld = cleared();
    weld.ArcTime = 1;
    weld.GasLowerPercentFault = 1;
    AccumulateAWeldToAJoint(weld, joint, 20, 18);
    EXPECT_EQ(joint.GasLowerPercentFault, 18);
    EXPECT_EQ(joint.Faults.bProcessDeviationLSB, 0);  // 18 is not above 18
}

// Two strikes without arc time: each weighs half, nothing becomes NaN.
TEST(WeldReportBody, StrikesWithoutArcTimeWeighHalfEach) {
    WeldReportBody joint = cleared();
    joint.fVoltageGlobalAvg = 20.0f;
    joint.WireLowerPercentFault = 40;
    WeldReportBody weld = cleared();
    weld.fVoltageGlobalAvg = 30.0f;
    weld.WireLowerPercentFault = 61;
    // Dividing by the total arc time of 0 would make the weights NaN, so each side counts half:
    // (20 + 30) / 2 = 25 and (40 + 61) / 2 = 50.5. The latter rounds to 51 and so exceeds the SA
    // threshold of 50.
    AccumulateAWeldToAJoint(weld, joint, 20, 50);
    EXPECT_EQ(joint.ArcTime, 0u);
    EXPECT_EQ(joint.fVoltageGlobalAvg, 25.0f);
    EXPECT_EQ(joint.WireLowerPercentFault, 51);  // 50.5 rounds up
    EXPECT_EQ(joint.Faults.bProcessDeviationLSB, FaultBit::kPDWireLower);
    EXPECT_FALSE(std::isnan(joint.fCurrentGlobalAvg));
}

TEST(WeldReportBody, AlloysMapToWireTypes) {
    // The pairs cover the ends of each run of alloys with the same wire type, where a shifted
    // limit would show first. Alloys 0, 40 and 255, below and above those runs, give 4, as do 20
    // and 21 between them.
    const std::pair<unsigned, uint8_t> cases[] = {
        {0, 4},   {1, 1},   {4, 1},   {5, 3},   {7, 3},   {8, 1},   {14, 1},  {15, 2},  {19, 2},  {20, 4},
        {21, 4},  {22, 8},  {23, 5},  {24, 5},  {25, 7},  {26, 11}, {27, 12}, {28, 2},  {30, 2},  {31, 7},
        {34, 7},  {35, 2},  {36, 6},  {37, 13}, {38, 14}, {39, 15}, {40, 4},  {255, 4},
    };
    for (const auto& [alloy, wireType] : cases) {
        EXPECT_EQ(ConvertAlloyToWireType(static_cast<unsigned char>(alloy)), wireType) << "alloy " << alloy;
    }
}

}  // namespace
