// REFRESH and SUBMIT move a node's values entry by entry between the node and the model, over the
// tables of a table list, selecting values by their flags; the seek finds the next entry to move.

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Functions/ByteOrder.h"

namespace {

constexpr uint16_t kGroupHeadSize = 4;  // Table, Field, Entry
constexpr uint32_t kLastListPosition = 253;
// ActionSubstep of a SUBMIT: the opening access mode has not been confirmed yet.
constexpr uint16_t kSubmitOpening = 1;

// Where a search starts relative to the position held in the step: at the head of the list, one
// entry further on, or at entry 0 of the next listed table.
enum class SeekFrom { First, NextEntry, NextTable };

const DAS_TABLE_LIST_T& tableListOf(const DAS_MAIN_SYSTEM_T* record) {
    return record->ActionArg.Data.TableList;
}

// With both zero, the flag comparison in seek and storeGroup holds for whatever flags a value has.
bool readsEverything(const DAS_TABLE_LIST_T& list) { return list.DataMask == 0 && list.DataFlags == 0; }

// Returns 0 for a table without a layout; buildStore turns that into an error, while storeGroup
// then has nothing to store.
uint8_t fieldCountOf(AN_LS_ID_T id, uint8_t table) {
    const AD_SYS_TABLE_LAYOUT_T* layout = GetDasConfigTable(id, table);
    return layout != nullptr ? layout->FieldCount : 0;
}

// Walks list positions, then entries, then fields, and stops at the first field whose flags match.
// It returns 1 with the place written to step, or 0 with step reset except for AccessID. Invalid
// arguments or an empty list also give 0, but leave step untouched.
uint8_t seek(DAS_MAIN_SYSTEM_T* record, SeekFrom from, const DAS_TABLE_LIST_T* list,
             DAS_ACTION_STEP_T* step) {
    if (record == nullptr || list == nullptr || step == nullptr || list->TableCount == 0) return 0;
    const AN_LS_ID_T id = record->LinkSystemID;
    const bool refresh = record->Action == DAS_ACTION_REFRESH;
    DAS_DATA_FLAGS_T mask = list->DataMask, wanted = list->DataFlags;
    // The refresh mark has no say in what a SUBMIT sends. It must leave both masks: a bit kept
    // only in wanted could never be matched.
    if (!refresh) {
        mask &= static_cast<DAS_DATA_FLAGS_T>(~DAS_VALUE_FLAG_REFRESH_REQUEST);
        wanted &= static_cast<DAS_DATA_FLAGS_T>(~DAS_VALUE_FLAG_REFRESH_REQUEST);
    }
    uint32_t position = step->Value32;
    uint32_t entry = step->Entry16;
    // Each search begins at field 0 of an entry. A frame moves the entry's whole group of fields,
    // so one matching field is enough and NextEntry passes over the rest.
    uint32_t field = 0;
    switch (from) {
        case SeekFrom::First:
            position = 0;
            entry = 0;
            break;
        case SeekFrom::NextEntry:
            ++entry;
            break;
        case SeekFrom::NextTable:
            ++position;
            entry = 0;
            break;
    }
    // Positions run from 0 to 253 at most, so a list with TableCount 255 is searched only through
    // its first 254 tables.
    const uint32_t end = list->TableCount < kLastListPosition + 1 ? list->TableCount : kLastListPosition + 1;
    // The resets belong to the step to the next table; the first pass keeps the entry chosen
    // above, which lets a search resume in the middle of a table.
    for (; position < end; ++position, entry = 0, field = 0) {
        const uint8_t table = list->Table[position].TableIndex;
        const AD_SYS_TABLE_LAYOUT_T* layout = GetDasConfigTable(id, table);
        if (layout == nullptr || layout->EntryCount == 0 || layout->FieldCount == 0) continue;
        for (; entry < layout->EntryCount; ++entry, field = 0) {
            for (; field < layout->FieldCount; ++field) {
                DAS_DATA_VALUE16_T value;
                if (GetDasValue16(id, &value, table, static_cast<uint16_t>(entry),
                                  static_cast<uint8_t>(field)) != DAS_RESULT_NONE) {
                    position = end;  // as if the list were exhausted
                    // The break leaves only the field loop; this value ends the entry loop and
                    // position ends the table loop, so control reaches the reset below.
                    entry = layout->EntryCount;
                    break;
                }
                // During a REFRESH, a marked value is selected even when its other flags do not
                // match the list.
                const bool asked = refresh && (value.Flags & DAS_VALUE_FLAG_REFRESH_REQUEST) != 0;
                if ((value.Flags & mask) != wanted && !asked) continue;
                // The mark is consumed when the entry is picked, before the node has answered, so
                // a caller that seeks should go on to fetch that entry.
                if (asked) {
                    SetDasValueFlags(id, 0, DAS_VALUE_FLAG_REFRESH_REQUEST, table,
                                     static_cast<uint16_t>(entry), static_cast<uint8_t>(field));
                }
                // Value32 is the position in the list, not the table number: list position 0 may
                // hold table 7, giving Value32 0 and Index8 7. Resuming needs the former, the
                // frames the latter.
                step->Value32 = position;
                step->Index8 = table;
                step->Entry16 = static_cast<uint16_t>(entry);
                step->Field8 = static_cast<uint8_t>(field);
                return 1;
            }
        }
    }
    // ProcessDasTableSubmit still needs the access mode after the last entry, to decide whether it
    // has to be cleared.
    const symbol16_t access = step->AccessID;
    ResetMainSystemDasStep(step);
    step->AccessID = access;
    return 0;
}

// ---- REFRESH ---------------------------------------------------------------------------------------

uint8_t buildFetch(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    // Asks for the entry that the last seek left in the step, so a seek must have succeeded before
    // this is called.
    uint8_t* payload = message->Frame.Payload;
    payload[0] = record->Step.Index8;
    payload[1] = 0;
    PutU16Le(payload + 2, record->Step.Entry16);
    return StartDasCommand(record, message, AN_SYS_COMMAND_GET_GROUP16, kGroupHeadSize);
}

// After a seek that found an entry: a list that reads everything starts each table from its defaults.
void enterTable(DAS_MAIN_SYSTEM_T* record, int previousTable) {
    const DAS_TABLE_LIST_T& list = tableListOf(record);
    // The first call passes -1, which equals no table index, so the first table is also reset.
    // This has to happen before storeGroup writes the first received entry, or that entry would be
    // overwritten.
    if (readsEverything(list) && previousTable != record->Step.Index8) {
        DefaultDasDataFieldTable(record->LinkSystemID, record->Step.Index8);
    }
}

// Stores the received fields of the current entry, filtered by the list's flags. An error stops
// the loop and leaves the fields before it already stored.
void storeGroup(DAS_MAIN_SYSTEM_T* record, const uint8_t* payload, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_TABLE_LIST_T& list = tableListOf(record);
    const DAS_ACTION_STEP_T& step = record->Step;
    const uint8_t fields = fieldCountOf(id, step.Index8);
    // Two bytes per field: a layout of 5 fields needs at least 10. Extra bytes are ignored.
    if (size < 2u * fields) {
        record->Result = DAS_RESULT_ERROR_NEED_MORE_DATA;
        return;
    }
    // seek may already have taken the refresh mark from the value that selected this entry, so the
    // mark cannot be part of the comparison here.
    const DAS_DATA_FLAGS_T mask =
        list.DataMask & static_cast<DAS_DATA_FLAGS_T>(~DAS_VALUE_FLAG_REFRESH_REQUEST);
    const DAS_DATA_FLAGS_T wanted =
        list.DataFlags & static_cast<DAS_DATA_FLAGS_T>(~DAS_VALUE_FLAG_REFRESH_REQUEST);
    for (uint8_t field = 0; field < fields; ++field) {
        DAS_DATA_VALUE16_T value;
        if (GetDasValue16(id, &value, step.Index8, step.Entry16, field) != DAS_RESULT_NONE) {
            record->Result = DAS_RESULT_ERROR_ALLOC;
            return;
        }
        // The entry was picked for one field; its other fields may not match the list and keep the
        // value they have.
        if ((value.Flags & mask) != wanted) continue;
        const value16_t received = GetU16Le(payload + 2 * field);
        DAS_DATA_FLAGS_T flags = 0;
        // A value the user has seen (bit 0) and not edited (bit 2) is shown as changed by the node.
        if (received != value.Value && (value.Flags & 0x01) != 0 && (value.Flags & 0x04) == 0) {
            // With 100 stored and 120 received, flags 0x01 lead to this mark, while 0x05 or 0x00
            // do not.
            flags = DAS_VALUE_FLAG_REFRESH_CHANGED;
        }
        const DAS_DATA_VALUE16_T fresh{received, flags};
        const DAS_RESULT_T result = SetDasValue16(id, &fresh, step.Index8, step.Entry16, field);
        if (result != DAS_RESULT_NONE) {
            record->Result = result;
            return;
        }
    }
}

// ---- SUBMIT ----------------------------------------------------------------------------------------

symbol16_t accessModeOf(const DAS_MAIN_SYSTEM_T* record) {
    // The table's own access mode comes first; the list's mode serves only when there is no
    // layout.
    const AD_SYS_TABLE_LAYOUT_T* layout = GetDasConfigTable(record->LinkSystemID, record->Step.Index8);
    return layout != nullptr ? layout->AccessID : tableListOf(record).AccessID;
}

// Sends the whole entry as the model holds it, including fields whose flags did not select it.
uint8_t buildStore(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_ACTION_STEP_T& step = record->Step;
    const uint8_t fields = fieldCountOf(id, step.Index8);
    if (fields == 0) {
        record->Result = DAS_RESULT_ERROR_ALLOC;
        return 0;
    }
    uint8_t* payload = message->Frame.Payload;
    payload[0] = step.Index8;
    payload[1] = 0;
    PutU16Le(payload + 2, step.Entry16);
    for (uint8_t field = 0; field < fields; ++field) {
        DAS_DATA_VALUE16_T value;
        if (GetDasValue16(id, &value, step.Index8, step.Entry16, field) != DAS_RESULT_NONE) {
            record->Result = DAS_RESULT_ERROR_ALLOC;
            return 0;
        }
        PutU16Le(payload + kGroupHeadSize + 2 * field, value.Value);
    }
    // For 5 fields this is 4 + 10 = 14 bytes.
    return StartDasCommand(record, message, AN_SYS_COMMAND_SET_GROUP16,
                           static_cast<uint16_t>(kGroupHeadSize + 2 * fields));
}

// A failed SUBMIT leaves the node's mode unknown; the next action's bracket sets it again.
void failSubmit(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, uint8_t command) {
    record->Step.AccessID = ADS_ACCESS_NONE;
    JudgeDasResponse(record, frame, size, command);
}

}  // namespace

