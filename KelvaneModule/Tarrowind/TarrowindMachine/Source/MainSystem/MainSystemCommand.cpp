// The command server: standard node commands on the own dictionary, answered with responses or
// error responses; the commands with a task (set time, storage) finish in PollMainSystemCommand.
#include <cstring>

#include "Functions/ByteOrder.h"
#include "Hardware/Rtc.h"
#include "MainClass/Base/MainDataAction.h"
#include "MainClass/Base/MainDataTrace.h"
#include "MainData/MainData.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"
#include "MainSystem/MainSystemData.h"

namespace {

// Command codes from byte 3 of the frame. Most are answered inside ProcessMainSystemCommand;
// CMD_SET_TIME and most CMD_STORAGE actions only leave a PollState behind and are answered by
// PollMainSystemCommand.
enum : uint8_t {
    CMD_TABLE = 3,
    CMD_SERIAL = 4,
    CMD_TIME = 5,
    CMD_LIFE = 6,
    CMD_EVENT = 7,
    CMD_STAT = 8,
    CMD_FAULT = 9,
    CMD_GET_FIELD16 = 16,
    CMD_GET_GROUP16 = 17,
    CMD_SET_FIELD16 = 18,
    CMD_SET_GROUP16 = 19,
    CMD_GET_INFO = 24,
    CMD_SET_INFO = 25,
    CMD_SET_TIME = 26,
    CMD_GET_TEXT = 27,
    CMD_SET_TEXT = 28,
    CMD_ACTION = 32,
    CMD_CALIBRATE = 34,
    CMD_TRACE = 33,
    CMD_STORAGE = 35,
    CMD_SCOPE_DATA = 120,
};

// Actions of CMD_STORAGE, read from the first two payload bytes.
enum : uint16_t {
    STORAGE_SIZE = 5408,
    STORAGE_READ = 5409,
    STORAGE_WRITE = 5410,
    STORAGE_ERASE = 5411,
    STORAGE_BLANK = 5412,
    STORAGE_CRC32 = 5413,
};
// A write carries 12 bytes of parameters before its data: 12 + 532 = 544, exactly the payload room
// of MAIN_SYSTEM_FRAME_SIZE.
constexpr uint32_t kStorageMax = 532;

enum : uint8_t { EVENT_NEXT = 0, EVENT_GOTO = 1, EVENT_PURGE = 250 };

constexpr uint8_t AD_SYS_ERROR_END_CODE = 4;
// 255 is also the count GetMainDataGroup16 gives for an unknown table, so a real group has at most
// 254 values, or 508 bytes on the wire.
constexpr uint8_t kGroupMax = 255;

// The server's state is the shared MainSystemData. Its one Frame holds the response header and
// payload and, for tasks, the waiting parameters, so only one command can be in progress.
MAIN_SYSTEM_DATA_T& d = MainSystemData;

uint8_t* responsePayload() { return d.Frame + 4; }

// These commands are refused in the reset mode and from MAIN_MODE_SHUTDOWN on. CMD_STORAGE counts
// as a whole, so its size and read actions are refused there too.
bool isWriteCommand(uint8_t command) {
    return command == CMD_SET_FIELD16 || command == CMD_SET_GROUP16 || command == CMD_SET_INFO ||
           command == CMD_SET_TIME || command == CMD_SET_TEXT || command == CMD_ACTION ||
           command == CMD_CALIBRATE || command == CMD_STORAGE;
}

// Sends the prepared response (d.Frame, d.FramePaySize bytes); false when no frame was free.
bool sendResponse() {
    AN_SYS_TX_T* record = nullptr;
    // Bytes 0, 2 and 3 are the type, target and command prepared by ProcessMainSystemCommand.
    // d.Frame is left unchanged, so a failed attempt can be repeated.
    uint8_t* frame = QueueMainSystemTx(d.Link, d.Frame[0], d.Frame[2], d.Frame[3], d.FramePaySize, &record);
    if (frame == nullptr) {
        return false;
    }
    std::memcpy(frame + 4, responsePayload(), d.FramePaySize);
    FlushMainSystemTx(record, frame, d.FramePaySize);
    return true;
}

// Makes a single attempt to send. A response that has to wait for a free frame goes through
// MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE instead.
void respond(uint16_t size) {
    d.FramePaySize = size;
    sendResponse();
}

// Turns the prepared response into an error response {command, error, value} for the transmit
// task, as SendMainSystemErrorResponse sends one at once.
void prepareErrorResponse(uint8_t error, uint16_t value) {
    uint8_t* out = responsePayload();
    // The refused command has to be saved into the payload before the header's command byte is
    // cleared below.
    out[0] = d.Frame[3];
    out[1] = error;
    PutU16Le(out + 2, value);
    d.Frame[3] = 0;  // the error command
    d.FramePaySize = 4;
    // Frame[2] is the requester, since source and target were swapped when the response header was
    // built.
    DropMainSystemAccessOnError(d.Frame[2], error);
}

// Event entry on the wire (16 bytes).
void packEvent(uint8_t* out, const AD_SYS_EVENT_LOG_ENTRY_T& e) {
    PutU32Le(out, e.CountMinutes);
    PutU16Le(out + 4, e.Milliseconds);
    PutU16Le(out + 6, e.EventID);
    PutU16Le(out + 8, e.ExtendedCode);
    PutU16Le(out + 10, e.UnitID);
    PutU32Le(out + 12, e.Value);
}

uint64_t eventTime(uint32_t minutes, uint16_t milliseconds) {
    // Widened before multiplying: from 71583 minutes (about 50 days) on, the product no longer
    // fits 32 bits.
    return static_cast<uint64_t>(minutes) * 60000 + milliseconds;
}

// Event reading: every entry looked at leaves the log. True with `out` filled when one is given.
bool readEvent(uint8_t request, uint64_t time, AD_SYS_EVENT_LOG_ENTRY_T* out) {
    AD_SYS_EVENT_LOG_ENTRY_T entry;
    switch (request) {
        case EVENT_NEXT:
            // The entry is peeked first, so one later than the given time stays in the log and the
            // request ends with END.
            if (!PeekMainEvent(&entry) || eventTime(entry.CountMinutes, entry.Milliseconds) > time) {
                return false;
            }
            PopMainEvent(out);
            return true;
        case EVENT_GOTO:
            // Entries older than the time are discarded on the way. With entries at 1000, 2000 and
            // 3000 and a time of 2000, the second is returned and only the third remains.
            while (PopMainEvent(&entry)) {
                if (eventTime(entry.CountMinutes, entry.Milliseconds) >= time) {
                    *out = entry;
                    return true;
                }
            }
            return false;
        case EVENT_PURGE:
            // Peeking keeps the first entry that is not older: in the same example 2000 and 3000
            // remain. Nothing is returned, so a completed purge is answered with END as well.
            while (PeekMainEvent(&entry) && eventTime(entry.CountMinutes, entry.Milliseconds) < time) {
                PopMainEvent(nullptr);
            }
            return false;
        default:
            return false;
    }
}

// TABLE: the wire form of one dictionary item; the size, or -1 for END, -2 for REQUEST.
int tableItem(uint8_t type, uint16_t argument1, uint32_t argument2, uint8_t* out) {
    // Filled in by the list entry and field getters, whose items vary in length; the other items
    // have fixed sizes.
    uint16_t size = 0;
    switch (type) {
        case 0:
            // Type 0 succeeds with an empty response.
            return 0;
        case 1:
            // Constants are the one type sent all together, packed one after another; both
            // arguments are ignored.
            for (uint16_t i = 0; i < GetMainSystemDataTableConstantCount(); i++) {
                GetMainSystemDataTableConstant(i, out + AD_SYS_TABLE_CONSTANT_SIZE * i);
            }
            return static_cast<int>(GetMainSystemDataTableConstantCount() * AD_SYS_TABLE_CONSTANT_SIZE);
        case 2:
            return GetMainSystemDataTableList(argument1, out) ? static_cast<int>(AD_SYS_TABLE_LIST_SIZE) : -1;
        case 3:
            return GetMainSystemDataTableListEntry(argument1, argument2, out, &size) ? size : -1;
        case 4:
            return GetMainSystemDataTableUnit(argument1, out) ? static_cast<int>(AD_SYS_TABLE_UNIT_SIZE) : -1;
        case 5:
            return GetMainSystemDataTableLayout(argument1, out) ? static_cast<int>(AD_SYS_TABLE_LAYOUT_SIZE)
                                                                : -1;
        case 6:
            return GetMainSystemDataTableField(argument1, argument2, out, &size) ? size : -1;
        case 7:
            return GetMainSystemDataTableTokenRule(argument1, out) ? static_cast<int>(AD_SYS_TOKEN_RULE_SIZE)
                                                                   : -1;
        // Types 8 and 9 are recognised but have no items, so they give END, while an unknown type
        // gives REQUEST.
        case 8:
        case 9:
            return -1;
        default:
            return -2;
    }
}

void startSetTime(const uint8_t* payload) {
    // The parameters wait in the response buffer until the task runs.
    std::memcpy(responsePayload(), payload, 8);
    // No response goes out yet. The clock is set on the next PollMainSystemCommand, which then
    // sends the answer.
    d.PollState = MAIN_SYSTEM_POLL_SET_RTC_PENDING;
}

void runSetTime() {
    const uint8_t* parameters = responsePayload();
    uint8_t done = 0;
    SetRealTime(&done, GetU32Le(parameters), GetU16Le(parameters + 4),
                static_cast<int16_t>(GetU16Le(parameters + 6)));
    // The clock is read back, so the event and the life counter record the time it really holds,
    // not the one requested.
    const RTC_TIME_T now = GetRealTime(true);
    // A clock still below RTC_VALID_MINUTES after setting is logged as a time reset instead of a
    // time set.
    const uint16_t event = now.CountMinutes < RTC_VALID_MINUTES ? ADS_EVENT_TIME_RESET : ADS_EVENT_TIME_SET;
    LogMainEvent(event, 0, ADS_EVENT_TIME_RESET_UNIT, now.CountMinutes);
    // When the AD_LIFE_SET_TIME counter is not accepted, the time goes to AD_LIFE_GET_TIME
    // instead.
    if (!SetMainDataLifeCounter(AD_LIFE_SET_TIME, now.CountMinutes)) {
        SetMainDataLifeCounter(AD_LIFE_GET_TIME, now.CountMinutes);
    }
    MainDataStateFlags |= MAIN_DATA_STATE_FLAG_LIFE_SAVE;
    d.TaskResult = done;
    // The answer is empty; the parameters still lying in the buffer must not be sent along.
    d.FramePaySize = 0;
}

// Write, erase, blank and CRC-32 as tasks. The medium is read-only to the network, so each
// completes with result 0 and is answered INTERNAL; a write shorter than its count writes
// nothing, since the bytes after its payload are not its data.
void runStorageTask() {
    const uint8_t* parameters = responsePayload();
    uint8_t result = 0;
    if (d.PollState == MAIN_SYSTEM_POLL_WRITE_PENDING) {
        const uint32_t count = GetU32Le(parameters + 8);
        // storage() limits a write's count to 532, so the sum cannot overflow. With a count of 100
        // the buffer must hold 112 bytes; if only 60 arrived, the write is skipped.
        if (d.FramePaySize >= 12 + count) {
            WriteMainDataStorage(&result, GetU16Le(parameters + 2), GetU32Le(parameters + 4), count,
                                 parameters + 12);
        }
    }
    d.TaskResult = result;
    // Must follow the write: the error response is built over the parameters in the same buffer.
    prepareErrorResponse(AD_SYS_ERROR_INTERNAL, 0);
}

void storage(const uint8_t* request, const uint8_t* payload, uint16_t size) {
    // The caller has checked for 12 bytes: action at 0, medium at 2, offset at 4 and count at 8.
    const uint16_t action = GetU16Le(payload);
    const uint16_t medium = GetU16Le(payload + 2);
    const uint32_t offset = GetU32Le(payload + 4);
    const uint32_t count = GetU32Le(payload + 8);
    switch (action) {
        case STORAGE_SIZE: {
            uint32_t total, defined, largest;
            GetMainDataStorageSize(medium, &total, &defined, &largest);
            PutU32Le(responsePayload(), total);
            PutU32Le(responsePayload() + 4, defined);
            PutU32Le(responsePayload() + 8, largest);
            respond(12);
            return;
        }
        case STORAGE_READ: {
            // The data is read straight into the response buffer, so the count has to be bounded
            // before the read.
            if (count < 1 || count > kStorageMax) {
                SendMainSystemErrorResponse(d.Link, request, AD_SYS_ERROR_VALUE, 0);
                return;
            }
            uint8_t done = 0;
            ReadMainDataStorage(&done, medium, offset, count, responsePayload());
            d.FramePaySize = static_cast<uint16_t>(count);
            d.TaskResult = done;
            // The data is already in place and only the sending is left to PollMainSystemCommand,
            // which can hold it back and try again.
            d.PollState = MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE;
            return;
        }
        case STORAGE_WRITE:
        case STORAGE_ERASE:
        case STORAGE_BLANK:
        case STORAGE_CRC32: {
            const bool write = action == STORAGE_WRITE;
            // Only a write brings data that must fit the frame. The other actions have no upper
            // limit here, just a count other than 0.
            if (write ? count < 1 || count > kStorageMax : count == 0) {
                SendMainSystemErrorResponse(d.Link, request, AD_SYS_ERROR_VALUE, 0);
                return;
            }
            // The parameters, and as much of a write's data as arrived, wait in the response
            // buffer until the task runs.
            const uint32_t wanted = write ? 12 + count : 12;
            // For a write of 100 bytes 112 are wanted: a payload of 60 is kept as 60, one of 200
            // is cut to 112. runStorageTask compares this size with the count to detect missing
            // data.
            d.FramePaySize = static_cast<uint16_t>(size < wanted ? size : wanted);
            std::memcpy(responsePayload(), payload, d.FramePaySize);
            // STORAGE_BLANK runs under the FILL state. The four states share runStorageTask, which
            // only tells the write apart.
            d.PollState = action == STORAGE_WRITE   ? MAIN_SYSTEM_POLL_WRITE_PENDING
                          : action == STORAGE_ERASE ? MAIN_SYSTEM_POLL_ERASE_PENDING
                          : action == STORAGE_BLANK ? MAIN_SYSTEM_POLL_FILL_PENDING
                                                    : MAIN_SYSTEM_POLL_CRC32_PENDING;
            return;
        }
        default:
            SendMainSystemErrorResponse(d.Link, request, AD_SYS_ERROR_REQUEST, 0);
            return;
    }
}

}  // namespace

