// STATUS: brings the model of one node up to date: its status table, its clock (set when it is
// wrong), life, delta and statistics counters, information texts, new events, stored faults and
// display text. Only what is missing or asked for again is read, and the slow parts wait while the
// host has more urgent status work.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Functions/ByteOrder.h"
#include "Hardware/NodeClock.h"
#include "Hardware/Rtc.h"

namespace {

// Refreshes the stored model of a node one exchange at a time, driven by ActionStep.
// BuildDasStatus composes the request for the current step; ProcessDasStatus hands the answer to
// that step's handler, which decodes and stores it. A handler either asks for another round or
// reports its step finished, and chooseNext then picks the next step with something to do. The
// status table is read first because later choices rest on its counts. Result, Flags,
// ActionSubstep and Step in the record carry the state between calls, and an error in Result stops
// the sequence.
constexpr uint16_t kMaxStatusValues = 255;
// A module clock below this (the start of 2022) is not trusted to set a node's clock.
constexpr uint32_t kTrustedClockMinutes = 11570879;
// A node clock at or below this (2000) has never been set.
constexpr uint32_t kUnsetNodeMinutes = 525949;
// A difference of exactly 20 is still accepted; 21 asks for the clock to be set.
constexpr uint32_t kClockTolerance = 20;  // minutes
// Substeps count from 0, so this value allows 66 entries and the next one 258.
constexpr uint16_t kLastEventSubstep = 65;
constexpr uint16_t kLastFaultSubstep = 257;
constexpr size_t kFullEventSize = 16;
// Four bytes of time stamp and three 16-bit fields.
constexpr size_t kShortEventSize = 10;
constexpr symbol16_t kFaultBitFirst = 2561;  // ADS_FAULT_1_BIT_0
constexpr symbol16_t kFaultBitLast = 2608;   // ADS_FAULT_3_BIT_15
constexpr symbol16_t kDisplayBasic2x4 = 6977;
// The flag bits that last for one run of this action; finish clears them.
constexpr uint16_t kStatusActionFlags = 0x00C0;

// Any other Result, success or error, means that the action has ended and no further step may be
// chosen.
bool running(const DAS_MAIN_SYSTEM_T* record) {
    return record->Result == DAS_RESULT_PENDING || record->Result == DAS_RESULT_PROCESSING;
}

const DAS_DATA_CONFIG_T* configOf(const DAS_MAIN_SYSTEM_T* record) {
    return GetDasConfig(record->LinkSystemID, false);
}

// Falls back to table 0 when there is no configuration or its index lies outside the tables: with
// a TableCount of 4, index 4 gives 0. The request and the storing of its answer both ask here, so
// they name the same table.
uint8_t statusTableOf(const DAS_MAIN_SYSTEM_T* record) {
    const DAS_DATA_CONFIG_T* config = configOf(record);
    if (config == nullptr || config->Index.StatusTable >= config->Constant.TableCount) return 0;
    return config->Index.StatusTable;
}

// The module's wall clock in seconds.
int64_t moduleSeconds() {
    const NODE_CLOCK_T* clock = GetNodeClock();
    int64_t now1us = clock->SystemTime1us(clock->Context);
    int64_t seconds = now1us / 1000000;
    // Division cuts towards zero, so a negative time needs one second less to round down: -1500000
    // gives -1 with a remainder of -500000, hence -2.
    return now1us % 1000000 < 0 ? seconds - 1 : seconds;
}

// The module's real-time clock when it is running and late enough to be trusted.
bool trustedClock(RTC_TIME_T& time, uint32_t threshold) {
    // Without a clock the time is left untouched, so callers may use it only when true is
    // returned.
    if (RtcData.RealTimeClock == RTC_STATUS_NONE) return false;
    time = GetRealTime(false);
    return time.CountMinutes >= threshold;
}

void failWith(DAS_MAIN_SYSTEM_T* record, DAS_RESULT_T result) { record->Result = result; }

// Passes ok through, so that a caller can store and test in one expression.
bool storeOk(DAS_MAIN_SYSTEM_T* record, bool ok) {
    if (!ok) failWith(record, DAS_RESULT_ERROR_ALLOC);
    return ok;
}

// Finished: each counter set still not read is read and empty; the action's flags are dropped.
void finish(DAS_MAIN_SYSTEM_T* record) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_DATA_VALID_T valid = GetDasDataValidFlags(id);
    // A configuration without counters keeps the counter steps from ever applying. Without these
    // calls such a set would stay unread for good.
    if ((valid & DAS_VALID_LIFE) == 0) SetDasLifeCounter(id, kDasIndex16None, 0);
    if ((valid & DAS_VALID_DELTA) == 0) SetDasDeltaCounter(id, kDasIndex16None, 0);
    if ((valid & DAS_VALID_STAT) == 0) SetDasStatCounter(id, kDasIndex16None, 0);
    record->Flags &= static_cast<uint16_t>(~kStatusActionFlags);
    record->Result = DAS_RESULT_DONE;
}

