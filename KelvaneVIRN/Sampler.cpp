#include "Sampler.h"

#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "FileReplacement.h"
#include "EventCommon.h"
#include "KelvaneEndWeldBody.h"
#include "KelvaneErrorLog.h"
#include "KelvaneEventBody.h"
#include "KelvaneStartWeldBody.h"

using Kelvane::DateTime;
using Kelvane::Kelvane_UnitValue;

namespace {

// The weld time is counted as weld_time_us + weld_time_us_multiplier x this.
constexpr uint64_t kWeldTimeWrapUs = 2147483647;
constexpr double kNoArcValue = Kelvane::Kelvane_StartWeldBody::kNoArcValue;
constexpr int kTraceColumns = 5;

struct CJsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

std::string newWeldId() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

DateTime millisecondsBefore(const DateTime& time, int32_t milliseconds) {
    DateTime earlier(time);
    earlier.setTime(
        DateTime::GetTimespecDifference(time.getTime(), Kelvane::Timespec64(0, milliseconds * 1000000)));
    return earlier;
}

// A time as the records carry it: whole milliseconds since the epoch; 0 for the zero time.
int64_t millisecondsOf(const DateTime& time) {
    return time.getTime().tv_sec * 1000 + time.getTime().tv_nsec / 1000000;
}

Kelvane::Kelvane_TraceDataBody* newTraceBody(const std::string& weldId) {
    return new Kelvane::Kelvane_TraceDataBody(weldId, Kelvane_UnitValue(Kelvane::Second, 0.1), 0);
}

// A number member of the state file into a field of type T; a value the field cannot hold
// (fraction, out of range, not finite) leaves the field as it was.
template <typename T>
void readNumber(const cJSON* object, const char* key, T& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item)) {
        return;
    }
    const double value = item->valuedouble;
    if constexpr (std::is_floating_point_v<T>) {
        field = value;
    } else {
        // 2^63 and 2^64 are exact doubles; the lowest value of a signed type is too.
        const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
        const double beyond = std::is_signed_v<T>
                                  ? -lowest
                                  : 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2) + 1);
        if (std::isfinite(value) && value >= lowest && value < beyond && value == std::trunc(value)) {
            field = static_cast<T>(value);
        }
    }
}

// 0 and the whole file; -ENOENT when it is missing; another negated errno when it cannot be read.
int readWholeFile(const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -errno;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    const int error = std::ferror(file) ? -EIO : 0;
    std::fclose(file);
    out.swap(text);
    return error;
}

}  // namespace

Sampler::Sampler(KelvaneVIRN::CloudUploader* uploader, KelvaneVIRN::KeepAliveControl* keepAlive,
                 const std::string& nvFilePath)
    : webInterface(uploader), keepalive(keepAlive), nvFile(nvFilePath) {
    recoverFromNV();
}

Sampler::~Sampler() = default;

void Sampler::clearAccumulator() {
    integrator_samples = 0;
    integrator_time_us = 0;
    interval_period_out_us = kIntervalPeriodUs;
    interval_period_in_us = kIntervalPeriodUs;
    amps_sum = volts_sum = wfs_sum = gas_sum = power_sum = 0;
    trace.reset();
    trace_time_us = 0;
    current_sequence = 0;
    weld_time_us = 0;
    weld_time_us_multiplier = 0;
    weld_samples = 0;
}

void Sampler::reset() {
    if (::unlink(nvFile.c_str()) != 0 && errno != ENOENT) {
        KLOG_WARN("Unable to remove {}: {}", nvFile, std::strerror(errno));
    }
    closeWeld();
    newest_start_ms = 0;
    last_serial = 0;
}

void Sampler::closeWeld() {
    state = Idle;
    clearAccumulator();
    weld_id.clear();
    tag = 0;
    start_ms = 0;
    closing_trace_serial = 0;
    closing_end_serial = 0;
    start_record.clear();
    trace_serial = 0;
    end_record.clear();
}

