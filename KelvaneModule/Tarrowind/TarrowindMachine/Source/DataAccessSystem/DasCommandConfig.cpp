// CONFIG: reads a node's self-description (constants, lists and their entries, units, table
// layouts and their fields) into the model, one table command per exchange. A node whose constants
// match the stored ones keeps its configuration after two exchanges; a read that a failed node cut
// short goes on where it stopped when the node comes back with the same constants.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Functions/ByteOrder.h"

namespace {

constexpr uint16_t kTableCommandSize = 8;
constexpr uint16_t kTraceCommandSize = 16;
constexpr size_t kMaxConstantPairs = kDasFramePayloadSize / sizeof(AD_SYS_TABLE_CONSTANT_T);  // 136
// Sizes in bytes of the fixed part of each table answer, without the frame header. In entry and
// field answers a text follows the fixed part.
constexpr size_t kListSize = 8;
constexpr size_t kEntrySetSize = 12;
constexpr size_t kShortUnitSize = 10;
constexpr size_t kUnitSize = 12;
constexpr size_t kLayoutSize = 12;
constexpr size_t kFieldSetSize = 24;
// The highest index a read may reach: 252 still advances to 253, but an advance from 253 ends the
// action. kLastEntry16 does the same for the entries of a list.
constexpr uint8_t kLastIndex8 = 253;
constexpr uint16_t kLastEntry16 = 65533;
constexpr DAS_RESULT_T kResultInfiniteLoop = 44;
constexpr DAS_RESULT_T kResultIncompatible = 25;

// Type, a zero byte, a 16-bit and a 32-bit argument make up the 8 bytes. The first argument picks
// the table item; the second picks the entry or field within it and is 0 for the other types.
uint8_t buildTableCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, uint8_t type,
                          uint16_t argument1, uint32_t argument2) {
    uint8_t* payload = message->Frame.Payload;
    payload[0] = type;
    payload[1] = 0;
    PutU16Le(payload + 2, argument1);
    PutU32Le(payload + 4, argument2);
    return StartDasCommand(record, message, AN_SYS_COMMAND_TABLE, kTableCommandSize);
}

// No samples, every source off: the node stops a trace a previous host may have left running.
uint8_t buildTraceOff(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    uint8_t* payload = message->Frame.Payload;
    // GenerateDasCommand resets only the header and the size, so the payload may still hold an
    // earlier command. The clear has to come before the writes below, which it would otherwise
    // wipe out.
    std::memset(payload, 0, kTraceCommandSize);
    std::memset(payload + 4, 255, 5);  // Source1 to Source4, TriggerSource
    payload[10] = 128;                 // TriggerDelay
    return StartDasCommand(record, message, AN_SYS_COMMAND_TRACE, kTraceCommandSize);
}

// The position is reset together with the step because the indexes reached in one table mean
// nothing in the next.
void nextStep(DAS_MAIN_SYSTEM_T* record, DAS_STEP_T step) {
    record->ActionStep = step;
    ResetMainSystemDasStep(&record->Step);
}

// True when the answer ends the current table read: END for the table command. END naming another
// command and any other unexpected answer fail the action.
bool isEnd(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const uint8_t error = GetMainSystemDasErrorCode(frame, size);
    if (error == AD_SYS_ERROR_END && frame[4] == AN_SYS_COMMAND_TABLE) return true;
    // The callers come here only when the frame's command is not TABLE, so this check cannot
    // succeed; it is called for the error result it sets.
    JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_TABLE);
    return false;
}

// A node that never answers END would be read for ever.
bool advance8(DAS_MAIN_SYSTEM_T* record, uint8_t& index) {
    if (index >= kLastIndex8) {
        record->Result = kResultInfiniteLoop;
        return false;
    }
    ++index;
    return true;
}

bool advance16(DAS_MAIN_SYSTEM_T* record, uint16_t& index) {
    if (index >= kLastEntry16) {
        record->Result = kResultInfiniteLoop;
        return false;
    }
    ++index;
    return true;
}

// Hands the flag back, so a caller can set the allocation error and decide whether to advance in
// one expression.
bool stored(DAS_MAIN_SYSTEM_T* record, bool ok) {
    if (!ok) record->Result = DAS_RESULT_ERROR_ALLOC;
    return ok;
}

