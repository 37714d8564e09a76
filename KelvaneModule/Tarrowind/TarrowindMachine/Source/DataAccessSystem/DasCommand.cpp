/*
 * Carries a node's action through its exchanges: GenerateDasCommand looks up the builder for the
 * record's action and lets it fill the message, and GenerateDasResponse hands the answer to the
 * matching handler. What lasts between the two calls sits in the record: Result tells whether the
 * action still runs, ActionStep and Step tell where it stands. The helpers at the end are shared
 * by those builders and handlers to stamp frames, judge answers, and open and close an access
 * mode. Apart from that, one static block holds the module's callbacks and log switches; a call to
 * a callback that is not set is dropped.
 */
#include "DataAccessSystem/DasCommand.h"

#include <cstdlib>
#include <ctime>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "Functions/ByteOrder.h"
#include "Hardware/NodeClock.h"

namespace {

struct DAS_API_DATA_T {
    DAS_LOG_FUNCTION_T LogFunction;
    DAS_EVENT_FUNCTION_T EventFunction;
    DAS_WAIT_FUNCTION_T WaitFunction;
    DAS_UPDATE_FUNCTION_T UpdateFunction;
    bool BroadcastLog;
    bool VerboseDebug;
};
// Static storage starts zeroed, so the callbacks are null and the switches off even before
// InitializeDasApi runs.
DAS_API_DATA_T DasApiData;

typedef uint8_t (*DAS_COMMAND_BUILDER_T)(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
typedef void (*DAS_RESPONSE_HANDLER_T)(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);

// Build writes the command for the record's current step; Process takes the answer to it and moves
// the step or sets the result.
struct DasActionHandlers {
    DAS_COMMAND_BUILDER_T Build;
    DAS_RESPONSE_HANDLER_T Process;
};

// Indexed by action; the control actions have none.
const DasActionHandlers kActionHandlers[DAS_ACTIONS] = {
    {nullptr, nullptr},                                  // NONE
    {nullptr, nullptr},                                  // ABORT
    {nullptr, nullptr},                                  // RESULT
    {nullptr, nullptr},                                  // OFFLINE
    {nullptr, nullptr},                                  // ONLINE
    {BuildDasConfig, ProcessDasConfig},                  // CONFIG
    {BuildDasTableSubmit, ProcessDasTableSubmit},        // SUBMIT
    {BuildDasCommandMessage, ProcessDasCommandMessage},  // COMMAND
    {BuildDasSingleAction, ProcessDasSingleAction},      // SINGLE
    {BuildDasTableRefresh, ProcessDasTableRefresh},      // REFRESH
    {BuildDasStatus, ProcessDasStatus},                  // STATUS
    {BuildDasMemoryLoad, ProcessDasMemoryLoad},          // MEMORY_LOAD
    {BuildDasProgramLoad, ProcessDasProgramLoad},        // PROGRAM_LOAD
    {BuildDasProgramLoad, ProcessDasProgramLoad},        // PROGRAM_LOAD_EX
    {BuildDasProgramSave, ProcessDasProgramSave},        // PROGRAM_SAVE
    {BuildDasStorage, ProcessDasStorage},                // STORAGE_READ
    {BuildDasStorage, ProcessDasStorage},                // STORAGE_WRITE
    {BuildDasSetInformation, ProcessDasSetInformation},  // SET_INFORMATION
};

// The range test comes before the lookup, so an unknown action cannot index past the table.
// Actions 0 to 4 and values from 18 up give null.
const DasActionHandlers* handlersOf(DAS_ACTION_T action) {
    if (action < DAS_ACTION_CONFIG || action >= DAS_ACTIONS) return nullptr;
    const DasActionHandlers& handlers = kActionHandlers[action];
    return handlers.Build != nullptr ? &handlers : nullptr;
}

// Any other result is final: both engine entry points then return without touching the record.
bool resultIsRunning(DAS_RESULT_T result) {
    return result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING;
}

}  // namespace

// ---- Callbacks and switches ----------------------------------------------------------------------

void InitializeDasApi() { DasApiData = DAS_API_DATA_T{}; }

void SetDasTextLogFunction(DAS_LOG_FUNCTION_T function) { DasApiData.LogFunction = function; }

void LogDasText(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text) {
    if (DasApiData.LogFunction != nullptr && text != nullptr)
        DasApiData.LogFunction(linkSystemId, channel, text);
}

void SetDasEventSignalFunction(DAS_EVENT_FUNCTION_T function) { DasApiData.EventFunction = function; }

void SignalDasEvent(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument) {
    if (DasApiData.EventFunction != nullptr) DasApiData.EventFunction(linkSystemId, event, argument);
}

void SetDasFrameWaitFunction(DAS_WAIT_FUNCTION_T function) { DasApiData.WaitFunction = function; }

void SetDasFrameWaitState(uint8_t link, bool waiting) {
    if (DasApiData.WaitFunction != nullptr) DasApiData.WaitFunction(link, waiting);
}

void SetDasUpdateFunction(DAS_UPDATE_FUNCTION_T function) { DasApiData.UpdateFunction = function; }

void UpdateDas(uint16_t elapsed1ms) {
    if (DasApiData.UpdateFunction != nullptr) DasApiData.UpdateFunction(elapsed1ms);
}

void EnableDasBroadcastLog(bool on) { DasApiData.BroadcastLog = on; }
bool DasBroadcastLogIsEnabled() { return DasApiData.BroadcastLog; }
void EnableDasVerboseLog(bool on) { DasApiData.VerboseDebug = on; }
bool DasVerboseLogIsEnabled() { return DasApiData.VerboseDebug; }

// CONFIG is itself the read of the configuration, so it cannot wait for one. Every value other
// than the three named gives true, the control actions included.
bool DasActionNeedsConfiguration(DAS_ACTION_T action) {
    return action != DAS_ACTION_CONFIG && action != DAS_ACTION_COMMAND && action != DAS_ACTION_SINGLE;
}

bool DasSystemActionNeedsConfiguration(symbol16_t symbol) { return symbol != ADS_UI_BUTTON_SERVICE; }

// Stops at the first non-digit, so "12ab" gives 12, while a leading blank or sign gives 0. There
// is no overflow check: the value wraps at 32 bits, and "4294967296" gives 0.
uint32_t GetDasValueU32(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
    return value;
}

uint32_t GetDasRandomU32() {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        const NODE_CLOCK_T* clock = GetNodeClock();
        // The time alone changes once a second; the two counters are mixed in so that starts
        // within the same second can still differ. srand sets the state of the whole process, so
        // other users of rand() share this sequence.
        srand(static_cast<unsigned>(time(nullptr)) ^ GetDasUpCounter1ms() ^ clock->Ticks1us(clock->Context));
        for (int i = 0; i < 3; ++i) (void)rand();
    }
    // rand() gives at least 15 bits; three draws cover 32.
    return static_cast<uint32_t>(rand()) << 17 ^ static_cast<uint32_t>(rand()) << 8 ^
           static_cast<uint32_t>(rand());
}

