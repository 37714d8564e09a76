// MEMORY_LOAD, PROGRAM_LOAD, PROGRAM_LOAD_EX and PROGRAM_SAVE: short fixed runs of action commands
// inside an access-mode bracket that change a node's memory and program slots. Each change that
// shows in the node's status asks the host to read the status again.

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

// The answer to a step's action command: confirmed, the node's status is asked for again when the
// change shows there, and the action moves on.
void actionAnswered(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, DAS_STEP_T next,
                    bool refresh) {
    // A failed answer leaves its error in Result. Returning here keeps ActionStep at the step that
    // failed and asks for no status.
    if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION)) return;
    if (refresh) RequestDasStatusUpdate(record->LinkSystemID);
    record->ActionStep = next;
}

// Serves the opening and switching steps. The access passed in must be the mode that the matching
// Build step asked for, and next is the step that relies on that mode.
void accessAnswered(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, symbol16_t access,
                    DAS_STEP_T next) {
    ProcessDasAccessSet(record, frame, size, access, next);
}

// Ends a program action: DONE is written only when leaving the access mode is confirmed.
void closingAnswered(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    if (ConfirmDasAccessMode(record, frame, size, ADS_ACCESS_NONE)) record->Result = DAS_RESULT_DONE;
}

}  // namespace

// Composes the one command that belongs to ActionStep. Only DAS_STEP_NONE changes the step here;
// every later move is made by ProcessDasMemoryLoad when an answer arrives, so calling again before
// that builds the same command again.
uint8_t BuildDasMemoryLoad(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_MEMORY_DATA_T& memory = record->ActionArg.Data.Memory;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            record->ActionStep = DAS_STEP_MEMORY_LOAD_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_MEMORY_LOAD_ACCESS_SET:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_MEMORY);
        case DAS_STEP_MEMORY_LOAD_PROCESS:
            // The memory slot is the first argument of each action command in this run. The second
            // goes from process to program to group, and is 0 for the final selection.
            return BuildDasActionCommand(record, message, ADS_ACT_SET_MEMORY_PROCESS, memory.MemorySlot,
                                         memory.ProcessID);
        case DAS_STEP_MEMORY_LOAD_PROGRAM:
            return BuildDasActionCommand(record, message, ADS_ACT_SET_MEMORY_PROGRAM, memory.MemorySlot,
                                         memory.ProgramSlot);
        case DAS_STEP_MEMORY_LOAD_RESET:
            return BuildDasActionCommand(record, message, ADS_ACT_RESET_MEMORY, memory.MemorySlot,
                                         memory.GroupID);
        case DAS_STEP_MEMORY_LOAD_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        case DAS_STEP_MEMORY_LOAD_SELECT:
            // Selected only once the node is out of memory mode.
            return BuildDasActionCommand(record, message, ADS_ACT_SELECT_MEMORY, memory.MemorySlot, 0);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

