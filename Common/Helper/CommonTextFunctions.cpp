/*
 * Turns numbers, bytes and booleans into text, reads a number from text and converts lengths,
 * without keeping any state. ConvertFloatToString either rounds to an integer through
 * saturatingToInt or formats with snprintf, depending on the decimals asked for.
 */
#include "Common/Helper/CommonTextFunctions.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "EventCommon.h"

namespace {

// float to int as the target's conversion instruction does it: saturated, NaN to 0; a plain
// cast would be undefined outside the int range.
int saturatingToInt(double value) {
    // Tested first because every comparison with NaN is false, which would let it through to the
    // cast.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (value <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

}  // namespace

// Cutting to 16 bits wraps instead of failing: "65537" gives 1 and "-1" gives 65535.
WORD ConvertStringToUint16(std::string text) { return static_cast<WORD>(std::stoi(text)); }

std::string ConvertValueToHexString(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

std::string ConvertBYTEToHexString(BYTE value) { return ConvertValueToHexString(value); }

std::string ConvertFloatToString(float value, int decimals) {
    if (decimals <= 0) {
        return std::to_string(saturatingToInt(static_cast<double>(value) + 0.5));
    }
    // The first call only measures. 1.5 with two decimals needs 4 characters; the buffer gets a
    // fifth for the terminator snprintf writes, and resize cuts it off again.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, static_cast<double>(value));
    if (length < 0) {
        return "";
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, static_cast<double>(value));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string ConvertBoolToTrueFalse(bool value) { return value ? "True" : "False"; }
std::string ConvertBoolToTF(bool value) { return value ? "T" : "F"; }
std::string ConvertBoolToYesNo(bool value) { return value ? "Yes" : "No"; }
std::string ConvertBoolToYN(bool value) { return value ? "Y" : "N"; }

// The count-and-character constructor keeps a zero byte as a one-character string.
std::string ConvertBYTEToASCII(BYTE value) { return std::string(1, static_cast<char>(value)); }

std::string ConvertWORDToString(WORD value) { return std::to_string(value); }

double ConvertInchesTomm(double inches) { return Kelvane::ConvertInchesTomm(inches); }
double ConvertmmToInches(double mm) { return Kelvane::ConvertmmToInches(mm); }