// The step after `finished`: the first that applies, or the end of the action.
void chooseNext(DAS_MAIN_SYSTEM_T* record, DAS_STEP_T finished) {
    // A handler that failed has already put its error in Result, and choosing another step would
    // carry on with a run that has ended.
    if (!running(record)) return;
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_DATA_CONFIG_T* config = configOf(record);
    const DAS_DATA_STATUS_T* status = GetDasStatus(id);
    if (config == nullptr || status == nullptr || (GetDasDataValidFlags(id) & DAS_VALID_STATUS) == 0) {
        failWith(record, DAS_RESULT_ERROR_INTERNAL);
        return;
    }
    // Information, events and faults all count their entries in this one field, so each step has
    // to start from 0.
    record->ActionSubstep = 0;
    ResetMainSystemDasStep(&record->Step);
    const DAS_DATA_VALID_T valid = GetDasDataValidFlags(id);
    const DAS_DATA_VALID_T refresh = GetDasDataRefreshFlags(id);
    const bool quick = (record->Flags & DAS_FLAG_HOST_BUSY) != 0;
    // Data never read and data marked for refresh are treated alike.
    auto wanted = [&](DAS_DATA_VALID_T bit) { return (valid & bit) == 0 || (refresh & bit) != 0; };
    const bool life = config->Index.LifeCount != 0;
    // The fault list is read again if it was never read, if a refresh is asked for, or if the node
    // reports another count than the one noted after the last read.
    const bool faultsCurrent = (valid & DAS_VALID_FAULT_EVENTS) != 0 &&
                               (refresh & DAS_VALID_FAULT_EVENTS) == 0 &&
                               status->FaultCount == record->LastFaultCount;
    const bool displayCurrent = (valid & DAS_VALID_DISPLAY) != 0 && (refresh & DAS_VALID_DISPLAY) == 0 &&
                                (record->Flags & DAS_FLAG_DISPLAY) == 0;
    const struct {
        DAS_STEP_T step;
        bool applies;
    } candidates[] = {
        {DAS_STEP_STATUS_TIME_GET, wanted(DAS_VALID_TIME)},
        {DAS_STEP_STATUS_TIME_ACCESS_SET, (record->Flags & DAS_FLAG_SET_TIME) != 0},
        // Life counters never read are read even while the host is busy: the node is not
        // followed without them.
        {DAS_STEP_STATUS_LIFE, life && wanted(DAS_VALID_LIFE) && (!quick || (valid & DAS_VALID_LIFE) == 0)},
        {DAS_STEP_STATUS_DELTA, life && wanted(DAS_VALID_DELTA) && !quick},
        {DAS_STEP_STATUS_STAT, config->Index.StatCount != 0 && wanted(DAS_VALID_STAT) && !quick},
        {DAS_STEP_STATUS_INFORMATION, wanted(DAS_VALID_INFORMATION)},
        {DAS_STEP_STATUS_EVENT, status->EventCount != record->LastEventCount && !quick},
        {DAS_STEP_STATUS_FAULT, !faultsCurrent && !quick},
        {DAS_STEP_STATUS_DISPLAY, !displayCurrent && !quick},
    };
    // The first match wins, so the table's order is the order of work, and the comparison needs
    // DAS_STEP_T values that rise in the same order. After the time read, a busy host with known
    // life counters and no clock to set gets only the information texts, or the end of the action.
    for (const auto& candidate : candidates) {
        // The clock access follows only the time read; the counters only steps before them.
        const bool after = finished < candidate.step && (candidate.step != DAS_STEP_STATUS_TIME_ACCESS_SET ||
                                                         finished <= DAS_STEP_STATUS_TIME_GET);
        if (after && candidate.applies) {
            record->ActionStep = candidate.step;
            return;
        }
    }
    finish(record);
}