Sampler::WeldNamed Sampler::weldNamedBy(int32_t recordTag, const DateTime& recordStart) const {
    const int64_t recordStartMs = millisecondsOf(recordStart);
    if (recordStartMs == 0 || start_ms == 0) {
        return WeldNamed::Unnamed;
    }
    return recordTag == tag && recordStartMs == start_ms ? WeldNamed::Open : WeldNamed::Other;
}

bool Sampler::takenBefore(uint32_t messageSerial) const {
    // 0 is a record the repository could not number: nothing can be told from it.
    return messageSerial != 0 && messageSerial <= last_serial;
}

void Sampler::noteTaken(uint32_t messageSerial) {
    // The last taken, not the highest: should the counter ever go back, what comes after it is
    // judged by the new numbers.
    if (messageSerial != 0) {
        last_serial = messageSerial;
    }
}

int Sampler::accept_startWeld(Kelvane::WeldTriggerStart* start) {
    if (saveUnsavedState() != 0) {
        return -5;
    }
    if (sendPendingBodies() != 0) {
        return -11;
    }
    std::string weldId = start->getId();
    const int64_t startMs = millisecondsOf(start->get_timestamp());
    if (state != Idle &&
        (weldId == weld_id || weldNamedBy(start->get_tag(), start->get_timestamp()) == WeldNamed::Open)) {
        // The open weld's own start again (the repository replays the record in flight).
        KLOG_ERROR("Current state != Idle, but received Start");
        return -22;
    }
    if (takenBefore(start->get_messageSerial()) && startMs <= newest_start_ms) {
        // A weld already sent, replayed after a power cut undid the repository's removals.
        KLOG_WARN("Start of a weld already taken (serial {}, last {}); confirmed, not sent again",
                  start->get_messageSerial(), last_serial);
        return 0;
    }
    if (state != Idle) {
        // A new weld began, so the open one's end was lost: left open, it would take this
        // weld's rows and end as its own.
        const int closed = closeLostWeld(start->get_timestamp());
        if (closed != 0) {
            return closed;
        }
    }
    if (weldId.empty()) {
        KLOG_WARN("Created new WeldID for start");
        weldId = newWeldId();
    }

    keepalive->DelayKeepAlive();
    if (keepalive->get_ttl() <= 4) {
        Kelvane::Kelvane_EventBody event("StartWeld");
        event.time = millisecondsBefore(start->get_timestamp(), 1);
        webInterface->TransmitEvent(&event, false, 0);
    }

    // The weld is open in the state file before its start body is queued: the repository keeps
    // a record only from its last flush, so after a power cut the state file may be all that
    // knows of a weld whose start the cloud has. A failure to write it only loses that.
    const int64_t newestBefore = newest_start_ms;
    const uint32_t serialBefore = last_serial;
    clearAccumulator();
    const int32_t samplePeriodUs = start->get_samplePeriodus();
    // A period of 0 or less would stop the rows (or run the integrator backwards).
    interval_period_in_us = samplePeriodUs > 0 ? samplePeriodUs : kIntervalPeriodUs;
    weld_id = weldId;
    tag = start->get_tag();
    start_ms = startMs;
    newest_start_ms = std::max(newest_start_ms, startMs);
    noteTaken(start->get_messageSerial());
    state = Welding;
    if (!start->ToJson(start_record)) {
        start_record.clear();
    }
    if (!start_record.empty()) {
        saveToNV();
    }

    const int result = transmitStart(*start, weldId);
    if (result != 0) {
        // Nothing of the weld went out: Idle again, as before the record.
        closeWeld();
        newest_start_ms = newestBefore;
        last_serial = serialBefore;
        saveToNV();
        if (result == -22) {
            return -22;
        }
        KLOG_ERROR("Failed to send Start packet - {}", KelvaneVIRN::uploadResultText(result));
        return -11;
    }
    start_record.clear();
    if (saveToNV() != 0) {
        KLOG_ERROR("Unable to save Start to NV");
        return -5;
    }
    return 0;
}

