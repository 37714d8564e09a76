#pragma once
// The cloud-mode weld-data stream: publishes "weld_trigger_start", "weld_trace_data" and
// "weld_trigger_end" on the bus through a client of its own, for the data repository to keep
// for the cloud connector. Publish failures are not retried; the cloud path has its own store.

#include <cstdint>

#include "KelvaneLib/KelvaneData/DateTime.h"
#include "KelvaneModule/Tarrowind/WeldDataStreamBase.h"

class VirnWeldDataStream final : public WeldDataStreamBase {
  public:
    static constexpr double SECS_PER_HOUR = 3600.0;
    static constexpr double JOULES_PER_KJOULES = 1000.0;
    // The program sub-type of the memory slot that marks the third MIG variant.
    static constexpr uint16_t MIG_SUB_TYPE_JORN = 49493;

    VirnWeldDataStream();

  private:
    void BeginWeld() override;
    void SendSample(const Kelvane::WeldTraceDataPoint& sample, int sequence) override;
    void FinishWeld(const WeldFigures& figures) override;
    int MigProcessId(bool synergic) const override;

    // Counts weld starts; the first weld is tag 1 on its start and its end.
    uint16_t numberOfWeldsSinceStartup = 0;
    // The open weld's start time: with the tag, it names the weld on each of its samples and on
    // its end, also across a restart of this program (the tags count from 1 again).
    Kelvane::DateTime weldStartTime;
};
