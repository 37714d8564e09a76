#pragma once
// The flat DAS API: free functions with plain arguments that find a node of the model by its
// link-system ID and forward to it, for the node stack's DAS engine; and the two action-argument
// functions. A missing node is never an error beyond the return value. No locks; on the thread
// that runs the facade's Update.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

// Milliseconds since the node runtime started.
uint32_t GetDasUpCounter1ms();

// Node entries of a network link, capped at 255; 0 for a missing link or one without a serial.
uint8_t GetDasSystemCount(AN_LINK_T link);
// The engine record of an open node; null when the node is missing or not open.
DAS_MAIN_SYSTEM_T* GetDasMainSystem(AN_LS_ID_T linkSystemId);
// The next command tag for the node (its ActionTag + 1, 1 after 63, stored); without an open node
// the link's own next tag; 0 without either.
uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId);
// One auto-connect step of the model; true once the connection is done.
bool UpdateDasAutoConnect();
// The model's periodic task, then the update hook.
void UpdateDasData(uint16_t elapsed1ms);
// A query answer (header + `size` payload bytes) for the link's node discovery, when the link
// exists and is open.
void ProcessDasQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size);

// Whether network link `link` (not 0) is open, and with `serial` when that is not 0.
bool DasLinkIsOpen(AN_LINK_T link, DAS_SERIAL_T serial);
uint8_t GetDasLinkCount();
// Frames of the own node's UDP link (link 0, class 0): received (which 0) or sent; else 0.
uint32_t GetDasLinkMessageCount(AN_LINK_T link, uint8_t messageClass, uint8_t which);
// Asks an online node to have its clock set; true when asked.
bool SetDasRealTimeClock(AN_LS_ID_T linkSystemId);
// Takes and clears the seven logs, printing each non-empty one when asked.
void FlushDasLogs(bool print);
// The frame-log hook: the frame's line (a time-out for a null frame) into log 0, when not empty.
void LogDasMessage(uint8_t link, const uint8_t* frame, uint16_t size);
// Installs LogDasMessage as the engine's frame-log hook, or removes the hook.
void EnableDasMessageLog(bool on);
bool DasMessageLogIsEnabled();

// Node functions below, keyed by link-system ID. A missing or closed node gives 0, false or null
// for counts, flags and pointers, 65535 for 16-bit indexes and text lengths, 255 for 8-bit indexes;
// the value functions give 8 (DAS_RESULT_ERROR_NODE), also while the node's values are not built.

// Valid and refresh flags.
DAS_DATA_VALID_T GetDasDataValidFlags(AN_LS_ID_T linkSystemId);
void SetDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags);
void ClearDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags);
DAS_DATA_VALID_T GetDasDataRefreshFlags(AN_LS_ID_T linkSystemId);
void SetDasDataRefreshFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags);
void ClearDasDataRefreshFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags);
bool DasStatusIsUpdating(AN_LS_ID_T linkSystemId);
// The node's status is to be read again (after an action that changes it).
void RequestDasStatusUpdate(AN_LS_ID_T linkSystemId);

// Values: 0 or the data set's code (85, 83, 84 table, entry, field out of range; 79 null value).
DAS_RESULT_T GetDasValue16(AN_LS_ID_T linkSystemId, DAS_DATA_VALUE16_T* value, uint8_t table, uint16_t entry,
                           uint8_t field);
DAS_RESULT_T SetDasValue16(AN_LS_ID_T linkSystemId, const DAS_DATA_VALUE16_T* value, uint8_t table,
                           uint16_t entry, uint8_t field);
DAS_RESULT_T SetDasValueFlags(AN_LS_ID_T linkSystemId, DAS_DATA_FLAGS_T set, DAS_DATA_FLAGS_T clear,
                              uint8_t table, uint16_t entry, uint8_t field);
DAS_RESULT_T GetDasValue16ByToken(AN_LS_ID_T linkSystemId, DAS_DATA_VALUE16_T* value, uint8_t table,
                                  uint16_t entry, token16_t token);
// The value of the field named `name` (any case); 0 when the node, field or value is missing.
value16_t GetDasValue(AN_LS_ID_T linkSystemId, const char* name, uint8_t table, uint16_t entry);
DAS_RESULT_T CheckDasRange16(AN_LS_ID_T linkSystemId, value16_t* value, uint8_t table, uint8_t field);
// One value table (or all) set to its defaults; false unless the values are built and it exists.
bool DefaultDasDataFieldTable(AN_LS_ID_T linkSystemId, uint8_t table);
// Every value table of a node with a valid configuration to its defaults, the values valid after.
bool DefaultAllDasDataFields(AN_LS_ID_T linkSystemId);

