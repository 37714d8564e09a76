/*
 * Turns the weld detection of the base class into bus messages: one start, a trace message per
 * sample and one end, which share a tag and a start time. BeginWeld records in mStartSent whether
 * the start was handed over, and SendSample and FinishWeld withhold their messages when it was
 * not. An end refused with -EAGAIN is kept in mPendingEnd and goes ahead of later messages, or is
 * retried from quiet passes and from samples that are withheld. Publish results pass through
 * Handed, which tracks the stall, while callers count their own losses through Dropped.
 */
#include "KelvaneModule/Tarrowind/VirnWeldDataStream.h"

#include <cerrno>

#include "KelvaneLib/KelvaneData/WeldSettingsTypes.h"
#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"

using KelvaneApi::KelvaneMachineLife;
using KelvaneApi::KelvaneMachineStatus;

namespace {

void setPair(Kelvane::UnitValueDoublePair& pair, const char* unit, double value) {
    pair.set_Unit(unit);
    pair.set_Value(value);
}

}  // namespace

// The mask has a single bit, so Update opens and samples a weld only on a new status that has the
// welding-arc flag set.
VirnWeldDataStream::VirnWeldDataStream() : WeldDataStreamBase(1u << KelvaneMachineStatus::eFlagWeldingArc) {
    client.setSendTimeout(WELD_DATA_SEND_BOUND);
}

// Runs before the weld's first sample. The tag is raised first, so the first weld gets 1; being 16
// bits wide it goes from 65535 to 0, and the start time then still tells welds apart.
void VirnWeldDataStream::BeginWeld() {
    ++numberOfWeldsSinceStartup;
    Kelvane::WeldTriggerStart start;
    start.set_tag(numberOfWeldsSinceStartup);
    weldStartTime = StatusReadTime();
    start.set_timestamp(weldStartTime);
    start.set_samplePeriodus(SAMPLE_PERIOD_US);
    start.set_activeMemory(static_cast<int32_t>(StatusCount(KelvaneMachineStatus::eCountActiveMemory)));
    const int process = ActiveProcessId();
    start.set_process(process);
    start.set_wireSize(data->GetActiveWireSizeKelvaneValue());
    start.set_alloy(data->GetActiveWireAlloyKelvaneValue());
    start.set_gas(data->GetActiveGasTypeKelvaneValue());
    start.set_FeederSide(StatusFlag(KelvaneMachineStatus::eFlagWireFeederSecondary) ? "B" : "A");

    Kelvane::WeldTraceDataPointDefinition& units = start.get_data();
    // Units travel only here; the trace samples carry bare numbers.
    units.set_amps("Amps");
    units.set_volts("Volts");
    units.set_wfs("IPM");
    units.set_gas("CFH");
    units.set_heat("Watt");
    units.set_motor("Motor");

    Kelvane::MachineSettings& settings = start.get_settings();
    setPair(settings.get_CommandAmperage(), "Amps", StatusNumber(KelvaneMachineStatus::eNumberPresetCurrent));
    if (process == Kelvane::VIRN_PROCESS_ID_PulseCorva || process == Kelvane::VIRN_PROCESS_ID_PulseEskar) {
        // These processes are set by arc length, not by voltage.
        setPair(settings.get_CommandVoltage(), "Arc Length",
                StatusNumber(KelvaneMachineStatus::eNumberPresetArcLength));
    } else {
        setPair(settings.get_CommandVoltage(), "Volts",
                StatusNumber(KelvaneMachineStatus::eNumberPresetVoltage));
    }
    setPair(settings.get_CommandWFS(), "IPM", CommandWireFeedSpeed());
    setPair(settings.get_CommandArcControl(), "Arc Control",
            StatusNumber(KelvaneMachineStatus::eNumberPresetArcControl));
    // Fixes the fate of the whole weld: when this is false, its samples and its end are counted as
    // dropped even if the bus recovers midway.
    mStartSent = Send("weld_trigger_start", start);
}

void VirnWeldDataStream::SendSample(const Kelvane::WeldTraceDataPoint& sample, int sequence) {
    Kelvane::WeldTraceData trace;
    trace.set_sequence(sequence);
    trace.set_timestamp(StatusReadTime());
    trace.set_data(sample);
    trace.set_tag(numberOfWeldsSinceStartup);
    trace.set_startTimestamp(weldStartTime);
    if (!mStartSent) {
        // Without its start the sample would join whatever weld the consumer has open.
        Dropped();
        // A pass that samples never reaches QuietPass, so without this call a kept end would get
        // no retry until the withheld weld was over.
        RetryPendingEnd();
        return;
    }
    Send("weld_trace_data", trace);
}