uint8_t buildU8(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, uint8_t command, uint8_t value) {
    message->Frame.Payload[0] = value;
    return StartDasCommand(record, message, command, 1);
}

uint8_t buildU16(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, uint8_t command, uint16_t value) {
    PutU16Le(message->Frame.Payload, value);
    return StartDasCommand(record, message, command, 2);
}

// Sends the module's clock to the node. The clock is tested again, since it may have changed after
// the node's time was read. The stored time counter takes the new time before the node has
// answered.
uint8_t buildSetTime(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    RTC_TIME_T now;
    if (!trustedClock(now, kTrustedClockMinutes)) {
        // Nothing to set it from; the access mode is closed on the next pass.
        record->Flags &= static_cast<uint16_t>(~DAS_FLAG_SET_TIME);
        // Returning 0 means that no command was built in this call.
        record->ActionStep = DAS_STEP_STATUS_TIME_ACCESS_CLEAR;
        return 0;
    }
    const AN_LS_ID_T id = record->LinkSystemID;
    DAS_DATA_TIME_COUNTER_T counter{};
    // Starting from the stored record keeps the fields not set here, such as Counter1ms.
    if (const DAS_DATA_TIME_COUNTER_T* stored = GetDasTimeCounter(id)) counter = *stored;
    counter.SystemTime1s = ConvertRealToSystemTime(&now);
    counter.RealTime = AD_TIME_T{now.CountMinutes, now.Milliseconds, now.ZoneOffset};
    SetDasTimeCounter(id, &counter);
    uint8_t* payload = message->Frame.Payload;
    // Eight bytes in little-endian order: minutes at 0, milliseconds at 4, zone offset at 6. The
    // cast keeps the bit pattern of a negative offset.
    PutU32Le(payload, now.CountMinutes);
    PutU16Le(payload + 4, now.Milliseconds);
    PutU16Le(payload + 6, static_cast<uint16_t>(now.ZoneOffset));
    return StartDasCommand(record, message, AN_SYS_COMMAND_SET_TIME, 8);
}

// ---- Answers -----------------------------------------------------------------------------------------

void processSystem(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const uint8_t error = GetDasErrorFor(frame, size, AN_SYS_COMMAND_GET_GROUP16);
    DAS_DATA_STATUS_T status{};
    // These two errors do not end the action: an all-zero status is stored, and the other steps
    // can still follow.
    if (error == AD_SYS_ERROR_END || error == AD_SYS_ERROR_COMMAND) {
        storeOk(record, SetDasStatus(id, &status));
        return;
    }
    if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_GET_GROUP16)) return;
    // An odd last byte is dropped, so 21 bytes give 10 values. The cap keeps the count within the
    // array and the field index within a uint8_t.
    const uint16_t count = static_cast<uint16_t>(std::min<uint16_t>(size / 2, kMaxStatusValues));
    value16_t values[kMaxStatusValues];
    for (uint16_t i = 0; i < count; ++i) values[i] = GetU16Le(frame + 4 + 2 * i);
    if (configOf(record) != nullptr) {
        const uint8_t table = statusTableOf(record);
        for (uint16_t i = 0; i < count; ++i) {
            // A value beyond the table's fields is kept in the status record only.
            const DAS_DATA_VALUE16_T value{values[i], 0};
            SetDasValue16(id, &value, table, 0, static_cast<uint8_t>(i));
        }
    }
    // Parsing and storing are joined, so values that cannot be parsed end the action with the same
    // error as a failed store.
    storeOk(record, ParseDasStatus(id, &status, values, count) && SetDasStatus(id, &status));
}

