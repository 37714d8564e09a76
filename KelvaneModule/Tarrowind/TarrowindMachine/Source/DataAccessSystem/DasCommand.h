#pragma once
// The DAS command engine: turns the action of a node's engine record into one command frame per
// exchange and digests each response (or time-out) into the action's result. Also the module-wide
// DAS callbacks through which the engine, the host and the model log text and signal events, and
// the log switches. Runs on the node runtime's thread; no locks, nothing allocated.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

enum _DAS_ACTION_ENUM : DAS_ACTION_T {
    DAS_ACTION_NONE = 0,
    DAS_ACTION_ABORT = 1,
    DAS_ACTION_RESULT = 2,
    DAS_ACTION_OFFLINE = 3,
    DAS_ACTION_ONLINE = 4,
    DAS_ACTION_CONFIG = 5,
    DAS_ACTION_SUBMIT = 6,
    DAS_ACTION_COMMAND = 7,
    DAS_ACTION_SINGLE = 8,
    DAS_ACTION_REFRESH = 9,
    DAS_ACTION_STATUS = 10,
    DAS_ACTION_MEMORY_LOAD = 11,
    DAS_ACTION_PROGRAM_LOAD = 12,
    DAS_ACTION_PROGRAM_LOAD_EX = 13,
    DAS_ACTION_PROGRAM_SAVE = 14,
    DAS_ACTION_STORAGE_READ = 15,
    DAS_ACTION_STORAGE_WRITE = 16,
    DAS_ACTION_SET_INFORMATION = 17,
    DAS_ACTIONS = 18,
};

enum _DAS_STEP_ENUM : DAS_STEP_T {
    DAS_STEP_NONE = 0,
    DAS_STEP_COMMAND_ACCESS_SET = 1,
    DAS_STEP_COMMAND_MESSAGE = 2,
    DAS_STEP_COMMAND_ACCESS_CLEAR = 3,
    DAS_STEP_ACTION_ACCESS_SET = 4,
    DAS_STEP_ACTION_REQUEST = 5,
    DAS_STEP_ACTION_ACCESS_CLEAR = 6,
    DAS_STEP_CONFIG_TRACE_SET = 7,
    DAS_STEP_CONFIG_TABLE_CONSTANT = 8,
    DAS_STEP_CONFIG_TABLE_LIST = 9,
    DAS_STEP_CONFIG_TABLE_LIST_ENTRY = 10,
    DAS_STEP_CONFIG_TABLE_UNIT = 11,
    DAS_STEP_CONFIG_TABLE_LAYOUT = 12,
    DAS_STEP_CONFIG_TABLE_FIELD = 13,
    DAS_STEP_STATUS_SYSTEM = 14,
    DAS_STEP_STATUS_TIME_GET = 15,
    DAS_STEP_STATUS_TIME_ACCESS_SET = 16,
    DAS_STEP_STATUS_TIME_SET = 17,
    DAS_STEP_STATUS_TIME_ACCESS_CLEAR = 18,
    DAS_STEP_STATUS_LIFE = 19,
    DAS_STEP_STATUS_DELTA = 20,
    DAS_STEP_STATUS_STAT = 21,
    DAS_STEP_STATUS_INFORMATION = 22,
    DAS_STEP_STATUS_EVENT = 23,
    DAS_STEP_STATUS_FAULT = 24,
    DAS_STEP_STATUS_DISPLAY = 25,
    DAS_STEP_REFRESH_FETCH = 26,
    DAS_STEP_SUBMIT_ACCESS_SET = 27,
    DAS_STEP_SUBMIT_STORE = 28,
    DAS_STEP_SUBMIT_ACCESS_CLEAR = 29,
    DAS_STEP_MEMORY_COUNT_ACCESS_SET = 30,
    DAS_STEP_MEMORY_COUNT_ACTION = 31,
    DAS_STEP_MEMORY_COUNT_ACCESS_CLEAR = 32,
    DAS_STEP_MEMORY_SET_ACCESS_SET = 33,
    DAS_STEP_MEMORY_SET_ACTION = 34,
    DAS_STEP_MEMORY_SET_ACCESS_CLEAR = 35,
    DAS_STEP_MEMORY_RESET_ACCESS_SET = 36,
    DAS_STEP_MEMORY_RESET_ACTION = 37,
    DAS_STEP_MEMORY_RESET_ACCESS_CLEAR = 38,
    DAS_STEP_MEMORY_LOAD_ACCESS_SET = 39,
    DAS_STEP_MEMORY_LOAD_PROCESS = 40,
    DAS_STEP_MEMORY_LOAD_PROGRAM = 41,
    DAS_STEP_MEMORY_LOAD_RESET = 42,
    DAS_STEP_MEMORY_LOAD_ACCESS_CLEAR = 43,
    DAS_STEP_MEMORY_LOAD_SELECT = 44,
    DAS_STEP_PROGRAM_LOAD_ACCESS_SET = 45,
    DAS_STEP_PROGRAM_LOAD_ACTION = 46,
    DAS_STEP_PROGRAM_LOAD_ACCESS_SET_2 = 47,
    DAS_STEP_PROGRAM_LOAD_ACTION_SLOT = 48,
    DAS_STEP_PROGRAM_LOAD_ACCESS_CLEAR = 49,
    DAS_STEP_PROGRAM_SAVE_ACCESS_SET_L = 50,
    DAS_STEP_PROGRAM_SAVE_ACCESS_SET_P = 51,
    DAS_STEP_PROGRAM_SAVE_COUNT_SET = 52,
    DAS_STEP_PROGRAM_SAVE_ACTION = 53,
    DAS_STEP_PROGRAM_SAVE_ACCESS_CLEAR = 54,
    DAS_STEP_FIRMWARE_LOAD_ACCESS_SET = 55,
    DAS_STEP_FIRMWARE_LOAD_START = 56,
    DAS_STEP_STORAGE_READ = 57,
    DAS_STEP_STORAGE_WRITE = 58,
    DAS_STEP_INFORMATION_ACCESS_SET = 59,
    DAS_STEP_INFORMATION_SET = 60,
    DAS_STEP_INFORMATION_ACCESS_CLEAR = 61,
    DAS_STEPS = 62,
};

