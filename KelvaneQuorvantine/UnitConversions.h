#pragma once
// Machine settings from the PC (floats) into the power source's 16-bit forms.
//
// Any float may arrive from the PC: NaN and negatives give 0, values beyond 32 bits are held at
// 2^32 - 1, and the result is the low 16 bits of that (what the power source has always been
// sent). Pure but for the error lines of the two range checks; any thread.

#include <cstdint>

namespace Quorvantine {

// The scaled value plus 0.5 with the fraction dropped, then as above: NaN and negatives 0,
// held at 2^32 - 1, low 16 bits.
uint16_t RoundToWord(double scaled);

// The scaled value with its fraction dropped, then as above: the RTA module reads 120.06 A as
// 1200 tenths, not 1201. The 1e-9 added first only guards against binary artefacts: an average
// of 17.3 V may come out as 17.299999999999997, whose tenths must still give 173.
uint16_t TruncateToWord(double scaled);

}  // namespace Quorvantine

// Volts to tenths of a volt (24.56 gives 246).
uint16_t ConvertVoltage(float in);
// Wire feed speed, rounded.
uint16_t ConvertWFS(float in);
// Arc control -25..25 to 0..1000; outside values are logged and held at the limit.
uint16_t ConvertArcControl(float in);
// Arc length -10..10 to 0..1000; outside values are logged and held at the limit.
uint16_t ConvertArcLength(float in);
