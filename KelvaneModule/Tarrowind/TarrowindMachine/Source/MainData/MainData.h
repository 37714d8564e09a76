#pragma once
// The node's own data dictionary as it serves values: the status record and its double buffer,
// the life counters, the access functions the command server uses, the trace storage medium,
// and the tasks of the dictionary. The fixed tables are in MainDataTables.h. On the UpdateMain
// thread only.

#include <cstdint>

#include "MainData/MainDataTables.h"
#include "MainSystem/AdSysTypes.h"  // the error codes the dictionary answers with

enum : uint16_t {
    ADS_MODE_SERVICE = 4104,
    ADS_STORAGE_VALUE_ARRAY_0 = 4952,
    ADS_EVENT_TIME_RESET_UNIT = 588,
};

enum : uint8_t {
    AD_LIFE_STORED_FLAG_SET_1 = 0,
    AD_LIFE_SET_TIME = 1,
    AD_LIFE_GET_TIME = 2,
    AD_LIFE_ON_TIME = 3,
    AD_LIFE_RUN_TIME = 4,
};
constexpr uint8_t AUX_DATA_LIFE_COUNTER_STORED = 32;
constexpr uint8_t AD_LIFE_USED = 5;

enum : uint8_t {
    MAIN_DATA_STATE_FLAG_LIFE_SAVE = 0x01,
    MAIN_DATA_STATE_FLAG_STATUS_SELECT = 0x02,
};

constexpr uint16_t MAIN_DATA_TRACE_SAMPLES = 4001;
constexpr uint32_t MAIN_DATA_STORAGE_SIZE = MAIN_DATA_TRACE_SAMPLES * 2;
constexpr uint16_t AD_SYS_BOOT_STATE_DONE = 128;

typedef struct {
    uint32_t MagicNumber;
    uint32_t LifeWear1ms;
    uint32_t LifeSave1ms;
    uint16_t SystemUpdateMode;
    uint16_t SystemUpdateState;
    uint16_t SystemUpdateCounter;
    uint16_t Status1Flags;
    uint16_t Status2Flags;
    uint16_t Status3Flags;
    uint16_t Status4Flags;
    uint16_t Fault1Flags;
    uint16_t Fault2Flags;
    uint16_t Fault3Flags;
    char ServiceText[8];
} AD_MAIN_STATUS_COMMON_T;

extern AD_MAIN_STATUS_COMMON_T MainDataStatus;
extern AD_MAIN_STATUS_COMMON_T MainDataAtomicStatus[2];
extern uint8_t MainDataStateFlags;
extern uint32_t MainDataLifeCounterTable[AUX_DATA_LIFE_COUNTER_STORED];
extern uint32_t MainDataLifeDeltaTable[AUX_DATA_LIFE_COUNTER_STORED];
// The trace recorder's samples, served as storage medium 4952.
extern uint16_t MainDataTraceBuffer[MAIN_DATA_TRACE_SAMPLES];
extern uint32_t MainDataDebug0Value;
extern uint32_t MainDataDebug1Value;
extern uint32_t MainDataTestValueArray[4];

// Tasks.
void InitializeMainData(void);
void ResetMainData(void);
void UpdateMainData(void);
void PeriodicMainDataTask(uint16_t elapsed1ms);
void MainDataInterrupt(uint16_t elapsed1us);
bool ShutdownMainData(uint8_t lastMode);
// False until the clock has a status and the node is debounced; then checks the clock against
// the life counters and returns true.
bool CheckMainDataDuringStartup(void);
bool LogMainDataEvent(uint16_t eventId, int16_t extendedCode, uint16_t unitId, uint32_t value);
void SetMainDataSystemUpdate(uint16_t mode, uint16_t state);
// The consistent copy of the status record.
const AD_MAIN_STATUS_COMMON_T* GetMainDataAtomicStatus(void);