int Sampler::transmitStart(Kelvane::WeldTriggerStart& start, const std::string& weldId) {
    Kelvane::MachineSettings& settings = start.get_settings();
    Kelvane::UnitValueDoublePair& voltage = settings.get_CommandVoltage();
    Kelvane::UnitValueDoublePair& amperage = settings.get_CommandAmperage();
    Kelvane::UnitValueDoublePair& wfs = settings.get_CommandWFS();
    Kelvane::UnitValueDoublePair& arcControl = settings.get_CommandArcControl();
    const auto valueIf = [](Kelvane::UnitValueDoublePair& pair, const char* unitText,
                            Kelvane::UnitType unit) {
        return pair.get_Unit() == unitText ? Kelvane_UnitValue(unit, pair.get_Value()) : Kelvane_UnitValue();
    };
    Kelvane::Kelvane_StartWeldBody body(
        weldId, static_cast<Kelvane::VirnProcessId>(start.get_process()), start.get_activeMemory(),
        Kelvane::GetCompleteWireDescriptor(static_cast<Kelvane::AlloyID_e>(start.get_alloy())),
        Kelvane::GetGasIDString(static_cast<Kelvane::_GasID_e>(start.get_gas())),
        valueIf(amperage, "Amps", Kelvane::Amp), valueIf(voltage, "Volts", Kelvane::Volt),
        valueIf(wfs, "IPM", Kelvane::IPM),
        Kelvane_UnitValue(Kelvane::Inch, Kelvane::GetWireDiameterInInches(
                                             static_cast<Kelvane::WireSize_e>(start.get_wireSize()))),
        voltage.get_Unit() == "Arc Length" ? voltage.get_Value() : kNoArcValue,
        arcControl.get_Unit() == "Arc Control" ? arcControl.get_Value() : kNoArcValue, Kelvane_UnitValue(),
        start.get_FeederSide());
    body.time = millisecondsBefore(start.get_timestamp(), 1);
    return webInterface->TransmitData(&body, false, start.get_messageSerial());
}

int Sampler::sendPendingStart() {
    if (start_record.empty()) {
        return 0;
    }
    Kelvane::WeldTriggerStart start;
    int result = start.FromJson(start_record) ? transmitStart(start, weld_id) : -22;
    if (result == -22) {
        KLOG_ERROR("Start packet of weld {} refused; the weld is dropped", weld_id);
        closeWeld();
    } else if (result != 0) {
        KLOG_ERROR("Failed to send Start packet - {}", KelvaneVIRN::uploadResultText(result));
        return -11;
    }
    start_record.clear();
    saveToNV();
    return 0;
}

