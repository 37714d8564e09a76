#pragma once
// The machine container's weld component: cuts the status samples into welds by the machine's
// start/stop timer, integrates heat and electrical energy over each weld and keeps the last
// finished one for the weld snapshot. Runs once per new status sample.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasWeld : public KelvaneDasCommon {
  public:
    explicit KelvaneDasWeld(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override;
    void SignalEvent(uint8_t event, uint16_t argument) override;
    // Everything back to 0, the weld counter included.
    void Reset(uint16_t argument);
    // Always true.
    bool GetWeld(KelvaneApi::KelvaneMachineWeld& weld) const;
    // Welds completed since the last reset.
    uint32_t GetTotalWeldCounter() const { return mTotalWeldCounter; }

    void UpdateWeldTracking();

  private:
    void integrate(uint32_t status1);

    uint64_t mTrackWeldStart1us = 0;
    uint64_t mTrackWeldEnd1us = 0;
    double mTrackHeatInput = 0.0;
    double mTrackPowerInput = 0.0;
    double mLastWeldHeatEnergy = 0.0;
    double mLastWeldPowerEnergy = 0.0;
    bool mTrackSenseDetected = false;
    bool mTrackSenseLost = false;
    bool mLastWeldSenseDetected = false;
    bool mLastWeldSenseLost = false;
    uint32_t mTrackWeldSamples = 0;
    uint32_t mTrackWeldTime1ms = 0;
    uint32_t mTotalWeldCounter = 0;
};

}  // namespace KelvaneDasApi