// Status and time. The status is given for a node that is not open too.
const DAS_DATA_STATUS_T* GetDasStatus(AN_LS_ID_T linkSystemId);
bool SetDasStatus(AN_LS_ID_T linkSystemId, const DAS_DATA_STATUS_T* status);
bool ParseDasStatus(AN_LS_ID_T linkSystemId, DAS_DATA_STATUS_T* status, const value16_t* values, uint16_t count);
const DAS_DATA_TIME_COUNTER_T* GetDasTimeCounter(AN_LS_ID_T linkSystemId);
bool SetDasTimeCounter(AN_LS_ID_T linkSystemId, const DAS_DATA_TIME_COUNTER_T* counter);

// Counters (index 65535 empties a list and marks it read) and event logs.
bool SetDasLifeCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_LIFE_T value);
bool SetDasDeltaCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_LIFE_T value);
bool SetDasStatCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_STAT_T value);
uint16_t GetDasLifeCount(AN_LS_ID_T linkSystemId);
uint16_t GetDasDeltaCount(AN_LS_ID_T linkSystemId);
uint16_t GetDasStatCount(AN_LS_ID_T linkSystemId);
AD_SYS_LIFE_T GetDasLifeCounter(AN_LS_ID_T linkSystemId, index16_t index);
AD_SYS_LIFE_T GetDasDeltaCounter(AN_LS_ID_T linkSystemId, index16_t index);
AD_SYS_STAT_T GetDasStatCounter(AN_LS_ID_T linkSystemId, index16_t index);
bool PushDasEventLogEntry(AN_LS_ID_T linkSystemId, const AD_SYS_EVENT_LOG_ENTRY_T* entry);
bool PopDasEventLogEntry(AN_LS_ID_T linkSystemId, AD_SYS_EVENT_LOG_ENTRY_T* entry);
bool ClearAllDasFaultEvents(AN_LS_ID_T linkSystemId);
bool PushDasFaultEventEntry(AN_LS_ID_T linkSystemId, const AD_SYS_EVENT_LOG_ENTRY_T* entry);
uint16_t GetDasFaultEventCount(AN_LS_ID_T linkSystemId);
const AD_SYS_EVENT_LOG_ENTRY_T* GetDasFaultEventEntry(AN_LS_ID_T linkSystemId, index16_t index);

// Information texts and the display text.
uint16_t GetDasInformationCount(AN_LS_ID_T linkSystemId);
uint16_t GetDasInformationIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol);
bool DasInformationIsLoaded(AN_LS_ID_T linkSystemId);
bool SetDasInformation(AN_LS_ID_T linkSystemId, index16_t index, const uint8_t* text, uint16_t length,
                       symbol16_t symbol);
// The text into `buffer` (see the list getters); 65535 when the node is missing.
uint16_t GetDasInformation(AN_LS_ID_T linkSystemId, index16_t index, char* buffer, uint16_t size,
                           symbol16_t* symbol);
bool SetDasDisplayText(AN_LS_ID_T linkSystemId, const uint8_t* text, uint16_t length);

// Configuration stores, as the configuration action uses them; a text is kept only when both the
// text and its length are given.
bool SetDasConfigConstant(AN_LS_ID_T linkSystemId, const DAS_DATA_CONSTANT_T* constants);
bool SetDasConfigConstantArray(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_CONSTANT_T* pairs, uint16_t count);
bool SetDasConfigList(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_LIST_T* list, uint8_t index);
bool SetDasConfigListEntry(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_ENTRY_SET_T* entry, const uint8_t* text,
                           uint16_t length, uint8_t list, uint16_t index);
bool SetDasConfigUnit(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_UNIT_T* unit, uint16_t index);
bool SetDasConfigTable(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_LAYOUT_T* layout, uint8_t index);
bool SetDasConfigTableField(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_FIELD_SET_T* field, const uint8_t* text,
                            uint16_t length, uint8_t table, uint8_t index);
bool CheckDasConfigCounts(AN_LS_ID_T linkSystemId);
// Where an unfinished configuration read stopped (step 0: none, or forget it).
void SetDasConfigReadPosition(AN_LS_ID_T linkSystemId, DAS_STEP_T step, const DAS_ACTION_STEP_T* position);
DAS_STEP_T GetDasConfigReadPosition(AN_LS_ID_T linkSystemId, DAS_ACTION_STEP_T* position);
void UpdateDasConfigIndex(AN_LS_ID_T linkSystemId);
// The constants of (token, value) pairs; tokens not named keep their defaults.
void ParseDasConfigConstant(DAS_DATA_CONSTANT_T* constants, const AD_SYS_TABLE_CONSTANT_T* pairs, uint16_t count);
// The same firmware (part number, revisions and magic): a node that says so has the configuration
// read from it before.
bool SameDasFirmware(const DAS_DATA_CONSTANT_T& a, const DAS_DATA_CONSTANT_T& b);