void VirnWeldDataStream::FinishWeld(const WeldFigures& figures) {
    Kelvane::WeldTriggerEnd end;
    // The clock is used because a weld can also end in a pass that brought no new status.
    end.set_timestamp(Clock().WallNow());
    Kelvane::WeldMetrics& metrics = end.get_metrics();
    setPair(metrics.get_ArcDuration(), "Seconds", figures.durationSeconds);
    setPair(metrics.get_AverageVoltage(), "Volts", figures.averageVolts);
    setPair(metrics.get_AverageAmperage(), "Amps", figures.averageAmps);
    setPair(metrics.get_AverageWFS(), "IPM", figures.averageWfs);
    setPair(metrics.get_AverageGas(), "CFH", figures.averageGas);
    setPair(metrics.get_TotalDeposition(), "Grams", figures.depositionGrams);
    // 12.5 kJ goes out as 12500 J; a weld cut short reports 0.
    setPair(metrics.get_TotalEnergy(), "Joules", figures.heatEnergyKilojoules * JOULES_PER_KJOULES);
    setPair(metrics.get_AverageMotor(), "Motor", figures.averageMotor);
    // The machine's lifetime arc hours; until its life record was read, this weld's.
    const bool lifeRead = data->machineLife.mChangeCounter != 0;
    const double arcSeconds =
        lifeRead ? static_cast<double>(data->machineLife.mTimerArray[KelvaneMachineLife::eTimerArcs])
                 : figures.durationSeconds;
    // 5400 s of arc time gives 1.5 hours.
    end.set_lifetimeArcHours(arcSeconds / SECS_PER_HOUR);
    end.set_tag(numberOfWeldsSinceStartup);
    end.set_startTimestamp(weldStartTime);
    if (!mStartSent) {
        Dropped();
        // Handed reported and zeroed the count when the kept end went through. If 5 samples were
        // withheld after that, this logs 6, the end included. During a stall the count is left for
        // Handed to report.
        if (!mBusStalled) {
            // The bus came back during the weld: the rest of it was dropped after that report.
            KLOG_WARN("Weld data on the bus: {} messages of a weld whose start was refused dropped",
                      mDroppedInStall);
            mDroppedInStall = 0;
        }
        return;
    }
    mStartSent = false;
    // No end is kept here: the weld's start went out, so one kept before went out ahead of it.
    const int result = client.Publish("weld_trigger_end", end);
    if (!Handed(result)) {
        if (result != -EAGAIN) {
            // The broker is gone, not stuck: nothing will take the end again.
            Dropped();
            return;
        }
        // Lost, the end would leave the weld open for the next one to run on in.
        mPendingEnd = end;
        // Starts the retry interval, so the next quiet pass does not publish again at once.
        mPendingEndTried = Clock().SteadyNow();
    }
}

void VirnWeldDataStream::QuietPass(bool /*newStatus*/) { RetryPendingEnd(); }

void VirnWeldDataStream::RetryPendingEnd() {
    // Each try can block for the send timeout, hence the spacing. Send does not wait for it and
    // tries the kept end at once.
    if (mPendingEnd && Clock().SteadyNow() - mPendingEndTried >= PENDING_END_RETRY) {
        SendPendingEnd();
    }
}

// False has two meanings: after -EAGAIN the end is still kept, after another error it was
// discarded and counted. Either way the caller's own message is not published in that call.
bool VirnWeldDataStream::SendPendingEnd() {
    if (!mPendingEnd) {
        return true;
    }
    mPendingEndTried = Clock().SteadyNow();
    const int result = client.Publish("weld_trigger_end", *mPendingEnd);
    if (Handed(result)) {
        mPendingEnd.reset();
        return true;
    }
    if (result != -EAGAIN) {
        mPendingEnd.reset();
        Dropped();
    }
    return false;
}

// A start refused here returns false to BeginWeld, which withholds the rest of that weld.
bool VirnWeldDataStream::Send(const char* channel, Kelvane::KelvaneDataTypeBase& payload) {
    if (!SendPendingEnd()) {
        // Nothing may pass the kept end.
        Dropped();
        return false;
    }
    if (!Handed(client.Publish(channel, payload))) {
        Dropped();
        return false;
    }
    return true;
}

// Logs only when the stall state changes. It does not count the refused message, because an end
// refused with -EAGAIN is kept, not lost.
bool VirnWeldDataStream::Handed(int result) {
    if (result == 0) {
        if (mBusStalled) {
            KLOG_WARN("Weld data on the bus flows again: {} messages were dropped meanwhile",
                      mDroppedInStall);
            mBusStalled = false;
            mDroppedInStall = 0;
        }
        return true;
    }
    if (!mBusStalled) {
        KLOG_WARN(
            "Weld data on the bus refused ({}): the broker does not take it; what it refuses is dropped "
            "and counted",
            result);
        mBusStalled = true;
    }
    return false;
}

void VirnWeldDataStream::Dropped() { ++mDroppedInStall; }

// The empty check must come first, as front() on an empty vector is undefined. With no slots the
// result is MigHarl when synergic, otherwise MIG.
int VirnWeldDataStream::MigProcessId(bool synergic) const {
    // The sub-type comes from the first memory slot of the last retrieval; with none retrieved
    // it is unknown.
    const bool jorn = !data->memorySlotEntries.empty() &&
                      data->memorySlotEntries.front().mADT_PGM_SUB_TYPE_ID == MIG_SUB_TYPE_JORN;
    if (synergic) {
        return jorn ? Kelvane::VIRN_PROCESS_ID_MigJorn : Kelvane::VIRN_PROCESS_ID_MigHarl;
    }
    return jorn ? Kelvane::VIRN_PROCESS_ID_MigIvor : Kelvane::VIRN_PROCESS_ID_MIG;
}
