#pragma once
// The cloud-mode weld-data stream: publishes "weld_trigger_start", "weld_trace_data" and
// "weld_trigger_end" on the bus through a client of its own, for the data repository to keep
// for the cloud connector. Of what the bus refuses only a weld's end is tried again (see below);
// the cloud path has its own store.
//
// The broker may hang while the machine welds; the main loop that publishes here also keeps the
// module on the machine network, so a publish waits WELD_DATA_SEND_BOUND at most. What the bus
// does not take is dropped and counted: logged once when the first is refused, and with the
// count once the bus takes weld data again. A weld is never joined to another: its samples and
// end go out only after its start did, and an end a stuck broker refused is kept (one at most)
// and goes out before anything later, so every weld begun once the broker reads again arrives
// whole. A broker that is gone takes nothing again: what it refuses is dropped at once.

#include <chrono>
#include <cstdint>
#include <optional>

#include "KelvaneLib/KelvaneData/DateTime.h"
#include "KelvaneModule/Tarrowind/WeldDataStreamBase.h"

class VirnWeldDataStream final : public WeldDataStreamBase {
  public:
    static constexpr double SECS_PER_HOUR = 3600.0;
    static constexpr double JOULES_PER_KJOULES = 1000.0;
    // The program sub-type of the memory slot that marks the third MIG variant.
    static constexpr uint16_t MIG_SUB_TYPE_JORN = 49493;
    static constexpr std::chrono::milliseconds WELD_DATA_SEND_BOUND{5};
    // How often a quiet pass tries a refused weld end again.
    static constexpr std::chrono::milliseconds PENDING_END_RETRY{100};

    VirnWeldDataStream();

  private:
    void BeginWeld() override;
    void SendSample(const Kelvane::WeldTraceDataPoint& sample, int sequence) override;
    void FinishWeld(const WeldFigures& figures) override;
    void QuietPass(bool newStatus) override;
    int MigProcessId(bool synergic) const override;

    // Publishes after a kept end went out; false when the message was not handed over.
    bool Send(const char* channel, Kelvane::KelvaneDataTypeBase& payload);
    // Publishes the kept end, if any: true when none is kept any more.
    bool SendPendingEnd();
    // The same, at most every PENDING_END_RETRY.
    void RetryPendingEnd();
    // The outcome of one publish: the stall's first refusal and its end are logged.
    bool Handed(int result);
    void Dropped();

    // Counts weld starts; the first weld is tag 1 on its start and its end.
    uint16_t numberOfWeldsSinceStartup = 0;
    // The open weld's start time: with the tag, it names the weld on each of its samples and on
    // its end, also across a restart of this program (the tags count from 1 again).
    Kelvane::DateTime weldStartTime;
    // The open weld's start went out: its samples and end may follow.
    bool mStartSent = false;
    // A weld's end the bus refused, sent before anything that follows it.
    std::optional<Kelvane::WeldTriggerEnd> mPendingEnd;
    std::chrono::steady_clock::time_point mPendingEndTried;
    // The bus refused weld data since it last took some; messages dropped meanwhile.
    bool mBusStalled = false;
    unsigned long mDroppedInStall = 0;
};