uint8_t SeekMainSystemDasFieldGroup(DAS_MAIN_SYSTEM_T* record, uint8_t first, const DAS_TABLE_LIST_T* list,
                                    DAS_ACTION_STEP_T* step) {
    // With first at 0 the search resumes after the entry in step, so step must still hold an
    // earlier result.
    return seek(record, first != 0 ? SeekFrom::First : SeekFrom::NextEntry, list, step);
}

uint8_t BuildDasTableRefresh(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            // An empty list, or one that selects no value, is finished without sending a frame.
            if (seek(record, SeekFrom::First, &tableListOf(record), &record->Step) == 0) {
                record->Result = DAS_RESULT_DONE;
                return 0;
            }
            enterTable(record, -1);
            // Later successful seeks leave Count32 alone, so this start time serves the whole
            // action.
            record->Step.Count32 = GetDasUpCounter1ms();  // when the read began
            record->ActionStep = DAS_STEP_REFRESH_FETCH;
            [[fallthrough]];
        // Later builds enter here directly and fetch whichever entry ProcessDasTableRefresh has
        // moved the step to.
        case DAS_STEP_REFRESH_FETCH:
            return buildFetch(record, message);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasTableRefresh(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (record->ActionStep != DAS_STEP_REFRESH_FETCH) {
        record->Result = DAS_RESULT_ERROR_STEP_R;
        return;
    }
    SeekFrom from = SeekFrom::NextEntry;
    // Tested before JudgeDasResponse so that an early end moves on to the next table rather than
    // being judged as a failed command. If a layout has 20 entries and the node 12, the request
    // for entry 12 ends the table.
    if (GetDasErrorFor(frame, size, AN_SYS_COMMAND_GET_GROUP16) == AD_SYS_ERROR_END) {
        // The node has fewer entries than its layout says: the rest of this table is skipped.
        from = SeekFrom::NextTable;
    } else if (JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_GET_GROUP16)) {
        storeGroup(record, frame + 4, size);
    }
    // An error from judging or storing ends here, with the step still on the entry that failed.
    // The skip above does not touch Result, so a pending one is accepted too.
    if (record->Result != DAS_RESULT_PENDING && record->Result != DAS_RESULT_PROCESSING) return;
    // A bounded read stops before the seek, which would take the next entry's mark.
    const uint16_t limit = tableListOf(record).PartTime1ms;
    // Checked after an answer, so at least one entry is handled however small the limit. A limit
    // of 0 means unbounded, and a read cut short reports the same result as a complete one.
    if (limit != 0 && GetDasUpCounter1ms() - record->Step.Count32 >= limit) {
        record->Result = DAS_RESULT_DONE;
        return;
    }
    // Saved first because seek overwrites Index8.
    const int previousTable = record->Step.Index8;
    if (seek(record, from, &tableListOf(record), &record->Step) == 0) {
        record->Result = DAS_RESULT_DONE;
        return;
    }
    enterTable(record, previousTable);
}

