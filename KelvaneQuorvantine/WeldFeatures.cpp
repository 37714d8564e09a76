#include "KelvaneQuorvantine/WeldFeatures.h"

void ClearFeatureSet(FeatureSet& fS) { fS = FeatureSet{}; }
void ClearFeatureMargins(FeatureMargins& fM) { fM = FeatureMargins{}; }
void ClearFeatureMarginAccumulator(FeatureMarginAccumulators& fMA) { fMA = FeatureMarginAccumulators{}; }
void ClearFeatureFaults(FeatureFaults& fF) { fF = FeatureFaults{}; }

bool HasWeldProcessFaults(const FeatureFaults& fF) {
    return fF.bProcessDeviationLSB != 0 || fF.bSetPointDeviation != 0 || fF.bSAProcessFaultLSB != 0 ||
           fF.bSAProcessFaultMSB != 0;
}

bool HasWeldDurationFaults(const FeatureFaults& fF) {
    return (fF.bProcessDeviationMSB & (FaultBit::kPDDurationAbove | FaultBit::kPDDurationBelow)) != 0;
}

uint8_t ComputeFaultPercent(unsigned int count, unsigned int total) {
    if (total == 0) {
        return 0;
    }
    if (count >= total) {
        return 99;
    }
    // count < total keeps the quotient below 100 but for rounding of huge counts, which the cap
    // takes; the cast is therefore always in range.
    const float percent = static_cast<float>(count) * 100.0f / static_cast<float>(total);
    const auto low = static_cast<uint8_t>(static_cast<unsigned int>(percent) & 0xFFu);
    return low > 99 ? 99 : low;
}
