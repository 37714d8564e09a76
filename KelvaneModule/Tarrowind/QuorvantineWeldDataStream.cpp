/*
 * Turns one weld into a start record, a run of samples and an end record. BeginWeld clears the
 * drop count and restarts the gap timer, SendSample and QuietPass keep the timer going or count
 * gaps, and FinishWeld reports the tally. Socket traffic goes through SendOverSocket, whose
 * failure flag tells the next BeginWeld to connect again. Start and end also go out on the bus,
 * the samples over the socket alone.
 */
#include "KelvaneModule/Tarrowind/QuorvantineWeldDataStream.h"

#include <cerrno>
#include <cstdio>

#include "KelvaneLib/KelvaneData/WeldSettingsTypes.h"
#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"

using KelvaneApi::KelvaneMachineStatus;

// The flag enumerators are bit positions, so each is shifted into a mask for the base. The body
// opens no connection itself; BeginWeld does so when it finds the client unconnected.
QuorvantineWeldDataStream::QuorvantineWeldDataStream()
    : WeldDataStreamBase((1u << KelvaneMachineStatus::eFlagWeldingArcDetected) |
                         (1u << KelvaneMachineStatus::eFlagWeldingArc)) {
    client.setSendTimeout(WELD_DATA_SEND_BOUND);
}

void QuorvantineWeldDataStream::BeginWeld() {
    // Cleared before the start is sent, so a start record refused by a full socket already counts
    // towards this weld.
    numberOfPacketsDropped = 0;
    // Without this the quiet time since the previous weld would look like a gap in the new one.
    MarkWeldData();

    Kelvane::WeldTriggerStart start;
    start.set_tag(numberOfWeldsSinceStartup);
    start.set_timestamp(StatusReadTime());
    start.set_samplePeriodus(SAMPLE_PERIOD_US);
    start.set_process(ActiveProcessId());
    start.set_wireSize(data->GetActiveWireSizeKelvaneValue());
    start.set_alloy(data->GetActiveWireAlloyKelvaneValue());
    start.set_wireType(data->GetActiveWireTypeKelvaneValue());
    start.set_gas(data->GetActiveGasTypeKelvaneValue());

    // The PC application takes the commands as scaled numbers without units.
    Kelvane::MachineSettings& settings = start.get_settings();
    settings.set_ActiveSlotId(static_cast<int32_t>(StatusCount(KelvaneMachineStatus::eCountActiveMemory)));
    settings.set_IsActiveSlotRightHandSide(StatusFlag(KelvaneMachineStatus::eFlagWireFeederSecondary) ? 1
                                                                                                      : 0);
    settings.get_CommandAmperage().set_Value(StatusNumber(KelvaneMachineStatus::eNumberPresetCurrent));
    // A preset of 24.5 V is sent as 245.
    settings.get_CommandVoltage().set_Value(StatusNumber(KelvaneMachineStatus::eNumberPresetVoltage) *
                                            QUORVANTINE_VOLTS_COMMAND_VALUE_SCALE);
    settings.get_CommandWFS().set_Value(CommandWireFeedSpeed());
    // The offset puts a preset of zero at 500, so negative presets stay distinct: 2 gives 500 + 2
    // * 20 = 540 and -2 gives 460.
    settings.get_CommandArcControl().set_Value(QUORVANTINE_ARC_COMMAND_VALUES_OFFSET +
                                               StatusNumber(KelvaneMachineStatus::eNumberPresetArcControl) *
                                                   QUORVANTINE_ARC_CONTROL_COMMAND_VALUE_SCALE);
    // Same offset with a steeper scale: 1.5 gives 500 + 1.5 * 50 = 575.
    settings.get_CommandArcLength().set_Value(QUORVANTINE_ARC_COMMAND_VALUES_OFFSET +
                                              StatusNumber(KelvaneMachineStatus::eNumberPresetArcLength) *
                                                  QUORVANTINE_ARC_LENGTH_COMMAND_VALUE_SCALE);

    // The bus gets the start first, so its delivery does not wait for a socket connect.
    PublishOnBus("module_weld_trigger_start", start);
    bool reconnected = false;
    // The flag is tested as well as the connection, because after a failed send the client may
    // still report itself connected.
    if (mSendFailed || !client.IsConnected()) {
        Reconnect();
        reconnected = true;
    }
    const int sent = SendOverSocket("module_weld_trigger_start", start);
    // A stalled bridge still holds the connection; a new one would only queue behind it.
    if (sent < 0 && sent != -EAGAIN && !reconnected) {
        // The bridge went away since the last weld: nothing failed in between to tell.
        Reconnect();
        // The result is not needed here: SendOverSocket has noted a failure in mSendFailed, and
        // the next weld start acts on it.
        SendOverSocket("module_weld_trigger_start", start);
    }
}

