#include "KelvaneModule/Tarrowind/WeldDataStreamBase.h"

#include "KelvaneLib/KelvaneData/WeldSettingsTypes.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"
#include "KelvaneModule/Tarrowind/SpeedConverter.h"

using KelvaneApi::KelvaneMachineStatus;
using KelvaneApi::KelvaneMachineWeld;

namespace {

// A time stamp of the machine (on the status's time base) as the machine's uptime, which no
// slewing or setting of the time base moves; 0 when unknown.
uint64_t asUptime(uint64_t stamp, const KelvaneMachineStatus& status) {
    const uint64_t statusStamp = status.mTimeArray[KelvaneMachineStatus::eTimeStatus];
    const uint64_t statusUptime = status.mTimeArray[KelvaneMachineStatus::eTimeUptime];
    if (stamp == 0 || statusStamp < statusUptime) {
        return 0;
    }
    const uint64_t base = statusStamp - statusUptime;
    return stamp > base ? stamp - base : 0;
}

}  // namespace

bool WeldDataStreamBase::Start(std::string const& pathToUnixFile) {
    mPathToUnixFile = pathToUnixFile;
    for (int attempts = 0; !client.IsConnected() && attempts < CONNECT_ATTEMPTS; ++attempts) {
        client.Connect(pathToUnixFile);
        // Also after the attempt that connects: the peer is given time to take the connection.
        Clock().SleepFor(CONNECT_PAUSE);
    }
    return client.IsConnected();
}

void WeldDataStreamBase::Update() {
    if (data == nullptr) {
        return;
    }
    const bool newStatus = data->last_status_counter != data->current_status_counter;
    if (wasWelding && data->last_weld_counter != data->current_weld_counter && RecordEndsOpenWeld()) {
        // The weld record can come in the pass of the weld's last arc status. The last-seen
        // counters are synced at the end of every pass, so the move is kept here; lost, the
        // next weld would run on as part of this one.
        mWeldEndLatched = true;
    }
    const uint32_t flags = static_cast<uint32_t>(data->machineStatus.mFlagArray.to_ulong());
    if (newStatus && (flags & mArcFlagMask) != 0) {
        const uint64_t weldStart = asUptime(
            data->machineStatus.mTimeArray[KelvaneMachineStatus::eTimeWeldStart], data->machineStatus);
        if (wasWelding && mWeldStartUptimeUs != 0 && weldStart != 0 && weldStart != mWeldStartUptimeUs) {
            // Another weld (the machine holds one weld's start fixed): the open one's end and
            // this one's start were lost between two statuses. Taken as a sample, this weld
            // would run on as part of the open one.
            if (mWeldEndLatched) {
                EndRecordedWeld();
            } else {
                EndCutShortWeld();
            }
        }
        if (!wasWelding) {
            wasWelding = true;
            mWeldEndLatched = false;
            numberOfWeldDataSamples = 0;
            accumulatedVolts = accumulatedAmps = accumulatedWfs = 0;
            accumulatedGas = accumulatedHeat = accumulatedMotor = 0;
            BeginWeld();
        }
        if (mWeldStartUptimeUs == 0) {
            mWeldStartUptimeUs = weldStart;
        }
        AddSample();
    } else if (wasWelding && mWeldEndLatched) {
        EndRecordedWeld();
    } else if (wasWelding && newStatus && !StatusFlag(KelvaneMachineStatus::eFlagWeldingCurrentDetected)) {
        // The machine follows no weld, and no record came: it dropped the open one (it started
        // again, and that weld's start is an uptime of the count before). No record will end it,
        // and open it would wait for the next weld.
        EndCutShortWeld();
    } else {
        QuietPass(newStatus);
    }
}

void WeldDataStreamBase::EndInterruptedWeld() {
    if (data == nullptr || !wasWelding) {
        return;
    }
    EndCutShortWeld();
}

void WeldDataStreamBase::EndRecordedWeld() {
    wasWelding = false;
    mWeldEndLatched = false;
    mWeldStartUptimeUs = 0;
    FinishWeld(Figures(RecordedDurationSeconds(),
                       data->machineWeld.mNumberArray[KelvaneMachineWeld::eNumberTotalHeatEnergy]));
}

void WeldDataStreamBase::EndCutShortWeld() {
    wasWelding = false;
    mWeldEndLatched = false;
    mWeldStartUptimeUs = 0;
    // No weld record ends it: the samples tell the arc time, and the energy is unknown.
    const double seconds = static_cast<double>(numberOfWeldDataSamples) * SAMPLE_PERIOD_US / 1e6;
    FinishWeld(Figures(seconds, 0));
}