int Sampler::accept_weldData(Kelvane::WeldTraceData* sample) {
    if (saveUnsavedState() != 0) {
        return -5;
    }
    if (sendPendingBodies() != 0) {
        return -11;
    }
    keepalive->DelayKeepAlive();
    if (state != Welding) {
        KLOG_ERROR("Current state != Welding, but received Trace");
        return -22;
    }
    const WeldNamed named = weldNamedBy(sample->get_tag(), sample->get_startTimestamp());
    if (named == WeldNamed::Other) {
        if (takenBefore(sample->get_messageSerial())) {
            KLOG_WARN("Trace sample {} of a weld already closed; confirmed, not added",
                      sample->get_sequence());
            return 0;
        }
        // A newer weld whose start was lost: the open weld's end was lost with it.
        KLOG_ERROR("Trace sample {} belongs to another weld than {}; refused", sample->get_sequence(),
                   weld_id);
        const int closed = closeLostWeld(sample->get_timestamp());
        return closed != 0 ? closed : -22;
    }
    if (sampleTaken() && (sample->get_sequence() == current_sequence ||
                          (named == WeldNamed::Open && sample->get_sequence() < current_sequence))) {
        // The repository sends a record again when its confirmation is late (a stalled upload
        // holds this thread), and a restart or a power cut replays records already taken: the
        // copy is confirmed so it is forgotten, but it is not weld time a second time.
        KLOG_WARN("Trace sample {} of weld {} already taken (last {}); confirmed, not added",
                  sample->get_sequence(), weld_id, current_sequence);
        return 0;
    }
    if (sampleTaken() && sample->get_sequence() < current_sequence) {
        // A sample that does not name its weld (stored before samples did). The repository
        // replays one record at a time, in order, so only the record in flight comes twice: a
        // lower sequence is the count of another weld whose start was lost. The open weld's end
        // was lost with it, and no later sample can belong to it either.
        KLOG_ERROR("Trace sample {} starts the sequence again (weld {} last took {}); refused",
                   sample->get_sequence(), weld_id, current_sequence);
        const int closed = closeLostWeld(sample->get_timestamp());
        return closed != 0 ? closed : -22;
    }
    Kelvane::WeldTraceDataPoint& point = sample->get_data();
    amps_sum += point.get_amps();
    volts_sum += point.get_volts();
    wfs_sum += point.get_wfs();
    gas_sum += point.get_gas();
    power_sum += point.get_heat();
    integrator_samples += 1;
    integrator_time_us += interval_period_in_us;
    current_sequence = sample->get_sequence();
    noteTaken(sample->get_messageSerial());

    pushToTrace(sample->get_timestamp());

    if (trace != nullptr && trace_time_us >= kTraceSendUs) {
        int result = -EIO;
        uint32_t serial = sample->get_messageSerial();
        if (serial == 0) {
            serial = webInterface->newMessageSerial().value_or(0);
        }
        if (serial != 0) {
            // Ahead of the send: after a crash these rows go again under this serial only. A
            // state file that cannot be written holds no weld back (the final save reports it).
            trace_serial = serial;
            saveToNV();
            result = sendPendingTrace();
        }
        if (result == -22) {
            saveToNV();
            return -22;
        }
        if (result != 0) {
            // This send failed, and none before it under this serial: the rows may go later,
            // with more, under another.
            trace_serial = 0;
            KLOG_ERROR("Failed to send Trace packet - {}", KelvaneVIRN::uploadResultText(result));
            trace_time_us -= kTraceRetryUs;
        }
    }

    if (saveToNV() != 0) {
        KLOG_ERROR("Unable to save Trace to NV");
        return -5;
    }
    return 0;
}

bool Sampler::sampleTaken() const {
    // Every taken sample is integrated until it becomes part of a row, and every row adds weld
    // time; the state file keeps all three, so this holds across a restart too.
    return integrator_samples > 0 || weld_time_us > 0 || weld_time_us_multiplier > 0;
}

void Sampler::dropRefusedTrace() {
    // A refused body is refused again on every try: kept, it would block every later body of
    // the weld, and the weld's end with them, for good. Its rows keep their place in the weld.
    KLOG_ERROR("Trace packet refused - {} rows of weld {} dropped", trace->GetRowCount(), weld_id);
    forgetTrace();
}

void Sampler::forgetTrace() {
    if (trace == nullptr) {
        return;
    }
    weld_samples += static_cast<uint32_t>(trace->GetRowCount());
    trace.reset();
    trace_time_us = 0;
}

int Sampler::transmitTrace(unsigned int messageSerial) {
    trace->timeOffset = static_cast<double>(weld_samples) + 1;
    return webInterface->TransmitData(trace.get(), false, messageSerial);
}

void Sampler::createTraceBody(const DateTime& timestamp) {
    trace.reset(newTraceBody(weld_id));
    trace->time = timestamp;
    trace->AddColumn(Kelvane::Kelvane_ColumnDefinition("Volt", "Volt"));
    trace->AddColumn(Kelvane::Kelvane_ColumnDefinition("Amp", "Amp"));
    trace->AddColumn(Kelvane::Kelvane_ColumnDefinition("WFS", "IPM"));
    trace->AddColumn(Kelvane::Kelvane_ColumnDefinition("Gas", "CFH"));
    trace->AddColumn(Kelvane::Kelvane_ColumnDefinition("Power", "Watt"));
}

