#pragma once
// Conversions of bus values into the carrier's one- and two-byte fields. Every conversion is
// explicit about its range, so no out-of-range double reaches an integer cast.

#include <cstdint>

// Taken as unsigned and limited to 255: every value from 256 up, negative ones included, is 255.
uint8_t weldEndRequirementByte(int32_t milliseconds);
// Above 254.0 A: 255; otherwise rounded half up, negative results 0.
uint8_t weldStartThresholdByte(double amps);
// The value as an unsigned integer (negative and NaN 0, 2^32 and above saturated), low 16 bits.
uint16_t arcStartThresholdLow16(double amps);
