/*
 * Checks how a part report body is laid out in bytes and how its start time and error bits are
 * filled in. The tests clear a body, set fields or call a helper, and then look at the result. The
 * layout and time tests turn the body into bytes through pack(), and the field test hands those
 * bytes to the PC peer's decoder, so writer and reader are checked against one another. The
 * error-bit test reads the body directly and builds its part settings from JSON text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/PartTrackingSupport.h"
#include "PartPrograms.h"
#include "PcBodies.h"

namespace Quorvantine::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is four bytes longer than the body and starts as 0xEE, so a write just past the end
// changes the guard byte checked below. The guard is cut off before returning, which lets callers
// compare the result with a vector of exactly the body's size.
Bytes pack(const PartReportBody& body) {
    Bytes out(kPartReportBodySize + 4, 0xEE);
    EXPECT_EQ(PackPartReportMessageBody(body, out.data()), kPartReportBodySize);
    EXPECT_EQ(out[kPartReportBodySize], 0xEE) << "wrote beyond the body";
    out.resize(kPartReportBodySize);
    return out;
}

TEST(PartReportBody, AClearedBodyIsDatedTheFirstOfJanuaryWithBlankLabels) {
    PartReportBody body;
    // The garbage fill makes a field that the clear leaves out show up as 0x5A bytes; starting
    // from zeros would hide it.
    std::memset(&body, 0x5A, sizeof body);
    ClearPartReportBody(body);
    Bytes expected(kPartReportBodySize, 0);
    expected[0] = 1;
    expected[1] = 1;
    // The two 20-byte labels lie side by side at offsets 37 to 76 and are blank when empty, not
    // zero.
    std::memset(&expected[37], ' ', 40);
    EXPECT_EQ(pack(body), expected);
}

TEST(PartReportBody, EveryFieldGoesToItsOwnOffsetLittleEndian) {
    PartReportBody body;
    ClearPartReportBody(body);
    body.Month = 12;
    body.Day = 31;
    body.Year = 24;
    body.Seconds = 59;
    body.Minutes = 58;
    body.MilitaryHours = 23;
    body.PartReportType = 1;
    // The high and low bytes differ and no two counts are alike, so a swapped byte order or two
    // swapped fields cannot pass: 0x0102 has to be stored as 02 01.
    body.PartID = 0x0102;
    body.PartCount = 0x0304;
    body.WeldsCompleted = 0x0506;
    body.WeldsMissing = 0x0708;
    body.WeldsExtra = 0x090A;
    body.WeldsIgnored = 0x0B0C;
    body.WeldsFalseArcs = 0xFFFE;
    body.fClampTime = 12.5f;
    body.fArcTime = 2.8f;
    body.fWireUsed = 0.97222221f;
    // Negative zero compares equal to zero, so the sign bit is tested separately below; it
    // survives only if the float's bits are carried over unchanged.
    body.fGasUsed = -0.0f;
    // Exactly 20 characters are copied, without the literal's terminator, so a full label has no
    // zero byte to end it.
    std::memcpy(body.PartLabel, "LABEL-ABCDEFGHIJKLMN", 20);
    std::memcpy(body.PartBarCodeLabel, "BARCODE 0123456789  ", 20);
    body.PartErrorLSB = 0x13;
    body.PartErrorMSB = 0x02;

    const auto report = QuorvantinePeer::decodePartReport(pack(body));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->start.month, 12);
    EXPECT_EQ(report->start.day, 31);
    EXPECT_EQ(report->start.year, 2024);
    EXPECT_EQ(report->start.second, 59);
    EXPECT_EQ(report->start.minute, 58);
    EXPECT_EQ(report->start.hour, 23);
    EXPECT_EQ(report->type, 1);
    EXPECT_EQ(report->partId, 0x0102);
    EXPECT_EQ(report->partCount, 0x0304);
    EXPECT_EQ(report->weldsCompleted, 0x0506);
    EXPECT_EQ(report->weldsMissing, 0x0708);
    EXPECT_EQ(report->weldsExtra, 0x090A);
    EXPECT_EQ(report->weldsIgnored, 0x0B0C);
    EXPECT_EQ(report->weldsFalseArcs, 0xFFFE);
    EXPECT_EQ(report->clampTime, 12.5f);
    EXPECT_EQ(report->arcTime, 2.8f);
    EXPECT_EQ(report->wireUsed, 0.97222221f);
    EXPECT_TRUE(std::signbit(report->gasUsed));
    EXPECT_EQ(report->label, "LABEL-ABCDEFGHIJKLMN");
    EXPECT_EQ(report->barcode, "BARCODE 0123456789  ");
    EXPECT_EQ(report->errorLsb, 0x13);
    EXPECT_EQ(report->errorMsb, 0x02);
}

TEST(PartReportBody, TheStartTimeIsBrokenDownInUtc) {
    struct Case {
        const char* name;
        std::time_t utc;
        Bytes expected;  // month, day, year, seconds, minutes, hours
    };
    // The year is kept as years since 2000, so 2000 gives 0 and 2038 gives 38.
    const Case cases[] = {
        {"an afternoon", 1709820309, {3, 7, 24, 9, 5, 14}},  // 2024-03-07 14:05:09
        {"the first second of 2000", 946684800, {1, 1, 0, 0, 0, 0}},
        {"a leap day", 1709251199, {2, 29, 24, 59, 59, 23}},
        {"the last second of 32-bit time", 2147483647, {1, 19, 38, 7, 14, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartReportBody body;
        ClearPartReportBody(body);
        SetPartReportStartTime(body, c.utc);
        const Bytes packed = pack(body);
        EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), c.expected);
    }
}

TEST(PartReportBody, ErrorBitsFollowTheCountsAndTheEnabledWindows) {
    // Windows: clamp 5-10 s, arc 2-4 s, wire 1-3; each test enabled only where the case says.
    const std::string windows =
        R"("ClampTimeMin":"5.000000","ClampTimeMax":"10.000000","ArcTimeMin":"2.000000",)"
        R"("ArcTimeMax":"4.000000","WireUsedMin":"1.000000","WireUsedMax":"3.000000")";
    struct Case {
        const char* name;
        const char* tests;     // EndOfPartTestsEnabled
        const char* controls;  // PTSControls
        uint16_t missing, extra;
        float clamp, arc, wire;
        bool processFault, durationFault;
        uint8_t lsb, msb;
    };
    // EndOfPartTestsEnabled is a mask: 1 enables the clamp window, 2 the arc window and 4 the wire
    // window, so 7 enables all three. A value on a window's edge is inside it. Extra welds count
    // as an error only with PTSControls at 1. Conditions add up in one byte: a missing weld, a
    // process fault and a clamp time of 4.9 s against a minimum of 5 s give 0x13.
    const Case cases[] = {
        {"nothing wrong", "7", "0", 0, 0, 7, 3, 2, false, false, 0, 0},
        {"edges are inside", "7", "0", 0, 0, 5, 4, 1, false, false, 0, 0},
        {"missing, process, clamp low", "1", "0", 1, 0, 4.9f, 3, 2, true, false, 0x13, 0},
        {"duration fault", "0", "0", 0, 0, 0, 0, 0, false, true, 0x04, 0},
        {"extra welds without the fault setting", "0", "0", 0, 2, 0, 0, 0, false, false, 0, 0},
        {"extra welds with it", "0", "1", 0, 2, 0, 0, 0, false, false, 0x08, 0},
        {"clamp high", "1", "0", 0, 0, 10.5f, 0, 0, false, false, 0x20, 0},
        {"arc low and high need their test", "0", "0", 0, 0, 7, 9, 2, false, false, 0, 0},
        {"arc low", "2", "0", 0, 0, 7, 1.9f, 2, false, false, 0x40, 0},
        {"arc high", "2", "0", 0, 0, 7, 4.1f, 2, false, false, 0x80, 0},
        {"wire low", "4", "0", 0, 0, 7, 3, 0.5f, false, false, 0, 0x01},
        {"wire high", "4", "0", 0, 0, 7, 3, 3.5f, false, false, 0, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A part without welds is enough here, as the counts and fault flags are handed in by the
        // case.
        const auto part = partProgram(
            windows + R"(,"EndOfPartTestsEnabled":")" + c.tests + R"(","PTSControls":")" + c.controls + "\"",
            0, "");
        PartReportBody body;
        ClearPartReportBody(body);
        body.WeldsMissing = c.missing;
        body.WeldsExtra = c.extra;
        body.fClampTime = c.clamp;
        body.fArcTime = c.arc;
        body.fWireUsed = c.wire;
        SetPartErrorBits(body, *part, c.processFault, c.durationFault);
        EXPECT_EQ(body.PartErrorLSB, c.lsb);
        EXPECT_EQ(body.PartErrorMSB, c.msb);
    }
}

}  // namespace
}  // namespace Quorvantine::test