void Sampler::pushToTrace(const DateTime& timestamp) {
    keepalive->DelayKeepAlive();
    if (integrator_time_us < interval_period_out_us || integrator_samples == 0) {
        return;
    }
    if (trace == nullptr) {
        createTraceBody(timestamp);
    }
    const double n = integrator_samples;
    // Power is the sum of the samples' heat, not their average.
    const double row[kTraceColumns] = {volts_sum / n, amps_sum / n, wfs_sum / n, gas_sum / n, power_sum};
    trace->AddRow(row, kTraceColumns);

    trace_time_us += interval_period_out_us;
    const uint64_t weldTime =
        static_cast<uint64_t>(weld_time_us) + static_cast<uint64_t>(interval_period_out_us);
    if (weldTime > kWeldTimeWrapUs) {
        weld_time_us = static_cast<uint32_t>(weldTime - kWeldTimeWrapUs);
        weld_time_us_multiplier += 1;
    } else {
        weld_time_us = static_cast<uint32_t>(weldTime);
    }

    amps_sum = volts_sum = wfs_sum = gas_sum = power_sum = 0;
    integrator_time_us -= interval_period_out_us;
    integrator_samples = 0;
}

int Sampler::accept_endWeld(Kelvane::WeldTriggerEnd* end) {
    if (saveUnsavedState() != 0) {
        return -5;
    }
    if (sendPendingStart() != 0) {
        return -11;
    }
    if (!end_record.empty()) {
        // The replay of an end whose bodies went out, or may have, before a failure or a crash:
        // they go again as saved.
        Kelvane::WeldTriggerEnd pending;
        if (end->get_messageSerial() != 0 && pending.FromJson(end_record) &&
            pending.get_messageSerial() == end->get_messageSerial()) {
            return finishEnd(pending);
        }
    }
    if (sendPendingBodies() != 0) {
        return -11;
    }
    keepalive->DelayKeepAlive();
    if (state != Welding) {
        KLOG_ERROR("Current state != Welding, but received End");
        return -22;
    }
    const WeldNamed named = weldNamedBy(end->get_tag(), end->get_startTimestamp());
    if (named == WeldNamed::Other) {
        if (takenBefore(end->get_messageSerial())) {
            KLOG_WARN("End of a weld already closed (serial {}); confirmed, not sent again",
                      end->get_messageSerial());
            return 0;
        }
        // A newer weld's end, its start lost (the same tag may come from a restarted module):
        // the open weld's end was lost before it.
        KLOG_ERROR("End of weld tag {} belongs to another weld than {}; refused", end->get_tag(), weld_id);
        const int closed = closeLostWeld(end->get_timestamp());
        return closed != 0 ? closed : -22;
    }
    if (named == WeldNamed::Unnamed && end->get_tag() != tag) {
        // Another weld's end: its figures are not this weld's, and this weld's end may still come.
        KLOG_ERROR("End of weld tag {} does not belong to weld {} (tag {}); refused", end->get_tag(), weld_id,
                   tag);
        return -22;
    }
    pushToTrace(end->get_timestamp());

    // The serials of the weld's last bodies, and the end they are made from, go to the state file
    // before either body goes out: after a crash they go again under these serials only, even
    // when the repository has lost the end (a start of the next weld would close it otherwise).
    uint32_t endSerial = end->get_messageSerial();
    const bool rowsPending = trace != nullptr && trace->GetRowCount() > 0;
    if (endSerial == 0) {
        // The serial before the end's keeps the rows before the end; an end the repository did
        // not number draws both.
        if (!drawClosingSerials(rowsPending, trace_serial, endSerial)) {
            return -11;
        }
    } else {
        trace_serial = rowsPending ? endSerial - 1 : 0;
    }
    end->set_messageSerial(endSerial);
    if (!end->ToJson(end_record)) {
        end_record.clear();
        trace_serial = 0;
        KLOG_ERROR("Unable to save End to NV");
        return -11;
    }
    return finishEnd(*end);
}

