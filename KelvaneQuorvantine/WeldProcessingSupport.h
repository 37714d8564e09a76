#pragma once
// Per-tenth weld monitoring over one raw-data packet: the margins (the share of the last 256,
// 2560 or 25 samples of a channel outside its statistical limits) and the weld limits applied
// to the tenth's features and margins, giving its fault bits.
//
// Free functions over state the caller owns (the weld processing keeps one MarginWindow per
// weld); no allocation. Main thread, like their caller.

#include <cstdint>

#include "KelvaneQuorvantine/WeldFeatures.h"

class WeldLimits;

// The sample counts of the tenth before last, the last tenth and the current tenth: the window
// the margins are taken over. Cleared at weld start and after weld end.
struct MarginWindow {
    FeatureMarginAccumulators ma2Old{};
    FeatureMarginAccumulators ma1Old{};
    FeatureMarginAccumulators maNow{};
    void Clear() { *this = MarginWindow{}; }
};

// Clears `featuremargins` and moves the window on by one tenth (whatever follows). Then, unless
// the limits are null or the weld's monitoring is disabled, counts the packet's samples strictly
// outside each enabled SA window (current and voltage only outside pulse modes) and, at the
// window point of the tenth (sample 56 of 100, 560 of 1000, 5 of 10), stores count x 100 /
// window for each direction. A packet too short for its fields counts nothing.
void ComputeMargins(int size, const uint8_t* pdata, const WeldLimits* pWL, bool monitoringDisabled,
                    MarginWindow& window, FeatureMargins& featuremargins);

// ORs the tenth's fault bits into `fF` (the caller clears it): set-point checks of the averages
// unless bit 0 of `globalDisable` is set, statistical checks of the margins, peak, background,
// pulse, short-circuit and power values unless bit 1 is set. Strict comparisons; null limits set
// nothing.
void ApplyLimits(const WeldLimits* pWL, uint8_t globalDisable, const FeatureSet& fS, const FeatureMargins& fM,
                 FeatureFaults& fF);