// Access symbols the actions set on a node.
enum : symbol16_t {
    ADS_ACCESS_CONFIG = 451,
    ADS_ACCESS_INFORMATION = 452,
    ADS_ACCESS_MEMORY = 453,
    ADS_ACCESS_PROGRAM = 454,
    ADS_ACCESS_LIBRARY = 455,
    ADS_ACCESS_TIME = 456,
};

// Action symbols the engine itself names.
enum : symbol16_t {
    ADS_ACT_NONE = 5376,
    ADS_ACT_SET_ACCESS_MODE = 5378,
    ADS_ACT_SELECT_MEMORY = 5385,
    ADS_ACT_RESET_MEMORY = 5387,
    ADS_ACT_SET_MEMORY_PROCESS = 5388,
    ADS_ACT_SET_MEMORY_PROGRAM = 5389,
    ADS_ACT_SET_PROGRAMS = 5392,
    ADS_ACT_LOAD_PROGRAM = 5393,
    ADS_ACT_SAVE_PROGRAM = 5394,
    ADS_ACT_STORAGE_SIZE = 5408,
    ADS_ACT_READ_STORAGE = 5409,
    ADS_ACT_WRITE_STORAGE = 5410,
    ADS_ACT_ERASE_STORAGE = 5411,
    ADS_ACT_BLANK_STORAGE = 5412,
    ADS_ACT_RESET_ALL = 5629,
    ADS_UI_BUTTON_SERVICE = 7332,
};