void processTime(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const int64_t now = moduleSeconds();
    DAS_DATA_TIME_COUNTER_T counter{now, now, 0, {}};
    // A node that does not know the time command is no failure: the counter built from the
    // module's own time is stored as it stands.
    if (GetDasErrorFor(frame, size, AN_SYS_COMMAND_TIME) != AD_SYS_ERROR_COMMAND) {
        if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_TIME)) return;
        if (size < 4) {
            failWith(record, DAS_RESULT_ERROR_NEED_MORE_DATA);
            return;
        }
        const uint8_t* payload = frame + 4;
        // With now at 1000 s and a counter of 250000 ms, the offset below becomes 750 s, the
        // module time at which the node's counter stood at zero.
        counter.Counter1ms = GetU32Le(payload);
        // The wall time is optional. An answer of 4 to 11 bytes leaves RealTime at zero, which the
        // check below takes for a clock that was never set.
        if (size >= 12) DecodeAdTime(payload + 4, size - 4, counter.RealTime);
        RTC_TIME_T module;
        if (trustedClock(module, kTrustedClockMinutes)) {
            const uint32_t node = counter.RealTime.CountMinutes;
            // The smaller value is taken from the larger because both are unsigned: node 100 and
            // module 130 differ by 30, where a plain subtraction would wrap.
            const uint32_t difference =
                node > module.CountMinutes ? node - module.CountMinutes : module.CountMinutes - node;
            if (node <= kUnsetNodeMinutes || difference > kClockTolerance) record->Flags |= DAS_FLAG_SET_TIME;
        }
        // A node up longer than the module's clock reaches back would give a negative offset.
        counter.Offset1s = std::max<int64_t>(now - counter.Counter1ms / 1000, 0);
    }
    storeOk(record, SetDasTimeCounter(record->LinkSystemID, &counter));
}

// These three errors only mean that the clock cannot be set this way, so the time steps are given
// up without failing the action. Other errors go to JudgeDasResponse.
bool timeAccessRefused(const uint8_t* frame, uint16_t size) {
    const uint8_t error = GetDasErrorFor(frame, size, AN_SYS_COMMAND_ACTION);
    return error == AD_SYS_ERROR_COMMAND || error == AD_SYS_ERROR_MODE || error == AD_SYS_ERROR_ACTION;
}

// Returns whether the step is finished.
bool processTimeAccessSet(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (timeAccessRefused(frame, size)) {
        record->Step.AccessID = ADS_ACCESS_NONE;
        // With the flag dropped the refused attempt is not repeated, and returning true moves on
        // to the remaining steps.
        record->Flags &= static_cast<uint16_t>(~DAS_FLAG_SET_TIME);
        return true;
    }
    if (frame[3] != AN_SYS_COMMAND_ACTION) {
        record->Step.AccessID = ADS_ACCESS_NONE;
        // Called only for the error it leaves in Result.
        JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION);
        return false;
    }
    record->Step.AccessID = ADS_ACCESS_TIME;
    record->Flags |= DAS_FLAG_STATUS_MORE;
    // The step is moved by hand and false returned, because chooseNext resets Step, where the
    // access mode just opened is recorded.
    record->ActionStep = DAS_STEP_STATUS_TIME_SET;
    return false;
}

void processTimeAccessClear(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    // Both are reset before the answer is looked at, so neither outlives a closing that failed.
    record->Step.AccessID = ADS_ACCESS_NONE;
    record->Flags &= static_cast<uint16_t>(~DAS_FLAG_STATUS_MORE);
    if (!timeAccessRefused(frame, size)) JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION);
}

// One signature for the three counter sets, so that processCounters can serve them all.
typedef bool (*COUNTER_STORE_T)(AN_LS_ID_T, index16_t, uint32_t);