// Sends one frame per call: set the access mode, store entries, set the mode again where a table
// needs another one, and finally clear it. ProcessDasTableSubmit picks the next step from each
// answer.
uint8_t BuildDasTableSubmit(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            if (seek(record, SeekFrom::First, &tableListOf(record), &record->Step) == 0) {
                record->Result = DAS_RESULT_DONE;
                return 0;
            }
            // Forces the first access command even if the step already holds the same mode, as the
            // node has not confirmed it in this action.
            record->ActionSubstep = kSubmitOpening;
            record->ActionStep = DAS_STEP_SUBMIT_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_SUBMIT_ACCESS_SET: {
            const symbol16_t access = accessModeOf(record);
            if (record->ActionSubstep == kSubmitOpening || access != record->Step.AccessID) {
                return BuildDasAccessModeCommand(record, message, access);
            }
            // The next table uses the mode already confirmed, so its first entry is stored in this
            // same call without another access command.
            record->ActionStep = DAS_STEP_SUBMIT_STORE;
            [[fallthrough]];
        }
        case DAS_STEP_SUBMIT_STORE:
            return buildStore(record, message);
        case DAS_STEP_SUBMIT_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasTableSubmit(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    switch (record->ActionStep) {
        case DAS_STEP_SUBMIT_ACCESS_SET:
            // The fourth byte of the frame holds the command; any other value than the one sent is
            // treated as a failure.
            if (frame[3] != AN_SYS_COMMAND_ACTION) {
                failSubmit(record, frame, size, AN_SYS_COMMAND_ACTION);
                return;
            }
            // Recorded only once the node has answered, because the build step compares against it
            // to decide whether a command can be left out. The step still points at the entry to
            // store next.
            record->Step.AccessID = accessModeOf(record);
            record->ActionSubstep = 0;
            record->ActionStep = DAS_STEP_SUBMIT_STORE;
            return;
        case DAS_STEP_SUBMIT_STORE: {
            if (frame[3] != AN_SYS_COMMAND_SET_GROUP16) {
                failSubmit(record, frame, size, AN_SYS_COMMAND_SET_GROUP16);
                return;
            }
            // Kept for the comparison below, since seek replaces Index8.
            const uint8_t table = record->Step.Index8;
            if (seek(record, SeekFrom::NextEntry, &tableListOf(record), &record->Step) != 0) {
                // Within one table the mode cannot differ, so storing goes on directly; a new
                // table goes through the mode check first.
                record->ActionStep =
                    record->Step.Index8 == table ? DAS_STEP_SUBMIT_STORE : DAS_STEP_SUBMIT_ACCESS_SET;
            } else if (record->Step.AccessID != ADS_ACCESS_NONE) {
                // The final clear is needed only if a mode is set; a submit that ran with
                // ADS_ACCESS_NONE is finished without a further frame.
                record->ActionStep = DAS_STEP_SUBMIT_ACCESS_CLEAR;
            } else {
                record->Result = DAS_RESULT_DONE;
            }
            return;
        }
        case DAS_STEP_SUBMIT_ACCESS_CLEAR:
            if (JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION))
                record->Result = DAS_RESULT_DONE;
            // Forgotten whether or not the clear succeeded, so no later comparison relies on the
            // old mode.
            record->Step.AccessID = ADS_ACCESS_NONE;
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}