int Sampler::finishEnd(Kelvane::WeldTriggerEnd& end) {
    // A state file that cannot be written holds no weld back: the final save reports it.
    saveToNV();
    if (trace != nullptr && trace->GetRowCount() > 0) {
        keepalive->DelayKeepAlive();
        // Kept until the end body has gone: sent again with it, under the same serial.
        const int result = transmitTrace(trace_serial);
        if (result == -22) {
            // Dropped, and the end body still goes: the weld must not wait for rows that never
            // will.
            dropRefusedTrace();
        } else if (result != 0) {
            KLOG_ERROR("Failed to send End packet - {}", KelvaneVIRN::uploadResultText(result));
            return -11;
        }
    }

    keepalive->DelayKeepAlive();
    Kelvane::WeldMetrics& metrics = end.get_metrics();
    // One decimal, halves away from zero.
    const double averageVolt = std::round(metrics.get_AverageVoltage().get_Value() * 10) * 0.1;
    Kelvane::Kelvane_EndWeldBody body(
        weld_id, end.get_lifetimeArcHours(),
        Kelvane_UnitValue(Kelvane::Second, metrics.get_ArcDuration().get_Value()), Kelvane_UnitValue(),
        Kelvane_UnitValue(Kelvane::IPM, metrics.get_AverageWFS().get_Value()),
        Kelvane_UnitValue(Kelvane::Volt, averageVolt),
        Kelvane_UnitValue(Kelvane::Amp, metrics.get_AverageAmperage().get_Value()),
        Kelvane_UnitValue(Kelvane::Gas, metrics.get_AverageGas().get_Value()),
        Kelvane_UnitValue(Kelvane::Energy, metrics.get_TotalEnergy().get_Value()));
    body.time = end.get_timestamp();

    if (keepalive->get_ttl() <= 4) {
        Kelvane::Kelvane_EventBody event("EndWeld");
        event.time = end.get_timestamp();
        webInterface->TransmitEvent(&event, false, 0);
    }

    const int result = webInterface->TransmitData(&body, false, end.get_messageSerial());
    if (result == -22) {
        // Refused, and so on every try: the weld stays open for the next weld's record to close
        // with an end of its own. Its rows went out above, under trace_serial: that close must
        // not send them again under the serial it draws.
        forgetTrace();
        end_record.clear();
        trace_serial = 0;
        saveToNV();
        return -22;
    }
    if (result != 0) {
        return -11;
    }
    closeWeld();
    noteTaken(end.get_messageSerial());
    if (saveToNV() != 0) {
        KLOG_ERROR("Unable to save End to NV");
        return -5;
    }
    return 0;
}

int Sampler::sendPendingTrace() {
    const int result = transmitTrace(trace_serial);
    if (result == 0) {
        forgetTrace();
        trace_serial = 0;
    } else if (result == -22) {
        dropRefusedTrace();
        trace_serial = 0;
    }
    return result;
}

int Sampler::sendPendingBodies() {
    if (sendPendingStart() != 0) {
        return -11;
    }
    if (!end_record.empty()) {
        Kelvane::WeldTriggerEnd end;
        if (!end.FromJson(end_record)) {
            end_record.clear();
            trace_serial = 0;
            return 0;
        }
        const int result = finishEnd(end);
        return result == -11 ? -11 : 0;
    }
    if (trace_serial != 0 && trace != nullptr) {
        // It may have gone before the crash: it goes under no other serial, whatever it takes.
        const int result = sendPendingTrace();
        if (result != 0 && result != -22) {
            KLOG_ERROR("Failed to send Trace packet - {}", KelvaneVIRN::uploadResultText(result));
            return -11;
        }
        saveToNV();
    }
    trace_serial = 0;
    return 0;
}

bool Sampler::drawClosingSerials(bool rowsPending, uint32_t& rowsSerial, uint32_t& endSerial) {
    const std::optional<unsigned int> rows =
        rowsPending ? webInterface->newMessageSerial() : std::optional<unsigned int>(0);
    const std::optional<unsigned int> end = webInterface->newMessageSerial();
    if (!rows || !end) {
        KLOG_ERROR("Failed to send End packet - no message serial");
        return false;
    }
    rowsSerial = *rows;
    endSerial = *end;
    return true;
}