// Stores an answer made of 32-bit counters one by one. Life and delta answers share a command, so
// only the store function tells them apart.
void processCounters(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, uint8_t command,
                     COUNTER_STORE_T store, bool statistics) {
    const AN_LS_ID_T id = record->LinkSystemID;
    if (GetDasErrorFor(frame, size, command) == AD_SYS_ERROR_COMMAND) {
        storeOk(record, store(id, kDasIndex16None, 0));
        return;
    }
    if (!JudgeDasResponse(record, frame, size, command)) return;
    const DAS_DATA_CONFIG_T* config = configOf(record);
    if (config == nullptr) {
        failWith(record, DAS_RESULT_ERROR_INTERNAL);
        return;
    }
    const uint16_t limit = statistics ? config->Index.StatCount : config->Index.LifeCount;
    // Counters beyond the configured number are ignored, and a short answer fills only the first
    // ones: 40 bytes hold 10 counters, of which a limit of 8 keeps 8.
    const uint16_t count = static_cast<uint16_t>(std::min<uint16_t>(size / 4, limit));
    for (uint16_t i = 0; i < count; ++i) {
        if (!storeOk(record, store(id, i, GetU32Le(frame + 4 + 4 * i)))) return;
    }
}

bool storeLife(AN_LS_ID_T id, index16_t index, uint32_t value) { return SetDasLifeCounter(id, index, value); }
bool storeDelta(AN_LS_ID_T id, index16_t index, uint32_t value) {
    return SetDasDeltaCounter(id, index, value);
}
bool storeStat(AN_LS_ID_T id, index16_t index, uint32_t value) { return SetDasStatCounter(id, index, value); }

// Both errors mean that there is nothing more to read, so callers close their step without failing
// the action.
bool isEndOf(const uint8_t* frame, uint16_t size, uint8_t command) {
    const uint8_t error = GetDasErrorFor(frame, size, command);
    return error == AD_SYS_ERROR_END || error == AD_SYS_ERROR_COMMAND;
}

// Returns whether the step is finished.
bool processInformation(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    if (isEndOf(frame, size, AN_SYS_COMMAND_GET_INFO)) {
        // The node may run out of texts before the local set is full. The set is marked valid all
        // the same, or it would be asked for again on each status.
        SetDasDataValidFlags(id, DAS_VALID_INFORMATION);
        return true;
    }
    if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_GET_INFO)) return false;
    if (size < 2) {
        failWith(record, DAS_RESULT_ERROR_NEED_MORE_DATA);
        return false;
    }
    const symbol16_t symbol = GetU16Le(frame + 4);
    const uint8_t* text = frame + 6;
    // The symbol takes the first two bytes. Trailing blanks, control characters and zero bytes are
    // trimmed next, and a text of nothing but padding ends with length 0.
    uint16_t length = static_cast<uint16_t>(size - 2);
    while (length > 0 && text[length - 1] <= ' ') --length;
    if (!storeOk(record, SetDasInformation(id, record->ActionSubstep, text, length, symbol))) return false;
    if (DasInformationIsLoaded(id)) {
        SetDasDataValidFlags(id, DAS_VALID_INFORMATION);
        return true;
    }
    // BuildDasStatus puts this number into the next request as the index of the text.
    ++record->ActionSubstep;
    record->Flags |= DAS_FLAG_STATUS_MORE;
    return false;
}

bool decodeEvent(const uint8_t* payload, uint16_t size, AD_SYS_EVENT_LOG_ENTRY_T& entry) {
    // Callers must have checked for at least 10 bytes; sizes from 10 to 15 take the short form.
    if (size >= kFullEventSize) return DecodeAdSysEventLogEntry(payload, size, entry);
    // The short form: a millisecond time stamp and a 16-bit value.
    const uint32_t timestamp1ms = GetU32Le(payload);
    // A stamp of 125000 becomes 2 minutes and 5000 milliseconds. The remainder stays below 60000
    // and so fits 16 bits.
    entry.CountMinutes = timestamp1ms / 60000;
    entry.Milliseconds = static_cast<uint16_t>(timestamp1ms % 60000);
    entry.EventID = GetU16Le(payload + 4);
    entry.UnitID = GetU16Le(payload + 6);
    entry.Value = GetU16Le(payload + 8);
    // Fault bits get codes in steps of 100: 2563 gives 200 and the last one, 2608, gives 4700.
    // Other events get 0.
    entry.ExtendedCode = entry.EventID >= kFaultBitFirst && entry.EventID <= kFaultBitLast
                             ? static_cast<uint16_t>((entry.EventID - kFaultBitFirst) * 100)
                             : 0;
    return true;
}