// Dictionary access.
uint16_t GetMainDataConstant(uint8_t index, uint16_t* token);
uint16_t GetMainDataUnitCount(void);
const AD_SYS_TABLE_UNIT_T* GetMainDataUnit(uint16_t indexOrSymbol);
uint16_t GetMainDataUnitID(uint16_t indexOrSymbol);
uint16_t GetMainDataUnitIndex(uint16_t symbol);
uint16_t GetMainDataListCount(void);
const AD_SYS_TABLE_LIST_T* GetMainDataList(uint8_t index);
uint16_t GetMainDataListEntryCount(uint8_t list);
const MAIN_DATA_LIST_ENTRY_T* GetMainDataListEntry(uint8_t list, uint16_t index);
uint16_t GetMainDataListEntryID(uint8_t list, uint16_t index, uint16_t fallback);
uint8_t GetMainDataListIndexByID(uint16_t symbol);
uint16_t GetMainDataListEntryIndexByID(uint8_t list, uint16_t symbol);
const MAIN_DATA_LIST_ENTRY_T* GetMainDataListEntryByID(uint8_t list, uint16_t symbol);
uint16_t GetMainDataListEntryIndexByText(uint8_t list, const char* text);
const MAIN_DATA_TABLE_T* GetMainDataTable(uint8_t index);
const MAIN_DATA_FIELD_T* GetMainDataTableField(uint8_t table, uint8_t field);
const AD_SYS_TOKEN_RULE_T* GetMainDataTableTokenRule(uint8_t index);
uint16_t GetMainDataTableAccessID(uint8_t table);
uint16_t LimitMainDataValueU16(const AD_SYS_TABLE_FIELD_SET_T* field, uint16_t value);
// The values of a table's entry into `values` (room for `max`): the count, 0 for a known table
// without such a group, 255 for an unknown table.
uint8_t GetMainDataGroup16(uint8_t table, uint16_t entry, uint8_t max, uint16_t* values);
bool GetMainDataGroupValue16(uint8_t table, uint16_t entry, uint8_t field, uint16_t* value);
uint8_t SetMainDataGroup16(uint8_t table, uint16_t entry, uint8_t count, const uint16_t* values);
uint8_t SetMainDataGroupValue16(uint8_t table, uint16_t entry, uint8_t field, uint16_t value);
// The text of symbol 4104 (8 characters, controls as spaces) into `text` (9 bytes, NUL-ended);
// 65535 for any other symbol, else the length.
uint16_t GetMainDataSymbolText(char* text, uint16_t symbol);
// At most 8 characters are taken; a zero length sets "SERVICE ". Error 16 for another symbol.
uint8_t SetMainDataSymbolText(uint16_t length, const char* text, uint16_t symbol);
uint16_t GetMainDataTraceValue(uint8_t field);
uint32_t GetMainDataStatistic(uint8_t index);

// Life counters (indexes 0 to 4).
uint32_t GetMainDataLifeCounter(uint8_t index, bool sinceReset);
bool SetMainDataLifeCounter(uint8_t index, uint32_t value);
bool IncrementMainDataLifeCounter(uint8_t index);
bool SetMainDataLifeCounterFlags(uint8_t index, uint32_t set, uint32_t clear);
void DefaultMainDataBlock(uint8_t block);

// Storage medium 4952 (the trace buffer).
void GetMainDataStorageSize(uint16_t medium, uint32_t* total, uint32_t* defined, uint32_t* largest);
// Copies `length` bytes from `offset` (0 past the end) and stores 1 (done) into the result.
bool ReadMainDataStorage(uint8_t* result, uint16_t medium, uint32_t offset, uint32_t length, uint8_t* data);
bool WriteMainDataStorage(uint8_t* result, uint16_t medium, uint32_t offset, uint32_t length,
                          const uint8_t* data);

// The node clock's zone offset: the dictionary keeps none.
int16_t GetMainDataTimeZoneOffset(void);
void SetMainDataTimeZoneOffset(int16_t minutes);
// Clears the node named in the held Control16 step.
void ReleaseMainDataControlNode(void);

// Stubs of the node-class interface with their fixed answers.
bool SetMainDataConfigValue(uint16_t token, uint16_t value);
bool SetMainDataPresetValue(uint16_t token, uint16_t value);
bool SetMainDataInfoText(uint16_t index, const char* text);
uint16_t GetMainDataCalValue(uint16_t token);
uint16_t GetMainDataConfigValue(uint16_t token);
uint16_t GetMainDataPresetValue(uint16_t token);
const char* GetMainDataInfoText(uint16_t index);
uint16_t GetMainDataInfoValue(uint16_t index);
bool MainDataIsSynchronizing(void);
bool CheckMainDataClass(void);
uint16_t GetMainDataClassFileBootState(void);
