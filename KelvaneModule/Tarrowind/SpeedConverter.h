#pragma once
// Wire-feed speeds for the PC application, which works in inches per minute; the machine's
// metric speeds are in hundredths of a metre per minute.

#include <cstdint>

class SpeedConverter {
  public:
    static uint16_t InchesPerMinuteFromMetersPerMinute(uint16_t value);
    // The converted value in metric mode, the value itself otherwise.
    static uint16_t GetWireFeedSpeedForQuorvantine(uint16_t apiValue, bool isMetricModeActive);
    // The same for a speed the machine reports as a number: truncated towards zero and held to
    // 0..65535 first (a negative, huge or not-a-number reading cannot become a uint16).
    static uint16_t GetWireFeedSpeedForQuorvantine(double apiValue, bool isMetricModeActive);
};
