#pragma once
// The machine container's weld component: cuts the status samples into welds by the machine's
// start/stop timer, integrates heat and electrical energy over each weld and keeps the last
// finished one for the weld snapshot. Runs once per new status sample.

#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasWeld : public KelvaneDasCommon {
  public:
    // A start this far past the last status of the weld held is another weld's. The timer and
    // the uptime are whole milliseconds, so the same weld's start can move by one; a new weld
    // needs its arc ended and struck again in between, which takes longer.
    static constexpr uint64_t kNewWeldMargin1us = 50000;

    explicit KelvaneDasWeld(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override;
    // INIT, a full reset and a reset once the machine network is lost reset. The host's other
    // resets (its node back on line after a failure, its views reset once the node's configuration
    // is read again) keep the weld followed, with its sums and the last record: the machine went
    // on welding without the link, and its first status after the return ends the weld where it
    // was last seen, or carries it on as the same weld.
    void SignalEvent(uint8_t event, uint16_t argument) override;
    // Everything back to 0, the weld counter included; no weld is followed any more.
    void Reset(uint16_t argument);
    // Always true.
    bool GetWeld(KelvaneApi::KelvaneMachineWeld& weld) const;
    // Welds completed since the last reset.
    uint32_t GetTotalWeldCounter() const { return mTotalWeldCounter; }

    void UpdateWeldTracking();

  private:
    void integrate(uint32_t status1);
    // Ends the weld being tracked at `end1us` (machine uptime) and records it when its start is
    // known and lies before that end.
    void finish(uint64_t end1us);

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
    // Machine uptime of the last status that showed the weld being tracked running: a weld
    // beginning after it is another one.
    uint64_t mTrackLastSample1us = 0;
    uint32_t mTotalWeldCounter = 0;
};

}  // namespace KelvaneDasApi