// Commands of the machine network the engine sends or times.
enum : uint8_t {
    AN_SYS_COMMAND_ERROR = 0,
    AN_SYS_COMMAND_TABLE = 3,
    AN_SYS_COMMAND_TIME = 5,
    AN_SYS_COMMAND_LIFE = 6,
    AN_SYS_COMMAND_EVENT = 7,
    AN_SYS_COMMAND_STATISTICS = 8,
    AN_SYS_COMMAND_FAULT = 9,
    AN_SYS_COMMAND_GET_INFO = 24,
    AN_SYS_COMMAND_SET_INFO = 25,
    AN_SYS_COMMAND_SET_TIME = 26,
    AN_SYS_COMMAND_GET_TEXT = 27,
    AN_SYS_COMMAND_TRACE = 33,
    AN_SYS_COMMAND_GET_FIELD16 = 16,
    AN_SYS_COMMAND_GET_GROUP16 = 17,
    AN_SYS_COMMAND_SET_FIELD16 = 18,
    AN_SYS_COMMAND_SET_GROUP16 = 19,
    AN_SYS_COMMAND_ACTION = 32,
    AN_SYS_COMMAND_STORAGE = 35,
    AN_SYS_COMMAND_BOOT_LOADER = 37,
    AN_SYS_COMMAND_SCOPE_DATA = 120,
};

// Table types of the table command.
enum : uint8_t {
    AN_SYS_TABLE_CONSTANT = 1,
    AN_SYS_TABLE_LIST = 2,
    AN_SYS_TABLE_LIST_ENTRY = 3,
    AN_SYS_TABLE_UNIT = 4,
    AN_SYS_TABLE_LAYOUT = 5,
    AN_SYS_TABLE_FIELD = 6,
};

constexpr uint16_t kDasActionCommandSize = 8;  // AN_SYS_COMMAND_ACTION_T

// ---- Module-wide callbacks ---------------------------------------------------------------------

typedef void (*DAS_LOG_FUNCTION_T)(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text);
typedef void (*DAS_EVENT_FUNCTION_T)(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument);
typedef void (*DAS_WAIT_FUNCTION_T)(uint8_t link, bool waiting);
typedef void (*DAS_UPDATE_FUNCTION_T)(uint16_t elapsed1ms);

// Every hook and switch off.
void InitializeDasApi();

void SetDasTextLogFunction(DAS_LOG_FUNCTION_T function);
// Calls the installed function when there is one and the text is not null.
void LogDasText(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text);
void SetDasEventSignalFunction(DAS_EVENT_FUNCTION_T function);
void SignalDasEvent(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument);
// Hooks nothing in the system installs; the calls are kept for the callers.
void SetDasFrameWaitFunction(DAS_WAIT_FUNCTION_T function);
void SetDasFrameWaitState(uint8_t link, bool waiting);
void SetDasUpdateFunction(DAS_UPDATE_FUNCTION_T function);
void UpdateDas(uint16_t elapsed1ms);

// Read by the host's frame printer.
void EnableDasBroadcastLog(bool on);
bool DasBroadcastLogIsEnabled();
void EnableDasVerboseLog(bool on);
bool DasVerboseLogIsEnabled();

// Whether the host reads a node's configuration before it starts the action.
bool DasActionNeedsConfiguration(DAS_ACTION_T action);
bool DasSystemActionNeedsConfiguration(symbol16_t symbol);

// The unsigned decimal number a text starts with; 0 for null, a control character or a non-digit.
uint32_t GetDasValueU32(const char* text);
// A pseudo-random value; the generator is seeded once from the time and the up-time.
uint32_t GetDasRandomU32();

// ---- The engine --------------------------------------------------------------------------------

// Builds the action's next command into `message`: 1 when a frame was built, else 0 (nothing to
// send now, or the action ended with its result). Only while the result is PENDING or PROCESSING.
uint8_t GenerateDasCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
// Digests the response to the command in flight (`frame` = header + payload of `size` bytes), or
// its time-out (null frame). A time-out takes the node offline; one while offline gives OFFLINE.
void GenerateDasResponse(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);

// ---- For the action builders and handlers --------------------------------------------------------