// Here size counts the payload without the 4 header bytes. It must pass before an answer is
// decoded and before a fixed size is subtracted from size, since that unsigned difference would
// wrap.
bool longEnough(DAS_MAIN_SYSTEM_T* record, uint16_t size, size_t needed) {
    if (size < needed) record->Result = DAS_RESULT_ERROR_NEED_MORE_DATA;
    return size >= needed;
}

// Returns a pointer into the stored configuration, not a copy, or null when the node has none.
const DAS_DATA_CONSTANT_T* constantsOf(const DAS_MAIN_SYSTEM_T* record) {
    const DAS_DATA_CONFIG_T* config = GetDasConfig(record->LinkSystemID, true);
    return config != nullptr ? &config->Constant : nullptr;
}

// Has three outcomes: the stored configuration is complete and matches, so the action is done; an
// interrupted read of the same firmware resumes; or a new read begins with the lists.
void processConstants(DAS_MAIN_SYSTEM_T* record, const uint8_t* payload, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    AD_SYS_TABLE_CONSTANT_T pairs[kMaxConstantPairs];
    // A pair takes 4 bytes and a trailing remainder is ignored, so 22 bytes give 5 pairs.
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(size / 4, kMaxConstantPairs));
    for (uint16_t i = 0; i < count; ++i) DecodeAdSysTableConstant(payload + 4 * i, 4, pairs[i]);
    DAS_DATA_CONSTANT_T constants;
    ParseDasConfigConstant(&constants, pairs, count);
    const DAS_DATA_CONSTANT_T* previous = constantsOf(record);
    const bool same = previous != nullptr && SameDasFirmware(*previous, constants);
    // Matching constants alone are not enough. They are stored at the start of a read, so after an
    // interrupted one they match although the later tables are incomplete; the flag is set only
    // once everything has been read.
    if ((GetDasDataValidFlags(id) & DAS_VALID_CONFIG) != 0 && same) {
        UpdateDasConfigIndex(id);
        record->Result = DAS_RESULT_DONE;
        return;
    }
    // Under sustained loss a long read is cut short now and then; starting it over each time
    // could keep it from ever ending.
    DAS_ACTION_STEP_T position;
    const DAS_STEP_T stopped = GetDasConfigReadPosition(id, &position);
    // A saved position is used only for the same constants, as its indexes would not fit the
    // tables of another firmware.
    if (same && stopped != DAS_STEP_NONE) {
        // Set directly and not through nextStep, which would reset the position. Stopped at entry
        // 7 of list 2, the next command asks for just that entry. Result stays as it is, so the
        // action goes on.
        record->ActionStep = stopped;
        record->Step = position;
        return;
    }
    // Cleared before anything is overwritten, so a half-replaced configuration does not count as
    // valid if the read fails on the way.
    ClearDasDataValidFlags(id, DAS_VALID_CONFIG);
    if (!stored(record,
                SetDasConfigConstant(id, &constants) && SetDasConfigConstantArray(id, pairs, count))) {
        return;
    }
    nextStep(record, DAS_STEP_CONFIG_TABLE_LIST);
}

void processList(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (frame[3] != AN_SYS_COMMAND_TABLE) {
        // END at index 0 is an empty table: nothing is stored and the read moves on.
        if (isEnd(record, frame, size)) nextStep(record, DAS_STEP_CONFIG_TABLE_LIST_ENTRY);
        return;
    }
    AD_SYS_TABLE_LIST_T list;
    if (!longEnough(record, size, kListSize)) return;
    DecodeAdSysTableList(frame + 4, size, list);
    // The index moves only after a successful store; if storing fails, the action ends with the
    // allocation error.
    if (stored(record, SetDasConfigList(record->LinkSystemID, &list, record->Step.Index8))) {
        advance8(record, record->Step.Index8);
    }
}

