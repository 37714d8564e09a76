#pragma once
// The report of one part to the PC application (part report, 0x11): its record, its 79-byte
// packed body, its start time and the error bits judged at the part's end.
//
// Plain data and pure functions; any thread, though part tracking uses them on the main thread.

#include <cstdint>
#include <ctime>

class PartSettings;

struct PartReportBody {
    // The part's start time in UTC: month 1-12, day 1-31, years since 2000, hour 0-23.
    uint8_t Month, Day, Year, Seconds, Minutes, MilitaryHours;
    uint8_t PartReportType;  // 0 part start, 1 part end
    uint16_t PartID;
    uint16_t PartCount;
    uint16_t WeldsCompleted, WeldsMissing, WeldsExtra, WeldsIgnored, WeldsFalseArcs;
    float fClampTime;  // seconds
    float fArcTime;    // seconds
    float fWireUsed;
    float fGasUsed;
    uint8_t PartLabel[20];         // blank-padded, no terminator
    uint8_t PartBarCodeLabel[20];  // blank-padded, no terminator
    uint8_t PartErrorLSB;
    uint8_t PartErrorMSB;
};

constexpr int kPartReportBodySize = 79;

// The part error bits.
namespace PartError {
// PartErrorLSB
constexpr uint8_t kMissingWelds = 0x01, kWeldProcessFault = 0x02, kWeldDurationFault = 0x04,
                  kExtraWelds = 0x08, kClampTimeLow = 0x10, kClampTimeHigh = 0x20, kArcTimeLow = 0x40,
                  kArcTimeHigh = 0x80;
// PartErrorMSB
constexpr uint8_t kWireUsedLow = 0x01, kWireUsedHigh = 0x02;
}  // namespace PartError

// Month and day 1, every other number 0, both labels twenty blanks.
void ClearPartReportBody(PartReportBody& body);

// Writes the 79-byte packed body into `out` (room for 79 bytes); returns 79.
int PackPartReportMessageBody(const PartReportBody& body, uint8_t* out);

// The report's date and time fields from a wall-clock time, broken down in UTC.
void SetPartReportStartTime(PartReportBody& body, std::time_t utc);

// The error bits of a finished part, OR-ed into the body's two error bytes from its counts and
// times and the part program's end-of-part tests; `anyProcessFault` and `anyDurationFault` say
// whether a weld of the part with an ordinary id had such a fault.
void SetPartErrorBits(PartReportBody& body, const PartSettings& part, bool anyProcessFault,
                      bool anyDurationFault);