// ---- The engine ------------------------------------------------------------------------------------

uint8_t GenerateDasCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    // An action that has ended keeps its result here; 0 just means there is nothing to send.
    if (record == nullptr || message == nullptr || !resultIsRunning(record->Result)) return 0;
    // Tested before PRESENT, so a node with neither flag reports OFFLINE and not QUERY.
    if ((record->Flags & DAS_FLAG_ONLINE) == 0) {
        record->Result = DAS_RESULT_ERROR_OFFLINE;
        return 0;
    }
    if ((record->Flags & DAS_FLAG_PRESENT) == 0) {
        record->Result = DAS_RESULT_ERROR_QUERY;
        return 0;
    }
    // Step NONE marks an action that has not begun. Clearing the substep and position here keeps
    // leftovers of the previous action out of the new one; a builder must move off NONE, or its
    // position is reset again on the next call.
    if (record->ActionStep == DAS_STEP_NONE) {
        record->ActionSubstep = 0;
        ResetMainSystemDasStep(&record->Step);
    }
    message->Frame.Header = DAS_FRAME_HEADER_T{0x40, 255, 255, 0};
    message->PaySize = 0;
    const DasActionHandlers* handlers = handlersOf(record->Action);
    // Ending the action here keeps a record without a builder from staying in a running state for
    // ever.
    if (handlers == nullptr) {
        record->Result = DAS_RESULT_ERROR_ACTION;
        return 0;
    }
    return handlers->Build(record, message);
}

void GenerateDasResponse(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    // An answer that arrives after the action ended is dropped, so it cannot overwrite the final
    // result.
    if (record == nullptr || !resultIsRunning(record->Result)) return;
    const DasActionHandlers* handlers = handlersOf(record->Action);
    if (frame == nullptr) {
        record->Result = DAS_RESULT_ERROR_TIMEOUT;
    } else if (handlers == nullptr) {
        record->Result = DAS_RESULT_ERROR_ACTION;
    } else {
        handlers->Process(record, frame, size);
    }
    // Tests the result and not the null frame, so a handler that ends with a time-out itself is
    // treated the same way.
    if (record->Result == DAS_RESULT_ERROR_TIMEOUT) {
        // A node that times out goes offline; the host must put it online again.
        if ((record->Flags & DAS_FLAG_ONLINE) != 0) {
            // The first time-out keeps its TIMEOUT result and clears the flag; the next
            // GenerateDasCommand for a running action then stops at the online test.
            record->Flags &= static_cast<uint16_t>(~DAS_FLAG_ONLINE);
        } else {
            record->Result = DAS_RESULT_ERROR_OFFLINE;
        }
    }
}