// Mirrors BuildDasMemoryLoad step by step: access, process, program, reset, clear, select. The
// action steps move on only through a confirmed answer, so the slot is not reset before its
// process and program were accepted.
void ProcessDasMemoryLoad(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    switch (record->ActionStep) {
        case DAS_STEP_MEMORY_LOAD_ACCESS_SET:
            accessAnswered(record, frame, size, ADS_ACCESS_MEMORY, DAS_STEP_MEMORY_LOAD_PROCESS);
            return;
        case DAS_STEP_MEMORY_LOAD_PROCESS:
            actionAnswered(record, frame, size, DAS_STEP_MEMORY_LOAD_PROGRAM, true);
            return;
        case DAS_STEP_MEMORY_LOAD_PROGRAM:
            actionAnswered(record, frame, size, DAS_STEP_MEMORY_LOAD_RESET, true);
            return;
        case DAS_STEP_MEMORY_LOAD_RESET:
            actionAnswered(record, frame, size, DAS_STEP_MEMORY_LOAD_ACCESS_CLEAR, true);
            return;
        case DAS_STEP_MEMORY_LOAD_ACCESS_CLEAR:
            // This action goes on after leaving the access mode, so closingAnswered, which would
            // end it here, cannot be used.
            accessAnswered(record, frame, size, ADS_ACCESS_NONE, DAS_STEP_MEMORY_LOAD_SELECT);
            return;
        case DAS_STEP_MEMORY_LOAD_SELECT:
            // There is no step after this one, so next names the same step and ActionStep stays
            // put. A failed answer has already replaced PROCESSING with its error, and the test
            // below keeps DONE from covering that up.
            actionAnswered(record, frame, size, DAS_STEP_MEMORY_LOAD_SELECT, true);
            if (record->Result == DAS_RESULT_PROCESSING) record->Result = DAS_RESULT_DONE;
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}

// Serves both PROGRAM_LOAD and PROGRAM_LOAD_EX. The commands are the same up to the load itself;
// the second access mode and the slot command are reached only when ProcessDasProgramLoad picks
// that branch.
uint8_t BuildDasProgramLoad(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_SINGLE_DATA_T& single = record->ActionArg.Data.Single;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            record->ActionStep = DAS_STEP_PROGRAM_LOAD_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_PROGRAM_LOAD_ACCESS_SET:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_PROGRAM);
        case DAS_STEP_PROGRAM_LOAD_ACTION:
            return BuildDasActionCommand(record, message, ADS_ACT_LOAD_PROGRAM, single.Argument1,
                                         single.Argument2);
        case DAS_STEP_PROGRAM_LOAD_ACCESS_SET_2:
            // The mode is switched from program to memory directly, with no ADS_ACCESS_NONE
            // command in between.
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_MEMORY);
        case DAS_STEP_PROGRAM_LOAD_ACTION_SLOT:
            // The same action as in the memory load, but with kDasIndex16None where that one names
            // a memory slot. Argument2 is the value already sent with the load.
            return BuildDasActionCommand(record, message, ADS_ACT_SET_MEMORY_PROGRAM, kDasIndex16None,
                                         single.Argument2);
        case DAS_STEP_PROGRAM_LOAD_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasProgramLoad(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    switch (record->ActionStep) {
        case DAS_STEP_PROGRAM_LOAD_ACCESS_SET:
            accessAnswered(record, frame, size, ADS_ACCESS_PROGRAM, DAS_STEP_PROGRAM_LOAD_ACTION);
            return;
        case DAS_STEP_PROGRAM_LOAD_ACTION:
            // The only fork in the run: the plain load closes the access mode at once, three
            // exchanges in all, while the EX form makes two more before closing, five in all.
            actionAnswered(record, frame, size,
                           record->Action == DAS_ACTION_PROGRAM_LOAD_EX ? DAS_STEP_PROGRAM_LOAD_ACCESS_SET_2
                                                                        : DAS_STEP_PROGRAM_LOAD_ACCESS_CLEAR,
                           true);
            return;
        case DAS_STEP_PROGRAM_LOAD_ACCESS_SET_2:
            accessAnswered(record, frame, size, ADS_ACCESS_MEMORY, DAS_STEP_PROGRAM_LOAD_ACTION_SLOT);
            return;
        case DAS_STEP_PROGRAM_LOAD_ACTION_SLOT:
            actionAnswered(record, frame, size, DAS_STEP_PROGRAM_LOAD_ACCESS_CLEAR, true);
            return;
        case DAS_STEP_PROGRAM_LOAD_ACCESS_CLEAR:
            closingAnswered(record, frame, size);
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}

// Needs the configuration and a valid status on each call and not only on the first, because the
// status is used again when the count command is built. Losing either in the middle of the run
// ends it with DAS_RESULT_ERROR_STATUS.
uint8_t BuildDasProgramSave(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_SINGLE_DATA_T& single = record->ActionArg.Data.Single;
    const DAS_DATA_CONFIG_T* config = GetDasConfig(id, false);
    // The valid flag is tested first, since slot counts from a status that was not read would send
    // the save down the wrong route.
    const DAS_DATA_STATUS_T* status =
        (GetDasDataValidFlags(id) & DAS_VALID_STATUS) != 0 ? GetDasStatus(id) : nullptr;
    if (config == nullptr || status == nullptr) {
        record->Result = DAS_RESULT_ERROR_STATUS;
        return 0;
    }
    switch (record->ActionStep) {
        case DAS_STEP_NONE: {
            // Saving into the first slot past the valid ones first makes room for it in the library.
            const bool listedProcess = config->Index.ProcessCount != 0 &&
                                       GetDasConfigListEntryIndex(id, config->Index.ProcessList,
                                                                  status->PresetProcessID) != kDasIndex16None;
            // With 4 valid slots, only a save into slot 5 can take the library route. Slot 3
            // exists already and slot 6 is not the next one, so both go straight to program mode.
            // The cast widens the count before 1 is added.
            const bool nextSlot = single.Argument2 == static_cast<uint32_t>(status->ValidProgramSlots) + 1;
            record->ActionStep = listedProcess && nextSlot ? DAS_STEP_PROGRAM_SAVE_ACCESS_SET_L
                                                           : DAS_STEP_PROGRAM_SAVE_ACCESS_SET_P;
            // ActionStep is no longer DAS_STEP_NONE, so the function calls itself just once and
            // builds the access command of the chosen route in the same pass.
            return BuildDasProgramSave(record, message);
        }
        case DAS_STEP_PROGRAM_SAVE_ACCESS_SET_L:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_LIBRARY);
        case DAS_STEP_PROGRAM_SAVE_ACCESS_SET_P:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_PROGRAM);
        case DAS_STEP_PROGRAM_SAVE_COUNT_SET:
            // On this route Argument2 was the valid count plus one when the route was chosen, so
            // it doubles as the new number of programs: with 4 valid slots and a save into slot 5,
            // 5 is sent.
            return BuildDasActionCommand(record, message, ADS_ACT_SET_PROGRAMS,
                                         static_cast<uint16_t>(single.Argument2),
                                         status->StandardProgramSlots);
        case DAS_STEP_PROGRAM_SAVE_ACTION:
            return BuildDasActionCommand(record, message, ADS_ACT_SAVE_PROGRAM, single.Argument1,
                                         single.Argument2);
        case DAS_STEP_PROGRAM_SAVE_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasProgramSave(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    switch (record->ActionStep) {
        case DAS_STEP_PROGRAM_SAVE_ACCESS_SET_L:
            accessAnswered(record, frame, size, ADS_ACCESS_LIBRARY, DAS_STEP_PROGRAM_SAVE_COUNT_SET);
            return;
        case DAS_STEP_PROGRAM_SAVE_ACCESS_SET_P:
            accessAnswered(record, frame, size, ADS_ACCESS_PROGRAM, DAS_STEP_PROGRAM_SAVE_ACTION);
            return;
        case DAS_STEP_PROGRAM_SAVE_COUNT_SET:
            // The library route joins the direct one here. It takes five exchanges in all against
            // three, and the save itself is the same on both.
            actionAnswered(record, frame, size, DAS_STEP_PROGRAM_SAVE_ACCESS_SET_P, false);
            return;
        case DAS_STEP_PROGRAM_SAVE_ACTION:
            actionAnswered(record, frame, size, DAS_STEP_PROGRAM_SAVE_ACCESS_CLEAR, false);
            return;
        case DAS_STEP_PROGRAM_SAVE_ACCESS_CLEAR:
            closingAnswered(record, frame, size);
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}