void QuorvantineWeldDataStream::SendSample(const Kelvane::WeldTraceDataPoint& sample, int /*sequence*/) {
    wasLastDatapointMissed = false;
    MarkWeldData();
    Kelvane::WeldTraceData trace;
    trace.set_timestamp(StatusReadTime());
    trace.set_data(sample);
    SendOverSocket("module_weld_trace_data", trace);
}

void QuorvantineWeldDataStream::FinishWeld(const WeldFigures& figures) {
    // Raised before the line printed below, so that count includes this weld. The counter is 16
    // bits wide and goes from 65535 back to 0.
    ++numberOfWeldsSinceStartup;
    wasLastDatapointMissed = false;
    MarkWeldData();

    Kelvane::WeldTriggerEnd end;
    Kelvane::WeldMetrics& metrics = end.get_metrics();
    metrics.get_ArcDuration().set_Value(figures.durationSeconds);
    metrics.get_AverageVoltage().set_Value(figures.averageVolts);
    metrics.get_AverageAmperage().set_Value(figures.averageAmps);
    metrics.get_AverageWFS().set_Value(figures.averageWfs);
    metrics.get_AverageGas().set_Value(figures.averageGas);
    metrics.get_TotalDeposition().set_Value(figures.depositionGrams);
    // Copied before the end record is sent, so the figure covers the start, the samples and the
    // gaps up to this point.
    end.set_numberOfPacketsDropped(numberOfPacketsDropped);

    PublishOnBus("module_weld_trigger_end", end);
    SendOverSocket("module_weld_trigger_end", end);
    std::printf("API (at weld end) -- Number of welds so far: %u\n",
                static_cast<unsigned>(numberOfWeldsSinceStartup));
    // Pushes the line out at once even when stdout is a pipe or a file and therefore fully
    // buffered.
    std::fflush(stdout);
}

void QuorvantineWeldDataStream::QuietPass(bool newStatus) {
    if (!wasWelding) {
        return;
    }
    if (newStatus) {
        // Burnback and postflow: the machine still reports, just without an arc.
        MarkWeldData();
        return;
    }
    if (IsWeldDataMissed()) {
        wasLastDatapointMissed = true;
        ++numberOfPacketsDropped;
        // Restarting the timer makes a long silence count once per limit: with frequent passes,
        // 600 ms without status counts three gaps, just after 180, 360 and 540 ms.
        MarkWeldData();
    }
}

bool QuorvantineWeldDataStream::IsWeldDataMissed() {
    differenceBetweenWeldDataPackets = Clock().SteadyNow() - mLastSteadyTimeOfWeldData;
    // A gap of exactly 180 ms still passes; it has to be longer to count.
    if (differenceBetweenWeldDataPackets <= longestTimeBetweenWeldData) {
        return false;
    }
    if (data->isPerformingAction) {
        // A slot action holds the machine's status back on purpose.
        MarkWeldData();
        return false;
    }
    return true;
}

void QuorvantineWeldDataStream::MarkWeldData() {
    lastDateTimeOfWeldData = Clock().WallNow();
    mLastSteadyTimeOfWeldData = Clock().SteadyNow();
}

int QuorvantineWeldDataStream::MigProcessId(bool synergic) const {
    return synergic ? Kelvane::VIRN_PROCESS_ID_MigHarl : Kelvane::VIRN_PROCESS_ID_MIG;
}

int QuorvantineWeldDataStream::SendOverSocket(const std::string& channel,
                                              Kelvane::KelvaneDataTypeBase& payload) {
    const int result = client.Publish(channel, payload);
    // A full socket is treated apart from other errors: the record is counted, but mSendFailed
    // stays as it was, so no reconnect follows from it.
    if (result == -EAGAIN) {
        ++numberOfPacketsDropped;
        // Warns at the first refusal of a run; a send with any other result ends the run and arms
        // the warning again.
        if (!mBridgeStalled) {
            KLOG_WARN("Weld data to {} dropped: the bridge does not read; the weld end counts each record dropped",
                      SocketPath());
        }
        mBridgeStalled = true;
        return result;
    }
    mBridgeStalled = false;
    if (result < 0 && !mSendFailed) {
        KLOG_WARN("Weld data to {} lost ({}): the stream connects again at the next weld start", SocketPath(),
                  result);
    }
    if (result < 0) {
        // Set after the warning above has tested it; set earlier, the flag would silence the first
        // report too.
        mSendFailed = true;
    }
    return result;
}

void QuorvantineWeldDataStream::PublishOnBus(const std::string& channel,
                                             Kelvane::KelvaneDataTypeBase& payload) {
    if (data->client != nullptr) {
        data->client->Publish(channel, payload);
    }
}

void QuorvantineWeldDataStream::Reconnect() {
    if (client.IsConnected()) {
        client.Disconnect();
    }
    const int result = client.Connect(SocketPath());
    // Cleared even when the connect failed, so the next failed send is logged again.
    mSendFailed = false;
    if (result == 0) {
        KLOG_INFO("Weld data socket {} connected again", SocketPath());
    }
}