// Called last by a builder, once the payload is written, because it marks the exchange as running
// and reports the frame as built.
uint8_t StartDasCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, uint8_t command,
                        uint16_t paySize) {
    const AN_LINK_T link = GetDasLinkOf(record->LinkSystemID);
    // The mask keeps the tag within 0 to 63, so a tag of 64 goes out as 0.
    message->Frame.Header.Type = GetDasCommandTag(record->LinkSystemID) & 0x3F;
    message->Frame.Header.Source = GetMainSystemDasOwnAddress(link);
    message->Frame.Header.Target = GetDasNodeOf(record->LinkSystemID);
    message->Frame.Header.Command = command;
    // Caps only the size that is announced. The caller has already written the payload and must
    // itself stay within the buffer.
    message->PaySize = paySize < kDasFramePayloadSize ? paySize : static_cast<uint16_t>(kDasFramePayloadSize);
    record->Result = DAS_RESULT_PROCESSING;
    return 1;
}

uint8_t BuildDasActionCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, symbol16_t actionId,
                              uint16_t argument1, uint32_t argument2) {
    uint8_t* payload = message->Frame.Payload;
    // Bytes 0 and 1 hold the action, 2 and 3 the first argument, 4 to 7 the second, 8 in all.
    // Action 5378 (0x1502) is written as 02 15.
    PutU16Le(payload, actionId);
    PutU16Le(payload + 2, argument1);
    PutU32Le(payload + 4, argument2);
    return StartDasCommand(record, message, AN_SYS_COMMAND_ACTION, kDasActionCommandSize);
}

uint8_t BuildDasAccessModeCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message,
                                  symbol16_t accessId) {
    return BuildDasActionCommand(record, message, ADS_ACT_SET_ACCESS_MODE, accessId, 0);
}

bool JudgeDasResponse(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, uint8_t command) {
    // Byte 3 of a frame is the header's command and byte 4 the first of the payload. A match
    // leaves the result alone, so the action goes on running.
    if (frame[3] == command) return true;
    const uint8_t error = GetMainSystemDasErrorCode(frame, size);
    record->Result = error != 0 ? static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + error)
                                : static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_UNKNOWN_COMMAND);
    return false;
}

uint8_t GetDasErrorFor(const uint8_t* frame, uint16_t size, uint8_t command) {
    const uint8_t error = GetMainSystemDasErrorCode(frame, size);
    // Byte 4 is read only after an error was found. Unlike JudgeDasResponse this leaves the record
    // alone, so the caller can choose to tolerate the error.
    return error != 0 && frame[4] == command ? error : 0;
}

void ProcessDasActionStep(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, DAS_STEP_T nextStep) {
    // When the answer is refused the step stays as it is, and the result set by JudgeDasResponse
    // ends the action.
    if (JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION)) record->ActionStep = nextStep;
}

bool ConfirmDasAccessMode(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size,
                          symbol16_t accessId) {
    if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION)) return false;
    // EndDasActionStep compares with this value to decide whether the mode still has to be changed
    // back.
    record->Step.AccessID = accessId;
    return true;
}

void ProcessDasAccessSet(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, symbol16_t accessId,
                         DAS_STEP_T nextStep) {
    if (ConfirmDasAccessMode(record, frame, size, accessId)) record->ActionStep = nextStep;
}

void ProcessDasAccessClear(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size,
                           symbol16_t accessId) {
    // Relies on EndDasActionStep having stored PrimaryResult before. If the closing command is
    // refused, its error becomes the result in place of the kept one.
    if (ConfirmDasAccessMode(record, frame, size, accessId)) record->Result = record->PrimaryResult;
}

void EndDasActionStep(DAS_MAIN_SYSTEM_T* record, DAS_RESULT_T result, symbol16_t endAccessId,
                      DAS_STEP_T closingStep) {
    record->PrimaryResult = result;
    // With the node in mode 453 and an end mode of 451 the closing step follows, and Result is
    // left alone so that the engine still builds that command. With 453 as the end mode the action
    // ends at once.
    if (endAccessId != record->Step.AccessID) {
        record->ActionStep = closingStep;
    } else {
        record->Result = result;
    }
}
