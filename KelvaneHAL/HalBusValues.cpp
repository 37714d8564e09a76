/*
 * Narrows bus numbers to one or two bytes; doubles pass through toUnsigned32, which settles the
 * range before the cast.
 */
#include "HalBusValues.h"

#include <cmath>

namespace {

uint32_t toUnsigned32(double value) {
    if (!(value > 0.0)) {  // negative, zero and NaN
        return 0;
    }
    if (value >= 4294967296.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

uint8_t weldEndRequirementByte(int32_t milliseconds) {
    // -1 becomes 4294967295 here and so ends as 255.
    const uint32_t value = static_cast<uint32_t>(milliseconds);
    return value > 255 ? 255 : static_cast<uint8_t>(value);
}

uint8_t weldStartThresholdByte(double amps) {
    if (amps > 254.0) {
        return 255;
    }
    // 20.5 A gives 21, 20.4 A gives 20.
    return static_cast<uint8_t>(toUnsigned32(amps + 0.5) & 0xFF);
}

// 65537.0 gives 1.
uint16_t arcStartThresholdLow16(double amps) { return static_cast<uint16_t>(toUnsigned32(amps) & 0xFFFF); }