int Sampler::closeLostWeld(const DateTime& noticedAt) {
    KLOG_WARN("End of weld {} lost; closed without its figures", weld_id);
    const bool rowsPending = trace != nullptr && trace->GetRowCount() > 0;
    if (closing_end_serial == 0) {
        // Kept before sending: should this program die between sending and saving, the replayed
        // record closes the weld again, and the cloud must be able to tell the bodies for copies.
        if (!drawClosingSerials(rowsPending, closing_trace_serial, closing_end_serial)) {
            return -11;
        }
        saveToNV();
    }
    if (rowsPending) {
        trace_serial = closing_trace_serial;
        const int result = sendPendingTrace();
        if (result != 0 && result != -22) {
            KLOG_ERROR("Failed to send Trace packet - {}", KelvaneVIRN::uploadResultText(result));
            return -11;
        }
        // Should the end body fail, the record comes again: the rows must not go twice.
        saveToNV();
    }
    // No figures: every unit value left empty, no lifetime arc.
    Kelvane::Kelvane_EndWeldBody body(weld_id, 0, Kelvane_UnitValue(), Kelvane_UnitValue(),
                                      Kelvane_UnitValue(), Kelvane_UnitValue(), Kelvane_UnitValue(),
                                      Kelvane_UnitValue(), Kelvane_UnitValue());
    // Before the record that showed the end lost, and before a start body made from it.
    body.time = millisecondsBefore(noticedAt, 2);
    const int result = webInterface->TransmitData(&body, false, closing_end_serial);
    if (result == -22) {
        // Refused now, refused on every try: the weld stays unended at the cloud rather than
        // holding back every weld after it.
        KLOG_ERROR("End packet of weld {} refused", weld_id);
    } else if (result != 0) {
        KLOG_ERROR("Failed to send End packet - {}", KelvaneVIRN::uploadResultText(result));
        return -11;
    }
    closeWeld();
    if (saveToNV() != 0) {
        KLOG_ERROR("Unable to save End to NV");
    }
    return 0;
}

cJSON* Sampler::encode() {
    CJsonPtr object(cJSON_CreateObject());
    if (object == nullptr) {
        return nullptr;
    }
    if (trace != nullptr) {
        cJSON* traceJson = nullptr;
        if (trace->Serialize(&traceJson) != 0 || traceJson == nullptr) {
            return nullptr;
        }
        cJSON_AddItemToObject(object.get(), "trace", traceJson);
    }
    const auto number = [&object](const char* key, double value) {
        return cJSON_AddNumberToObject(object.get(), key, value) != nullptr;
    };
    const bool complete =
        number("state", state) && number("integrator_samples", integrator_samples) &&
        number("integrator_time_us", static_cast<double>(integrator_time_us)) &&
        number("interval_period_out_us", interval_period_out_us) &&
        number("interval_period_in_us", interval_period_in_us) && number("amps_sum", amps_sum) &&
        number("volts_sum", volts_sum) && number("wfs_sum", wfs_sum) && number("gas_sum", gas_sum) &&
        number("power_sum", power_sum) && number("trace_time_us", trace_time_us) &&
        cJSON_AddStringToObject(object.get(), "weld_id", weld_id.c_str()) != nullptr && number("tag", tag) &&
        number("current_sequence", current_sequence) && number("weld_time_us", weld_time_us) &&
        number("weld_time_us_multiplier", weld_time_us_multiplier) && number("weld_samples", weld_samples) &&
        number("start_ms", static_cast<double>(start_ms)) &&
        number("newest_start_ms", static_cast<double>(newest_start_ms)) &&
        number("last_serial", last_serial) && number("closing_trace_serial", closing_trace_serial) &&
        number("closing_end_serial", closing_end_serial) &&
        cJSON_AddStringToObject(object.get(), "start_record", start_record.c_str()) != nullptr &&
        number("trace_serial", trace_serial) &&
        cJSON_AddStringToObject(object.get(), "end_record", end_record.c_str()) != nullptr;
    return complete ? object.release() : nullptr;
}