// Configuration readers. The configuration itself only while it is valid, unless `any`.
const DAS_DATA_CONFIG_T* GetDasConfig(AN_LS_ID_T linkSystemId, bool any);
const AD_SYS_TABLE_LAYOUT_T* GetDasConfigTable(AN_LS_ID_T linkSystemId, uint8_t table);
uint8_t GetDasConfigTableFieldCount(AN_LS_ID_T linkSystemId, uint8_t table);
uint16_t GetDasConfigListEntryIndex(AN_LS_ID_T linkSystemId, uint8_t list, symbol16_t entryId);
const AD_SYS_TABLE_ENTRY_SET_T* GetDasConfigListEntry(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index);
uint8_t GetDasConfigListCount(AN_LS_ID_T linkSystemId);
uint8_t GetDasConfigListIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol);
uint8_t GetDasConfigListByRange(AN_LS_ID_T linkSystemId, symbol16_t symbol);
const AD_SYS_TABLE_LIST_T* GetDasConfigList(AN_LS_ID_T linkSystemId, uint8_t list);
uint16_t GetDasConfigListEntryCount(AN_LS_ID_T linkSystemId, uint8_t list);
uint16_t GetDasConfigListEntryText(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index, char* buffer,
                                   uint16_t size);
token16_t GetDasConfigConstantToken(AN_LS_ID_T linkSystemId, uint16_t index);
value16_t GetDasConfigConstantValue(AN_LS_ID_T linkSystemId, uint16_t index);
value16_t GetDasConfigConstantValueByID(AN_LS_ID_T linkSystemId, token16_t token, value16_t defaultValue);
uint8_t GetDasConfigTableCount(AN_LS_ID_T linkSystemId);
uint8_t GetDasConfigTableIndex(AN_LS_ID_T linkSystemId, symbol16_t type, symbol16_t parent);
uint16_t GetDasConfigUnitCount(AN_LS_ID_T linkSystemId);
uint16_t GetDasConfigUnitIndex(AN_LS_ID_T linkSystemId, uint16_t unit);
const AD_SYS_TABLE_UNIT_T* GetDasConfigUnit(AN_LS_ID_T linkSystemId, uint16_t index);
uint8_t GetDasConfigTableFieldIndex(AN_LS_ID_T linkSystemId, uint8_t table, token16_t token);
const AD_SYS_TABLE_FIELD_SET_T* GetDasConfigTableField(AN_LS_ID_T linkSystemId, uint8_t table, uint8_t field);
uint16_t GetDasConfigTableFieldText(AN_LS_ID_T linkSystemId, uint8_t table, uint8_t field, char* buffer,
                                    uint16_t size);
uint16_t MatchDasConfigTable(AN_LS_ID_T linkSystemId, DAS_TABLE_T* list, uint16_t room, symbol16_t type,
                             symbol16_t parent);
uint16_t MatchDasConfigListByParentID(AN_LS_ID_T linkSystemId, index16_t* list, uint16_t room, uint8_t configList,
                                      symbol16_t parent);
uint16_t MatchDasConfigTableByFieldTokenID(AN_LS_ID_T linkSystemId, DAS_TABLE_T* list, uint16_t room,
                                           symbol16_t type, token16_t token);
uint16_t GetDasListEntryText(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index, char* buffer, uint16_t size);

// Zeroes serial, value and action and sets the type (0 for an unknown one) with its data cleared;
// a message or single action gets AccessID and EndAccessID ADS_ACCESS_NONE.
void ResetDasActionArgument(DAS_ACTION_ARG_T* argument, uint8_t type);
// Copies the used part of an argument: for a message its sizes (each capped at the 544 bytes a
// frame holds), both headers and that many payload bytes; other types whole. A null source, or
// type 0 or above 6, leaves the target reset to type 0.
void CopyDasActionArgument(DAS_ACTION_ARG_T* target, const DAS_ACTION_ARG_T* source);

// The model's lists (empty in this system): row counts capped at 65535, and a cell's text copied
// into `buffer` (cut to size - 1 characters and terminated), returning its full length capped at
// 65535.
uint16_t GetDasListStockCount();
uint16_t GetDasListFirmwareCount();
uint16_t GetDasListLibraryCount();
uint16_t GetDasListProgramSetCount();
uint16_t GetDasListStockText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListFirmwareText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListLibraryText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListProgramSetText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