// Lets events and faults share the null check; a missing status counts as 0.
uint16_t statusCount(AN_LS_ID_T id, uint16_t DAS_DATA_STATUS_T::*member) {
    const DAS_DATA_STATUS_T* status = GetDasStatus(id);
    return status != nullptr ? status->*member : 0;
}

// Returns whether the step is finished.
bool processEvent(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    bool done = isEndOf(frame, size, AN_SYS_COMMAND_EVENT);
    if (!done) {
        if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_EVENT)) return false;
        if (size < kShortEventSize) {
            failWith(record, DAS_RESULT_ERROR_NEED_MORE_DATA);
            return false;
        }
        AD_SYS_EVENT_LOG_ENTRY_T entry{};
        decodeEvent(frame + 4, size, entry);
        if (!storeOk(record, PushDasEventLogEntry(id, &entry))) return false;
        // At most 66 events a pass, so that a busy node does not hold the status for long.
        if (record->ActionSubstep < kLastEventSubstep) {
            // The event request carries no index, so the substep only counts here, while for
            // faults it is sent as the entry number.
            ++record->ActionSubstep;
            return false;
        }
        done = true;
    }
    // Taken from the stored status, not from the entries read, and only when the pass ends. A
    // failed read returns earlier, so the counts still differ and a later status tries again.
    record->LastEventCount = statusCount(id, &DAS_DATA_STATUS_T::EventCount);
    return done;
}

// Returns whether the step is finished.
bool processFault(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    if (!isEndOf(frame, size, AN_SYS_COMMAND_FAULT)) {
        if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_FAULT)) return false;
        if (size < kFullEventSize) {
            failWith(record, DAS_RESULT_ERROR_NEED_MORE_DATA);
            return false;
        }
        AD_SYS_EVENT_LOG_ENTRY_T entry{};
        DecodeAdSysEventLogEntry(frame + 4, size, entry);
        if (record->ActionSubstep == 0) ClearAllDasFaultEvents(id);
        if (!storeOk(record, PushDasFaultEventEntry(id, &entry))) return false;
        // At the limit the step closes just as if the node had reported the end of its list.
        if (record->ActionSubstep < kLastFaultSubstep) {
            ++record->ActionSubstep;
            record->Flags |= DAS_FLAG_STATUS_MORE;
            return false;
        }
    }
    record->LastFaultCount = statusCount(id, &DAS_DATA_STATUS_T::FaultCount);
    SetDasDataValidFlags(id, DAS_VALID_FAULT_EVENTS);
    record->Flags &= static_cast<uint16_t>(~DAS_FLAG_STATUS_MORE);
    return true;
}

void processDisplay(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    static const uint8_t kEmpty = 0;
    // Only a text answer that names the requested symbol is taken. Anything else, an error
    // included, stores an empty text and does not fail the action.
    if (frame[3] == AN_SYS_COMMAND_GET_TEXT && size >= 2 && GetU16Le(frame + 4) == kDisplayBasic2x4) {
        SetDasDisplayText(id, frame + 6, static_cast<uint16_t>(size - 2));
    } else {
        SetDasDisplayText(id, &kEmpty, 0);
    }
    SetDasDataValidFlags(id, DAS_VALID_DISPLAY);
    record->Flags &= static_cast<uint16_t>(~DAS_FLAG_DISPLAY);
}

}  // namespace