void processEntry(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    DAS_ACTION_STEP_T& step = record->Step;
    if (frame[3] != AN_SYS_COMMAND_TABLE) {
        if (!isEnd(record, frame, size)) return;
        const DAS_DATA_CONSTANT_T* constants = constantsOf(record);
        // END here closes one list and not the whole step. The entry number must start over for
        // the next list; after the last one the units follow.
        if (constants != nullptr && step.Index8 < constants->ListCount) {
            step.Entry16 = 0;
            advance8(record, step.Index8);
        } else {
            nextStep(record, DAS_STEP_CONFIG_TABLE_UNIT);
        }
        return;
    }
    AD_SYS_TABLE_ENTRY_SET_T entry;
    if (!longEnough(record, size, kEntrySetSize)) return;
    DecodeAdSysTableEntrySet(frame + 4, size, entry);
    // Whatever follows the 12 fixed bytes is text: a payload of 30 gives 18 bytes, unless the text
    // limit is lower. The check above keeps the subtraction from wrapping.
    const uint16_t length =
        static_cast<uint16_t>(std::min<size_t>(size - kEntrySetSize, kAdSysListEntryTextSize));
    if (stored(record, SetDasConfigListEntry(record->LinkSystemID, &entry, frame + 4 + kEntrySetSize, length,
                                             step.Index8, step.Entry16))) {
        advance16(record, step.Entry16);
    }
}

void processUnit(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (frame[3] != AN_SYS_COMMAND_TABLE) {
        if (isEnd(record, frame, size)) nextStep(record, DAS_STEP_CONFIG_TABLE_LAYOUT);
        return;
    }
    if (!longEnough(record, size, kShortUnitSize)) return;
    // Older nodes leave out the padding.
    uint8_t padded[kUnitSize] = {};
    // A 10-byte answer leaves bytes 10 and 11 at zero, and one longer than 12 is cut, so the
    // decoder gets exactly 12 bytes.
    std::memcpy(padded, frame + 4, std::min<size_t>(size, kUnitSize));
    AD_SYS_TABLE_UNIT_T unit;
    DecodeAdSysTableUnit(padded, kUnitSize, unit);
    if (stored(record, SetDasConfigUnit(record->LinkSystemID, &unit, record->Step.Index8))) {
        advance8(record, record->Step.Index8);
    }
}

void processLayout(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (frame[3] != AN_SYS_COMMAND_TABLE) {
        if (isEnd(record, frame, size)) nextStep(record, DAS_STEP_CONFIG_TABLE_FIELD);
        return;
    }
    AD_SYS_TABLE_LAYOUT_T layout;
    if (!longEnough(record, size, kLayoutSize)) return;
    DecodeAdSysTableLayout(frame + 4, size, layout);
    // Stored under the same index that the field step later uses to ask for this layout's fields.
    if (stored(record, SetDasConfigTable(record->LinkSystemID, &layout, record->Step.Index8))) {
        advance8(record, record->Step.Index8);
    }
}

void finishConfig(DAS_MAIN_SYSTEM_T* record) {
    const AN_LS_ID_T id = record->LinkSystemID;
    // The counts are checked before the valid flag is set, so a configuration that fails the check
    // is not taken as complete by the next CONFIG.
    if (!CheckDasConfigCounts(id)) {
        record->Result = kResultIncompatible;
        return;
    }
    SetDasDataValidFlags(id, DAS_VALID_CONFIG);
    UpdateDasConfigIndex(id);
    record->Result = DAS_RESULT_DONE;
}

void processField(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    DAS_ACTION_STEP_T& step = record->Step;
    if (frame[3] != AN_SYS_COMMAND_TABLE) {
        if (!isEnd(record, frame, size)) return;
        const DAS_DATA_CONSTANT_T* constants = constantsOf(record);
        // As with the list entries, END closes the fields of one table only. The END that finds no
        // further table finishes the whole action.
        if (constants != nullptr && step.Index8 < constants->TableCount) {
            step.Field8 = 0;
            advance8(record, step.Index8);
        } else {
            finishConfig(record);
        }
        return;
    }
    AD_SYS_TABLE_FIELD_SET_T field;
    if (!longEnough(record, size, kFieldSetSize)) return;
    DecodeAdSysTableFieldSet(frame + 4, size, field);
    // The field's text starts after its 24 fixed bytes, so a payload of 40 leaves 16 bytes of
    // text, subject to the limit.
    const uint16_t length =
        static_cast<uint16_t>(std::min<size_t>(size - kFieldSetSize, kAdSysFieldTextSize));
    if (stored(record, SetDasConfigTableField(record->LinkSystemID, &field, frame + 4 + kFieldSetSize, length,
                                              step.Index8, step.Field8))) {
        advance8(record, step.Field8);
    }
}

}  // namespace

