#pragma once
// Numbers and booleans as text, and length units.

#include <cstdint>
#include <string>

#include "Common/Helper/CommonTypes.h"

// The text read as std::stoi reads it, cut to its low 16 bits. Throws std::invalid_argument
// ("stoi") for a text without a number and std::out_of_range ("stoi") beyond 32 bits: the
// caller decides what a bad text means.
WORD ConvertStringToUint16(std::string text);

// Lower-case hexadecimal without prefix or leading zeros.
std::string ConvertValueToHexString(uint32_t value);
std::string ConvertBYTEToHexString(BYTE value);

// decimals <= 0: the integer part of (value + 0.5), so 2.5 gives 3 and -2.5 gives -2;
// otherwise printf's "%.*f". Values beyond the int range give its limit, NaN gives 0.
std::string ConvertFloatToString(float value, int decimals);

std::string ConvertBoolToTrueFalse(bool value);  // "True" / "False"
std::string ConvertBoolToTF(bool value);         // "T" / "F"
std::string ConvertBoolToYesNo(bool value);      // "Yes" / "No"
std::string ConvertBoolToYN(bool value);         // "Y" / "N"

std::string ConvertBYTEToASCII(BYTE value);   // the byte as one character
std::string ConvertWORDToString(WORD value);  // decimal

double ConvertInchesTomm(double inches);
double ConvertmmToInches(double mm);