// Builds the response header first, since respond() and the tasks rely on it, then checks the mode
// and serves the command. Both d.Frame and PollState are overwritten, so pending work must be
// finished through PollMainSystemCommand before the next command comes in.
void ProcessMainSystemCommand(uint8_t link, const uint8_t* frame, uint16_t size) {
    d.Link = link;
    d.PollState = MAIN_SYSTEM_POLL_NONE;
    // The response keeps the request's tag so the requester can match it, and swaps source and
    // target to travel back.
    d.Frame[0] = static_cast<uint8_t>((frame[0] & AN_SYS_TYPE_TAG_MASK) | AN_SYS_TYPE_RESPONSE);
    d.Frame[1] = frame[2];
    d.Frame[2] = frame[1];
    d.Frame[3] = frame[3];
    const uint8_t command = frame[3];
    const uint8_t requester = frame[1];
    const uint8_t* payload = frame + 4;
    uint8_t* out = responsePayload();
    const MAIN_MODE_ENUM mode = GetMainModeIndex();
    // Relies on the order of MAIN_MODE_ENUM: each mode from MAIN_MODE_SHUTDOWN upwards refuses
    // writes. The error's value tells the requester the current mode.
    if (isWriteCommand(command) && (mode == MAIN_MODE_RESET || mode >= MAIN_MODE_SHUTDOWN)) {
        SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_MODE, mode);
        return;
    }
    // Sends the error itself, with the required size as its value, so a caller only has to return.
    // It must run before the payload is read.
    auto tooShort = [&](uint16_t minimum) {
        if (size >= minimum) {
            return false;
        }
        SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_PAYLOAD, minimum);
        return true;
    };
    switch (command) {
        case CMD_TABLE: {
            if (tooShort(8)) {
                return;
            }
            const int result = tableItem(payload[0], GetU16Le(payload + 2), GetU32Le(payload + 4), out);
            // Negative results are error markers; 0 is a valid size and gives an empty response.
            if (result == -1) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
            } else if (result == -2) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_REQUEST, 0);
            } else {
                respond(static_cast<uint16_t>(result));
            }
            return;
        }
        case CMD_SERIAL: {
            char serial[17];
            const uint16_t length = GetMainSystemDataSerial(serial, sizeof serial);
            std::memcpy(out, serial, length);
            respond(length);
            return;
        }
        case CMD_TIME:
            GetMainSystemDataTimeCounter(out);
            respond(AD_SYS_TIME_COUNTER_SIZE);
            return;
        case CMD_LIFE: {
            // The payload is optional: without it the flag is false.
            const bool delta = size >= 1 && payload[0] != 0;
            for (uint8_t i = 0; i < AD_LIFE_USED; i++) {
                PutU32Le(out + 4 * i, GetMainSystemDataLifeCounter(i, delta));
            }
            respond(4 * AD_LIFE_USED);
            return;
        }
        case CMD_EVENT: {
            uint8_t request = EVENT_NEXT;
            // A request shorter than 8 bytes means the next entry of any age, as no event time can
            // exceed this limit.
            uint64_t time = UINT64_MAX;
            if (size >= 8) {
                request = payload[0];
                time = eventTime(GetU32Le(payload + 4), GetU16Le(payload + 2));
            }
            AD_SYS_EVENT_LOG_ENTRY_T entry;
            // Reading takes the entry out of the log before the response is sent.
            if (readEvent(request, time, &entry)) {
                packEvent(out, entry);
                respond(16);
            } else {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
            }
            return;
        }
        case CMD_STAT:
            // 23 counters of 4 bytes make the 92 bytes sent below.
            for (uint8_t i = 0; i < 23; i++) {
                PutU32Le(out + 4 * i, GetMainDataStatistic(i));
            }
            respond(92);
            return;
        case CMD_FAULT: {
            if (tooShort(2)) {
                return;
            }
            const uint16_t index = GetU16Le(payload);
            AD_SYS_EVENT_LOG_ENTRY_T entry;
            // The range is checked before narrowing to 8 bits; otherwise index 256 would be served
            // as fault 0.
            if (index > 63 || !GetMainEventFault(static_cast<uint8_t>(index), &entry)) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
                return;
            }
            packEvent(out, entry);
            respond(16);
            return;
        }
        case CMD_GET_FIELD16:
        case CMD_GET_GROUP16: {
            if (tooShort(4)) {
                return;
            }
            uint16_t values[kGroupMax];
            // Both commands read the whole group; GET_FIELD16 then picks the value at index
            // payload[1].
            const uint8_t count = GetMainDataGroup16(payload[0], GetU16Le(payload + 2), kGroupMax, values);
            // An unknown table has no group: it must not be served as 255 values.
            if (count == 255) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
                return;
            }
            if (command == CMD_GET_GROUP16) {
                for (uint8_t i = 0; i < count; i++) {
                    PutU16Le(out + 2 * i, values[i]);
                }
                respond(static_cast<uint16_t>(2 * count));
                return;
            }
            // Also catches an empty group, where even index 0 is out of range.
            if (payload[1] >= count) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_FIELD, payload[1]);
                return;
            }
            PutU16Le(out, values[payload[1]]);
            respond(2);
            return;
        }
        case CMD_SET_FIELD16: {
            if (tooShort(6)) {
                return;
            }
            uint16_t values[kGroupMax];
            const uint8_t count = GetMainDataGroup16(payload[0], GetU16Le(payload + 2), kGroupMax, values);
            // An unknown table (255) passes this check on purpose of the order here:
            // SetMainDataGroupValue16 below supplies its error code. The value reported for a bad
            // index is the group's count, while GET_FIELD16 reports the index asked for.
            if (count != 255 && payload[1] >= count) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_FIELD, count);
                return;
            }
            const uint8_t result =
                SetMainDataGroupValue16(payload[0], GetU16Le(payload + 2), payload[1], GetU16Le(payload + 4));
            SendMainSystemErrorResponse(link, frame, result, 0);
            return;
        }
        case CMD_SET_GROUP16: {
            if (tooShort(4)) {
                return;
            }
            // Called with a count of 0 and no values, so nothing beyond the table and the index at
            // offset 2 is taken from the payload.
            const uint8_t result = SetMainDataGroup16(payload[0], GetU16Le(payload + 2), 0, nullptr);
            SendMainSystemErrorResponse(link, frame, result, 0);
            return;
        }
        case CMD_GET_INFO:
            if (tooShort(1)) {
                return;
            }
            // Any request of sufficient size gets END; the payload is not looked at.
            SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
            return;
        case CMD_SET_INFO:
            if (tooShort(2)) {
                return;
            }
            // The requester must currently hold exactly this access ID. The error's value names
            // the ID that is needed.
            if (GetMainSystemAccessID(requester) != ADS_ACCESS_INFORMATION) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_ACCESS, ADS_ACCESS_INFORMATION);
                return;
            }
            SendMainSystemErrorResponse(link, frame, SetMainSystemDataInformation(payload[0], nullptr), 0);
            return;
        case CMD_SET_TIME:
            if (tooShort(8)) {
                return;
            }
            // Access is checked when the command arrives, not again when the task runs.
            if (GetMainSystemAccessID(requester) != ADS_ACCESS_TIME) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_ACCESS, ADS_ACCESS_TIME);
                return;
            }
            startSetTime(payload);
            return;
        case CMD_GET_TEXT: {
            if (tooShort(2)) {
                return;
            }
            const uint16_t symbol = GetU16Le(payload);
            char text[9];
            // 65535 marks a symbol without text.
            if (GetMainDataSymbolText(text, symbol) == 65535) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
                return;
            }
            PutU16Le(out, symbol);
            // Exactly 8 characters go out without a terminator; with the 2-byte symbol in front
            // that makes 10 bytes.
            std::memcpy(out + 2, text, 8);
            respond(10);
            return;
        }
        case CMD_SET_TEXT: {
            if (tooShort(2)) {
                return;
            }
            // The text has no length field: it is whatever follows the symbol, so a 7-byte payload
            // carries 5 characters. The size check above keeps the subtraction from going below 0.
            const uint8_t result =
                SetMainDataSymbolText(static_cast<uint16_t>(size - 2),
                                      reinterpret_cast<const char*>(payload + 2), GetU16Le(payload));
            if (result == 0) {
                SendMainSystemEmptyResponse(link, frame);
            } else {
                SendMainSystemErrorResponse(link, frame, result, 0);
            }
            return;
        }
        case CMD_ACTION: {
            if (tooShort(8)) {
                return;
            }
            // The requester is passed along with the action, and the action's own result goes to
            // d.TaskResult, separate from the code that decides the answer.
            const uint8_t result = RunMainDataAction(&d.TaskResult, GetU16Le(payload), GetU16Le(payload + 2),
                                                     GetU32Le(payload + 4), requester);
            if (result == 0) {
                SendMainSystemEmptyResponse(link, frame);
            } else {
                SendMainSystemErrorResponse(link, frame, result, 0);
            }
            return;
        }
        case CMD_CALIBRATE:
            if (tooShort(8)) {
                return;
            }
            RunMainSystemDataCalibration();
            SendMainSystemEmptyResponse(link, frame);
            return;
        case CMD_STORAGE:
            if (tooShort(12)) {
                return;
            }
            // Answers at once or leaves a PollState, depending on the action.
            storage(frame, payload, size);
            return;
        case CMD_TRACE:
            if (tooShort(6)) {
                return;
            }
            // The response is written directly into the response buffer, ready for respond().
            SetMainDataTrace(payload, size, out);
            respond(AD_SYS_RESPONSE_TRACE_SIZE);
            return;
        case CMD_SCOPE_DATA: {
            // The buffer is filled by the call itself; a size of 0 means there is no data to send.
            const uint16_t run = GetMainDataTraceBuffer(out);
            if (run == 0) {
                SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_END_CODE, 0);
            } else {
                respond(run);
            }
            return;
        }
        default:
            SendMainSystemErrorResponse(link, frame, AD_SYS_ERROR_COMMAND, 0);
            return;
    }
}

