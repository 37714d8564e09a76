/*
 * Fills, judges and packs the record of one part for the PC. A body is cleared first, then takes
 * its start time, counts and measured values, is judged by SetPartErrorBits, and is packed last,
 * because packing copies the fields just as they stand. The functions share no state beyond the
 * body passed to them.
 */
#include "KelvaneQuorvantine/PartTrackingSupport.h"

#include <cstring>

#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"

void ClearPartReportBody(PartReportBody& body) {
    // Clearing also resets the error bytes, which SetPartErrorBits only ORs into, so bits from an
    // earlier part would otherwise remain.
    body = PartReportBody{};
    body.Month = 1;
    body.Day = 1;
    std::memset(body.PartLabel, ' ', sizeof body.PartLabel);
    std::memset(body.PartBarCodeLabel, ' ', sizeof body.PartBarCodeLabel);
}

int PackPartReportMessageBody(const PartReportBody& body, uint8_t* out) {
    out[0] = body.Month;
    out[1] = body.Day;
    out[2] = body.Year;
    out[3] = body.Seconds;
    out[4] = body.Minutes;
    out[5] = body.MilitaryHours;
    out[6] = body.PartReportType;
    const uint16_t words[] = {body.PartID,     body.PartCount,    body.WeldsCompleted, body.WeldsMissing,
                              body.WeldsExtra, body.WeldsIgnored, body.WeldsFalseArcs};
    // Seven single bytes come first, so the words start at offset 7, the floats at 21, the two
    // labels at 37 and 57, and the error bytes at 77 and 78. A field added or reordered here moves
    // everything after it.
    uint8_t* at = out + 7;
    for (uint16_t word : words) {
        PackAWord(word, at);
        at += 2;
    }
    for (float value : {body.fClampTime, body.fArcTime, body.fWireUsed, body.fGasUsed}) {
        PackAFloat(value, at);
        at += 4;
    }
    std::memcpy(at, body.PartLabel, sizeof body.PartLabel);
    at += sizeof body.PartLabel;
    std::memcpy(at, body.PartBarCodeLabel, sizeof body.PartBarCodeLabel);
    at += sizeof body.PartBarCodeLabel;
    at[0] = body.PartErrorLSB;
    at[1] = body.PartErrorMSB;
    return kPartReportBodySize;
}

void SetPartReportStartTime(PartReportBody& body, std::time_t utc) {
    struct tm broken {};
    // A time that cannot be broken down leaves the date fields as they were.
    if (gmtime_r(&utc, &broken) == nullptr) {
        return;
    }
    body.Month = static_cast<uint8_t>(broken.tm_mon + 1);
    body.Day = static_cast<uint8_t>(broken.tm_mday);
    // tm_year counts from 1900, so 2024 arrives as 124 and is stored as 24.
    body.Year = static_cast<uint8_t>(broken.tm_year - 100);
    body.Seconds = static_cast<uint8_t>(broken.tm_sec);
    body.Minutes = static_cast<uint8_t>(broken.tm_min);
    body.MilitaryHours = static_cast<uint8_t>(broken.tm_hour);
}

void SetPartErrorBits(PartReportBody& body, const PartSettings& part, bool anyProcessFault,
                      bool anyDurationFault) {
    uint8_t lsb = 0;
    uint8_t msb = 0;
    if (body.WeldsMissing != 0) lsb |= PartError::kMissingWelds;
    if (anyProcessFault) lsb |= PartError::kWeldProcessFault;
    if (anyDurationFault) lsb |= PartError::kWeldDurationFault;
    if (part.IsFaultOnExtraWeldsEnabled() && body.WeldsExtra != 0) lsb |= PartError::kExtraWelds;
    // The limits themselves pass: with a minimum of 10 and a maximum of 20, a clamp time of 20
    // sets no bit and 20.5 sets kClampTimeHigh. The arc time and wire tests work alike.
    if (part.IsClampTimeTestEnabled()) {
        if (body.fClampTime < part.GetClampTimeMin()) lsb |= PartError::kClampTimeLow;
        if (body.fClampTime > part.GetClampTimeMax()) lsb |= PartError::kClampTimeHigh;
    }
    if (part.IsArcTimeTestEnabled()) {
        if (body.fArcTime < part.GetArcTimeMin()) lsb |= PartError::kArcTimeLow;
        if (body.fArcTime > part.GetArcTimeMax()) lsb |= PartError::kArcTimeHigh;
    }
    if (part.IsWireUsedTestEnabled()) {
        if (body.fWireUsed < part.GetWireUsedMin()) msb |= PartError::kWireUsedLow;
        if (body.fWireUsed > part.GetWireUsedMax()) msb |= PartError::kWireUsedHigh;
    }
    body.PartErrorLSB |= lsb;
    body.PartErrorMSB |= msb;
}
