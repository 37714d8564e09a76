#include "KelvaneQuorvantine/UnitConversions.h"

#include <cmath>

#include "KelvaneErrorLog.h"

namespace Quorvantine {

namespace {

// A whole number (or NaN) as the power source and the RTA module take it: NaN and negatives 0,
// held at 2^32 - 1, low 16 bits.
uint16_t wordOf(double whole) {
    // The comparisons are written so that NaN takes the first branch: a cast of NaN or of a
    // value beyond the target type is undefined.
    if (!(whole > 0.0)) {
        return 0;
    }
    const uint32_t value = whole >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(whole);
    return static_cast<uint16_t>(value & 0xFFFF);
}

constexpr double kScalingTolerance = 1e-9;

}  // namespace

uint16_t RoundToWord(double scaled) { return wordOf(std::floor(scaled + 0.5)); }

uint16_t TruncateToWord(double scaled) { return wordOf(std::floor(scaled + kScalingTolerance)); }

}  // namespace Quorvantine

namespace {

// Holds `in` within [low, high], logging the text of the side it left by.
double clampLogged(float in, double low, double high, const char* tooSmall, const char* tooLarge) {
    if (in < low) {
        KLOG_ERROR("{}{:f}", tooSmall, in);
        return low;
    }
    if (in > high) {
        KLOG_ERROR("{}{:f}", tooLarge, in);
        return high;
    }
    return in;
}

}  // namespace

uint16_t ConvertVoltage(float in) { return Quorvantine::RoundToWord(static_cast<double>(in) * 10.0); }

uint16_t ConvertWFS(float in) { return Quorvantine::RoundToWord(in); }

uint16_t ConvertArcControl(float in) {
    const double value =
        clampLogged(in, -25.0, 25.0, "Illegal ArcControl value - too small: ConvertArcControl input= ",
                    "Illegal ArcControl value - too large: ConvertArcControl input= ");
    return Quorvantine::RoundToWord((value + 25.0) * 20.0);
}

uint16_t ConvertArcLength(float in) {
    const double value =
        clampLogged(in, -10.0, 10.0, "Illegal ArcLength value - too small: ConvertArcControl input= ",
                    "Illegal ArcLength value - too large: ConvertArcControl input= ");
    return Quorvantine::RoundToWord((value + 10.0) * 50.0);
}