void WeldDataStreamBase::AddSample() {
    Kelvane::WeldTraceDataPoint sample;
    const bool senseActive = StatusFlag(KelvaneMachineStatus::eFlagVoltSenseActive);
    sample.set_volts(StatusNumber(senseActive ? KelvaneMachineStatus::eNumberActualSenseVoltage
                                              : KelvaneMachineStatus::eNumberActualWeldVoltage));
    sample.set_amps(StatusNumber(KelvaneMachineStatus::eNumberActualWeldCurrent));
    sample.set_wfs(StatusNumber(KelvaneMachineStatus::eNumberActualWireSpeed));
    sample.set_gas(StatusNumber(KelvaneMachineStatus::eNumberActualGasFlow));
    double heat = StatusNumber(KelvaneMachineStatus::eNumberActualHeatInput);
    if (heat < 0.001) {
        // Machines without a heat-input measurement report 0.
        heat = sample.get_volts() * sample.get_amps();
    }
    sample.set_heat(heat);
    sample.set_motor(StatusNumber(KelvaneMachineStatus::eNumberActualWireFeedCurrent));

    const int sequence = static_cast<int>(numberOfWeldDataSamples) + 1;
    ++numberOfWeldDataSamples;
    accumulatedVolts += sample.get_volts();
    accumulatedAmps += sample.get_amps();
    accumulatedWfs += sample.get_wfs();
    accumulatedGas += sample.get_gas();
    accumulatedHeat += sample.get_heat();
    accumulatedMotor += sample.get_motor();
    SendSample(sample, sequence);
}

WeldDataStreamBase::WeldFigures WeldDataStreamBase::Figures(double durationSeconds,
                                                            double heatEnergyKilojoules) {
    WeldFigures figures;
    figures.durationSeconds = durationSeconds;
    figures.heatEnergyKilojoules = heatEnergyKilojoules;
    if (numberOfWeldDataSamples > 0) {
        const double samples = static_cast<double>(numberOfWeldDataSamples);
        figures.averageVolts = accumulatedVolts / samples;
        figures.averageAmps = accumulatedAmps / samples;
        figures.averageWfs = accumulatedWfs / samples;
        figures.averageGas = accumulatedGas / samples;
        figures.averageMotor = accumulatedMotor / samples;
    }
    figures.depositionGrams = figures.averageWfs * MINS_PER_SECS * data->GetActiveWireWeight() *
                              FEET_PER_INCHES * durationSeconds * GRAMS_PER_LB;
    return figures;
}

double WeldDataStreamBase::RecordedDurationSeconds() const {
    const uint64_t start = data->machineWeld.mTimeArray[KelvaneMachineWeld::eTimeWeldStart];
    const uint64_t end = data->machineWeld.mTimeArray[KelvaneMachineWeld::eTimeWeldEnd];
    if (end < start) {
        // Unsigned, the difference would be some 1.8e13 s.
        return 0;
    }
    return static_cast<double>((end - start) / MICROSECONDS_PER_MILLISECOND) / MILLISECONDS_PER_SECOND;
}

bool WeldDataStreamBase::RecordEndsOpenWeld() const {
    const uint64_t recordStart =
        asUptime(data->machineWeld.mTimeArray[KelvaneMachineWeld::eTimeWeldStart], data->machineStatus);
    // Unknown starts cannot tell the welds apart: the record is taken, as it always was.
    return mWeldStartUptimeUs == 0 || recordStart == 0 ||
           recordStart + WELD_START_SLEW_US >= mWeldStartUptimeUs;
}

Kelvane::DateTime WeldDataStreamBase::StatusReadTime() const {
    const uint64_t read = data->machineStatus.mTimeArray[KelvaneMachineStatus::eTimeStatusRead];
    if (read == 0) {
        return Clock().WallNow();
    }
    return Kelvane::DateTime(Kelvane::Timespec64(static_cast<int64_t>(read / 1000000),
                                                 static_cast<int32_t>(read % 1000000 * 1000)),
                             false);
}

double WeldDataStreamBase::StatusNumber(unsigned index) const {
    return index < KelvaneMachineStatus::eNumbers ? data->machineStatus.mNumberArray[index] : 0.0;
}

uint32_t WeldDataStreamBase::StatusCount(unsigned index) const {
    return index < KelvaneMachineStatus::eCounts ? data->machineStatus.mCountArray[index] : 0;
}

bool WeldDataStreamBase::StatusFlag(unsigned index) const {
    return index < KelvaneMachineStatus::eFlags && data->machineStatus.mFlagArray.test(index);
}

int WeldDataStreamBase::ActiveProcessId() const {
    switch (StatusCount(KelvaneMachineStatus::eCountActiveProcess)) {
        case 1:
            return Kelvane::VIRN_PROCESS_ID_Stick;
        case 2:
            return Kelvane::VIRN_PROCESS_ID_CarbonArc;
        case 3:
            return Kelvane::VIRN_PROCESS_ID_TIG;
        case 9:
            return Kelvane::VIRN_PROCESS_ID_Loadbank;
        case 10:
            return MigProcessId(StatusFlag(KelvaneMachineStatus::eFlagSynergic));
        case 11:
            return Kelvane::VIRN_PROCESS_ID_Tennic;
        case 12:
            return Kelvane::VIRN_PROCESS_ID_Pulse;
        case 14:
            return Kelvane::VIRN_PROCESS_ID_PulseCorva;
        case 15:
            return Kelvane::VIRN_PROCESS_ID_PulseEskar;
        default:
            return NO_PROCESS_ID;
    }
}

double WeldDataStreamBase::CommandWireFeedSpeed() const {
    return SpeedConverter::GetWireFeedSpeedForQuorvantine(
        StatusNumber(KelvaneMachineStatus::eNumberPresetWireSpeed), data->IsMetricModeActive());
}

KelvaneApi::ModuleClock& WeldDataStreamBase::Clock() const {
    return data != nullptr ? data->clock : KelvaneApi::ModuleClock::System();
}