int Sampler::decode(const cJSON* object) {
    int32_t stateNumber = state;
    readNumber(object, "state", stateNumber);
    if (stateNumber == Idle || stateNumber == Welding) {
        state = static_cast<SamplerState>(stateNumber);
    }
    readNumber(object, "integrator_samples", integrator_samples);
    readNumber(object, "integrator_time_us", integrator_time_us);
    readNumber(object, "interval_period_out_us", interval_period_out_us);
    readNumber(object, "interval_period_in_us", interval_period_in_us);
    readNumber(object, "amps_sum", amps_sum);
    readNumber(object, "volts_sum", volts_sum);
    readNumber(object, "wfs_sum", wfs_sum);
    readNumber(object, "gas_sum", gas_sum);
    readNumber(object, "power_sum", power_sum);
    readNumber(object, "trace_time_us", trace_time_us);
    const cJSON* weldId = cJSON_GetObjectItemCaseSensitive(object, "weld_id");
    if (cJSON_IsString(weldId)) {
        weld_id = weldId->valuestring;
    }
    readNumber(object, "tag", tag);
    readNumber(object, "current_sequence", current_sequence);
    readNumber(object, "weld_time_us", weld_time_us);
    readNumber(object, "weld_time_us_multiplier", weld_time_us_multiplier);
    readNumber(object, "weld_samples", weld_samples);
    // Missing from files written before records named their weld: 0, the rules of then.
    readNumber(object, "start_ms", start_ms);
    readNumber(object, "newest_start_ms", newest_start_ms);
    readNumber(object, "last_serial", last_serial);
    readNumber(object, "closing_trace_serial", closing_trace_serial);
    readNumber(object, "closing_end_serial", closing_end_serial);
    const cJSON* startRecord = cJSON_GetObjectItemCaseSensitive(object, "start_record");
    if (cJSON_IsString(startRecord)) {
        start_record = startRecord->valuestring;
    }
    // Missing from files written before bodies were saved ahead of their sending: nothing pending.
    readNumber(object, "trace_serial", trace_serial);
    const cJSON* endRecord = cJSON_GetObjectItemCaseSensitive(object, "end_record");
    if (cJSON_IsString(endRecord)) {
        end_record = endRecord->valuestring;
    }

    // Periods of 0 or less would stop the rows or divide the weld time wrongly.
    if (interval_period_out_us <= 0) {
        interval_period_out_us = kIntervalPeriodUs;
    }
    if (interval_period_in_us <= 0) {
        interval_period_in_us = kIntervalPeriodUs;
    }

    const cJSON* traceJson = cJSON_GetObjectItemCaseSensitive(object, "trace");
    if (cJSON_IsObject(traceJson)) {
        // The weld id is read above, although "trace" comes first in the file.
        std::unique_ptr<Kelvane::Kelvane_TraceDataBody> restored(newTraceBody(weld_id));
        if (restored->DeSerialize(traceJson) == 0 && restored->columns.size() == kTraceColumns) {
            trace = std::move(restored);
        } else {
            // Rows could never be added to a body without its five columns.
            KLOG_WARN("Pending trace rows of weld {} not restored from file", weld_id);
        }
    }
    return 0;
}

int Sampler::saveToNV() {
    CJsonPtr object(encode());
    if (object == nullptr) {
        return -1;
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(object.get()), &cJSON_free);
    if (text == nullptr) {
        return -1;
    }
    const int result = replaceFileContents(nvFile, text.get(), std::strlen(text.get()));
    if (result != 0) {
        KLOG_ERROR("Unable to write {}: {}", nvFile, std::strerror(-result));
    }
    state_unsaved = result != 0;
    return result;
}

int Sampler::saveUnsavedState() { return state_unsaved && saveToNV() != 0 ? -5 : 0; }

int Sampler::recoverFromNV() {
    std::string text;
    const int readResult = readWholeFile(nvFile, text);
    if (readResult == -ENOENT) {
        return -1;
    }
    CJsonPtr object(readResult == 0 ? cJSON_Parse(text.c_str()) : nullptr);
    if (!cJSON_IsObject(object.get())) {
        KLOG_WARN("Sampler data not loaded from file");
        return -1;
    }
    return decode(object.get());
}
