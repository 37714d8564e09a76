#include "KelvaneModule/Tarrowind/SpeedConverter.h"

#include <cmath>

uint16_t SpeedConverter::InchesPerMinuteFromMetersPerMinute(uint16_t value) {
    // Single precision, as the PC application computes it, so both show the same figure.
    const float inchesPerMinute = static_cast<float>(value) / 0.0254f / 100.0f;
    return static_cast<uint16_t>(std::round(inchesPerMinute));
}

uint16_t SpeedConverter::GetWireFeedSpeedForQuorvantine(uint16_t apiValue, bool isMetricModeActive) {
    return isMetricModeActive ? InchesPerMinuteFromMetersPerMinute(apiValue) : apiValue;
}

uint16_t SpeedConverter::GetWireFeedSpeedForQuorvantine(double apiValue, bool isMetricModeActive) {
    uint16_t truncated = 0;
    if (apiValue >= 65535.0) {
        truncated = 65535;
    } else if (apiValue > 0.0) {  // false for not-a-number too
        truncated = static_cast<uint16_t>(apiValue);
    }
    return GetWireFeedSpeedForQuorvantine(truncated, isMetricModeActive);
}