bool PollMainSystemCommand(void) {
    // A task and its response take two steps, so both normally finish in one call. The bound keeps
    // the loop from running on within a single update.
    for (int step = 0; step < 4; step++) {
        switch (d.PollState) {
            case MAIN_SYSTEM_POLL_NONE:
                return false;
            case MAIN_SYSTEM_POLL_SET_RTC_PENDING:
                runSetTime();
                // The state moves on as soon as the task has run, so a response that has to wait
                // never causes the clock to be set a second time.
                d.PollState = MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE;
                break;
            case MAIN_SYSTEM_POLL_WRITE_PENDING:
            case MAIN_SYSTEM_POLL_FILL_PENDING:
            case MAIN_SYSTEM_POLL_ERASE_PENDING:
            case MAIN_SYSTEM_POLL_CRC32_PENDING:
                runStorageTask();
                d.PollState = MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE;
                break;
            case MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE:
                // The prepared response stays in d.Frame while the data is synchronizing or no
                // transmit frame is free; true tells the caller to poll again.
                if (MainDataIsSynchronizing() || !sendResponse()) {
                    return true;  // again on the next update
                }
                d.PollState = MAIN_SYSTEM_POLL_NONE;
                return false;
            default:
                // A state without a handler is dropped, so the server cannot get stuck in it.
                d.PollState = MAIN_SYSTEM_POLL_NONE;
                return false;
        }
    }
    return d.PollState != MAIN_SYSTEM_POLL_NONE;
}