// Builds from the current step and position without advancing them; only an accepted answer does
// that. A repeated call therefore asks for the same item again.
uint8_t BuildDasConfig(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_ACTION_STEP_T& step = record->Step;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            // The step has to leave NONE here: GenerateDasCommand would reset the position again,
            // and processConfigAnswer has no case for NONE and would end the action with an error.
            record->ActionStep = DAS_STEP_CONFIG_TRACE_SET;
            [[fallthrough]];
        case DAS_STEP_CONFIG_TRACE_SET:
            return buildTraceOff(record, message);
        case DAS_STEP_CONFIG_TABLE_CONSTANT:
            return buildTableCommand(record, message, AN_SYS_TABLE_CONSTANT, 0, 0);
        case DAS_STEP_CONFIG_TABLE_LIST:
            return buildTableCommand(record, message, AN_SYS_TABLE_LIST, step.Index8, 0);
        case DAS_STEP_CONFIG_TABLE_LIST_ENTRY:
            return buildTableCommand(record, message, AN_SYS_TABLE_LIST_ENTRY, step.Index8, step.Entry16);
        case DAS_STEP_CONFIG_TABLE_UNIT:
            return buildTableCommand(record, message, AN_SYS_TABLE_UNIT, step.Index8, 0);
        case DAS_STEP_CONFIG_TABLE_LAYOUT:
            return buildTableCommand(record, message, AN_SYS_TABLE_LAYOUT, step.Index8, 0);
        case DAS_STEP_CONFIG_TABLE_FIELD:
            return buildTableCommand(record, message, AN_SYS_TABLE_FIELD, step.Index8, step.Field8);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

namespace {

void processConfigAnswer(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    switch (record->ActionStep) {
        // The error code is tested first because JudgeDasResponse would turn this answer into a
        // failed result.
        case DAS_STEP_CONFIG_TRACE_SET:
            // A node without a trace says so; it is configured all the same.
            if (GetMainSystemDasErrorCode(frame, size) == AD_SYS_ERROR_COMMAND ||
                JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_TRACE)) {
                nextStep(record, DAS_STEP_CONFIG_TABLE_CONSTANT);
            }
            return;
        // No END is accepted at this step: an answer other than TABLE fails the action, since the
        // rest of the read depends on the constants.
        case DAS_STEP_CONFIG_TABLE_CONSTANT:
            if (JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_TABLE))
                processConstants(record, frame + 4, size);
            return;
        case DAS_STEP_CONFIG_TABLE_LIST:
            processList(record, frame, size);
            return;
        case DAS_STEP_CONFIG_TABLE_LIST_ENTRY:
            processEntry(record, frame, size);
            return;
        case DAS_STEP_CONFIG_TABLE_UNIT:
            processUnit(record, frame, size);
            return;
        case DAS_STEP_CONFIG_TABLE_LAYOUT:
            processLayout(record, frame, size);
            return;
        case DAS_STEP_CONFIG_TABLE_FIELD:
            processField(record, frame, size);
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}

}  // namespace

void ProcessDasConfig(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    processConfigAnswer(record, frame, size);
    // The next read is where a read cut short by a time-out (which never gets here) goes on; any
    // other end of the action leaves nothing to go on with.
    const bool running = record->Result == DAS_RESULT_PENDING || record->Result == DAS_RESULT_PROCESSING;
    // Relies on the order of the step values: the table reads are 9 to 13, the trace and constant
    // steps 7 and 8. Those two save nothing, so an older position survives until processConstants
    // has compared the constants.
    if (running && record->ActionStep >= DAS_STEP_CONFIG_TABLE_LIST) {
        // Saved after the answer was handled, so it names the next item to ask for and not the one
        // just stored.
        SetDasConfigReadPosition(record->LinkSystemID, record->ActionStep, &record->Step);
    } else if (!running) {
        // Success and failure both clear the position, so the next CONFIG does not resume a read
        // that has already ended.
        const DAS_ACTION_STEP_T none{};
        SetDasConfigReadPosition(record->LinkSystemID, DAS_STEP_NONE, &none);
    }
}