// Composes the request for ActionStep. The step is moved elsewhere, except on the first call and
// when the clock step finds nothing to send.
uint8_t BuildDasStatus(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    uint8_t* payload = message->Frame.Payload;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            record->ActionStep = DAS_STEP_STATUS_SYSTEM;
            [[fallthrough]];
        case DAS_STEP_STATUS_SYSTEM:
            payload[0] = statusTableOf(record);
            payload[1] = 0;
            PutU16Le(payload + 2, 0);
            return StartDasCommand(record, message, AN_SYS_COMMAND_GET_GROUP16, 4);
        case DAS_STEP_STATUS_TIME_GET:
            return StartDasCommand(record, message, AN_SYS_COMMAND_TIME, 0);
        case DAS_STEP_STATUS_TIME_ACCESS_SET:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_TIME);
        case DAS_STEP_STATUS_TIME_SET:
            return buildSetTime(record, message);
        case DAS_STEP_STATUS_TIME_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        case DAS_STEP_STATUS_LIFE:
            return StartDasCommand(record, message, AN_SYS_COMMAND_LIFE, 0);
        case DAS_STEP_STATUS_DELTA:
            // The life command again, now with a four-byte payload whose first byte is 1. The
            // step, not the answer, decides where the counters are stored.
            std::memset(payload, 0, 4);
            payload[0] = 1;
            return StartDasCommand(record, message, AN_SYS_COMMAND_LIFE, 4);
        case DAS_STEP_STATUS_STAT:
            return StartDasCommand(record, message, AN_SYS_COMMAND_STATISTICS, 0);
        case DAS_STEP_STATUS_INFORMATION:
            return buildU8(record, message, AN_SYS_COMMAND_GET_INFO,
                           static_cast<uint8_t>(std::min<uint16_t>(record->ActionSubstep, 255)));
        case DAS_STEP_STATUS_EVENT:
            return StartDasCommand(record, message, AN_SYS_COMMAND_EVENT, 0);
        case DAS_STEP_STATUS_FAULT:
            return buildU16(record, message, AN_SYS_COMMAND_FAULT, record->ActionSubstep);
        case DAS_STEP_STATUS_DISPLAY:
            return buildU16(record, message, AN_SYS_COMMAND_GET_TEXT, kDisplayBasic2x4);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasStatus(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    // Kept before the handler runs, because a handler may change ActionStep and chooseNext needs
    // the step that was finished.
    const DAS_STEP_T step = record->ActionStep;
    bool finished = true;
    switch (step) {
        case DAS_STEP_STATUS_SYSTEM:
            processSystem(record, frame, size);
            break;
        case DAS_STEP_STATUS_TIME_GET:
            processTime(record, frame, size);
            break;
        case DAS_STEP_STATUS_TIME_ACCESS_SET:
            finished = processTimeAccessSet(record, frame, size);
            break;
        case DAS_STEP_STATUS_TIME_SET:
            // The answer is not examined: whatever the node said, the flag is dropped and the next
            // exchange closes the access mode.
            record->Flags &= static_cast<uint16_t>(~DAS_FLAG_SET_TIME);
            record->ActionStep = DAS_STEP_STATUS_TIME_ACCESS_CLEAR;
            finished = false;
            break;
        case DAS_STEP_STATUS_TIME_ACCESS_CLEAR:
            processTimeAccessClear(record, frame, size);
            break;
        case DAS_STEP_STATUS_LIFE:
            processCounters(record, frame, size, AN_SYS_COMMAND_LIFE, storeLife, false);
            break;
        case DAS_STEP_STATUS_DELTA:
            processCounters(record, frame, size, AN_SYS_COMMAND_LIFE, storeDelta, false);
            break;
        case DAS_STEP_STATUS_STAT:
            processCounters(record, frame, size, AN_SYS_COMMAND_STATISTICS, storeStat, true);
            break;
        case DAS_STEP_STATUS_INFORMATION:
            finished = processInformation(record, frame, size);
            break;
        case DAS_STEP_STATUS_EVENT:
            finished = processEvent(record, frame, size);
            break;
        case DAS_STEP_STATUS_FAULT:
            finished = processFault(record, frame, size);
            break;
        case DAS_STEP_STATUS_DISPLAY:
            processDisplay(record, frame, size);
            break;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
    // Handlers that return nothing count as finished even after a failure; chooseNext sees the
    // error in Result and leaves the step alone.
    if (finished) chooseNext(record, step);
}