// Stamps the header (the node's next tag, the own address on its link, the node, `command`) and
// the payload size; the result becomes PROCESSING. Returns 1.
uint8_t StartDasCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, uint8_t command,
                        uint16_t paySize);
// An action command {ActionID, Argument1, Argument2}, little-endian.
uint8_t BuildDasActionCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message, symbol16_t actionId,
                              uint16_t argument1, uint32_t argument2);
// Set Access Mode with `accessId`. The mode counts as set (Step.AccessID) once the node confirms
// it (ConfirmDasAccessMode), so a resend after a lost answer sends this command again.
uint8_t BuildDasAccessModeCommand(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message,
                                  symbol16_t accessId);
// True when the response carries the expected command (the access mode then counts as set);
// otherwise the action fails with 65 + the node's error, or 66.
bool ConfirmDasAccessMode(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size,
                          symbol16_t accessId);
// The answer to an opening Set Access Mode: confirmed, the action moves on to `nextStep`.
void ProcessDasAccessSet(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, symbol16_t accessId,
                         DAS_STEP_T nextStep);
// The answer to the closing Set Access Mode: confirmed, the kept primary result becomes final.
void ProcessDasAccessClear(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size,
                           symbol16_t accessId);
// The action's work is done with `result`: final at once, or kept as the primary result while
// `closingStep` sets `endAccessId` when the node is in another mode.
void EndDasActionStep(DAS_MAIN_SYSTEM_T* record, DAS_RESULT_T result, symbol16_t endAccessId,
                      DAS_STEP_T closingStep);
// True when the response's command is `command`; otherwise the action fails with 65 + the node's
// error code, or 66 without one.
bool JudgeDasResponse(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, uint8_t command);
// The node's error code when the response is an error answer naming `command` (the payload's first
// byte); 0 otherwise.
uint8_t GetDasErrorFor(const uint8_t* frame, uint16_t size, uint8_t command);
// A step that sends one action command and moves on when the node confirms it.
void ProcessDasActionStep(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size, DAS_STEP_T nextStep);

// The actions, one builder and one response handler each.
// CONFIG (DasCommandConfig.cpp).
uint8_t BuildDasConfig(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasConfig(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
// REFRESH and SUBMIT, and the seek over a table list (DasCommandTable.cpp).
uint8_t BuildDasTableRefresh(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasTableRefresh(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
uint8_t BuildDasTableSubmit(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasTableSubmit(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
// Positions `step` on the next value of the list to transfer (Index8 table, Entry16 entry, Field8
// field, Value32 position in the list): 1 when found, 0 when the list is exhausted (the step is
// then reset, keeping its AccessID). `first` starts over; otherwise the search goes on after the
// current entry. During a REFRESH a value asking to be read (0x20) also matches and loses the flag.
uint8_t SeekMainSystemDasFieldGroup(DAS_MAIN_SYSTEM_T* record, uint8_t first, const DAS_TABLE_LIST_T* list,
                                    DAS_ACTION_STEP_T* step);
// STATUS (DasCommandStatus.cpp).
uint8_t BuildDasStatus(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasStatus(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
// MEMORY_LOAD, PROGRAM_LOAD, PROGRAM_LOAD_EX, PROGRAM_SAVE (DasCommandMemory.cpp).
uint8_t BuildDasMemoryLoad(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasMemoryLoad(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
uint8_t BuildDasProgramLoad(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasProgramLoad(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
uint8_t BuildDasProgramSave(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasProgramSave(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
// STORAGE_READ and STORAGE_WRITE (DasCommandStorage.cpp).
uint8_t BuildDasStorage(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasStorage(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
// SET_INFORMATION (DasCommandInformation.cpp).
uint8_t BuildDasSetInformation(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasSetInformation(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);

// COMMAND and SINGLE (DasCommandMessage.cpp).
uint8_t BuildDasCommandMessage(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasCommandMessage(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
uint8_t BuildDasSingleAction(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message);
void ProcessDasSingleAction(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size);
