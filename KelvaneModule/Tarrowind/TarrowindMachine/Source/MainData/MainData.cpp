/*
 * Keeps the node's live status record and life counters, and answers reads of the dictionary's
 * constants, units, lists, tables and trace storage. Code here writes status changes to
 * MainDataStatus; refreshAtomicStatus then publishes them to one of two copies, which group and
 * statistic reads take through GetMainDataAtomicStatus. The periodic task advances the time
 * counters, runs the class task and publishes last. InitializeMainData has to run first, because
 * ResetMainData carries over the magic number that it calculates. Lookups report a miss with a
 * fixed value such as 255, 65535 or a null pointer, and unit lookups fall back to entry 0.
 */
#include "MainData/MainData.h"

#include <cstring>
#include <string_view>

#include "Functions/ListEntryText.h"
#include "Hardware/ENet.h"
#include "Hardware/Rtc.h"
#include "MainClass/Base/MainDataControl.h"
#include "MainClass/MainClassInterface.h"
#include "MainFile/MainFile.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainEvent.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

AD_MAIN_STATUS_COMMON_T MainDataStatus;
// Bit MAIN_DATA_STATE_FLAG_STATUS_SELECT of MainDataStateFlags tells which of the two copies
// readers get; the other one is free to be overwritten.
AD_MAIN_STATUS_COMMON_T MainDataAtomicStatus[2];
uint8_t MainDataStateFlags;
uint32_t MainDataLifeCounterTable[AUX_DATA_LIFE_COUNTER_STORED];
uint32_t MainDataLifeDeltaTable[AUX_DATA_LIFE_COUNTER_STORED];
uint16_t MainDataTraceBuffer[MAIN_DATA_TRACE_SAMPLES];
uint32_t MainDataDebug0Value;
uint32_t MainDataDebug1Value;
uint32_t MainDataTestValueArray[4];

namespace {

// Exactly as long as the ServiceText field, with a space as the last character and no terminating
// NUL, so it must be copied by size and not as a string.
constexpr char kServiceText[8] = {'S', 'E', 'R', 'V', 'I', 'C', 'E', ' '};
constexpr uint32_t kSaveAfter1ms = 60000;
constexpr uint32_t kTimeResetMinutes = 120;
constexpr uint16_t kStatus2RealTime = 1u << 10;

// Milliseconds not yet counted as whole seconds. Both stay below 1000 between calls and carry
// over, so short periods are not lost.
struct {
    uint32_t RunTime1ms;  // run-time accumulator
    uint32_t OnTime1ms;   // on-time accumulator
} gData;

// Asks for a save of the life counters, but only once the up counter is past 60000 ms. A counter
// changed earlier keeps its new value without raising the flag; the on-time count, which normally
// steps every second, raises it after that span.
void raiseLifeSave() {
    if (MainStatusData.UpCounter1ms > kSaveAfter1ms) {
        MainDataStateFlags |= MAIN_DATA_STATE_FLAG_LIFE_SAVE;
    }
}

// The readers' copy follows the live record whenever the two differ.
void refreshAtomicStatus() {
    // The same bit test as in GetMainDataAtomicStatus; the two must agree, or the copy being read
    // would be the one overwritten here.
    const int current = (MainDataStateFlags & MAIN_DATA_STATE_FLAG_STATUS_SELECT) != 0 ? 1 : 0;
    if (std::memcmp(&MainDataAtomicStatus[current], &MainDataStatus, sizeof(MainDataStatus)) == 0) {
        return;
    }
    // The unselected copy is filled completely before the select bit flips, so the selected copy
    // is never a half-written one. Reversing these two steps would expose the old contents.
    MainDataAtomicStatus[1 - current] = MainDataStatus;
    MainDataStateFlags ^= MAIN_DATA_STATE_FLAG_STATUS_SELECT;
}

// Turns elapsed milliseconds into whole seconds. With calls of 400 ms the on-time remainder goes
// 400, 800, 1200; the third call counts one second and keeps 200. The loops also cover a call that
// spans several seconds. Run time advances only while the active flag is set, on time on every
// call.
void updateLifeTime(uint16_t elapsed1ms) {
    if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE)) {
        gData.RunTime1ms += elapsed1ms;
        while (gData.RunTime1ms >= 1000) {
            gData.RunTime1ms -= 1000;
            IncrementMainDataLifeCounter(AD_LIFE_RUN_TIME);
        }
    }
    gData.OnTime1ms += elapsed1ms;
    while (gData.OnTime1ms >= 1000) {
        gData.OnTime1ms -= 1000;
        IncrementMainDataLifeCounter(AD_LIFE_ON_TIME);
    }
}

void updateStatusWords() {
    // The 32 fault bits are split over two words, low half first: 0x00030001 gives Fault1Flags 1
    // and Fault2Flags 3.
    const uint32_t faults = GetMainModeActiveFaults();
    MainDataStatus.Fault1Flags = static_cast<uint16_t>(faults);
    MainDataStatus.Fault2Flags = static_cast<uint16_t>(faults >> 16);
    uint16_t status1 = 0;
    status1 |= MainStatusFlagIsSet(MAIN_STATUS_FLAG_STANDBY) ? 0x01 : 0;
    status1 |= MainStatusFlagIsSet(MAIN_STATUS_FLAG_ACTIVE) ? 0x02 : 0;
    status1 |= MainStatusFlagIsSet(MAIN_STATUS_FLAG_PROCESS) ? 0x04 : 0;
    MainDataStatus.Status1Flags = status1;
    MainDataStatus.Status2Flags = RtcData.RealTimeClock == RTC_STATUS_VALID ? kStatus2RealTime : 0;
    // Has to stay last, so that the faults and status bits set above reach the readers together.
    refreshAtomicStatus();
}

// An index past the unit table is judged by raw ID 0 instead of reading outside the table.
bool unitIsSigned(uint16_t unitIndex) {
    const uint16_t raw = unitIndex < MAIN_DATA_UNIT_COUNT ? MainDataUnit[unitIndex].RawUnitID : 0;
    return raw == ADS_RAW_UNIT_INT16 || raw == ADS_RAW_UNIT_INT32;
}

}  // namespace

void InitializeMainData(void) {
    std::memset(&MainDataStatus, 0, sizeof(MainDataStatus));
    std::memset(MainDataAtomicStatus, 0, sizeof(MainDataAtomicStatus));
    std::memset(MainDataTraceBuffer, 0, sizeof(MainDataTraceBuffer));
    MainDataStateFlags = 0;
    MainDataDebug0Value = 0;
    MainDataDebug1Value = 0;
    std::memset(MainDataTestValueArray, 0, sizeof(MainDataTestValueArray));
    std::memset(&gData, 0, sizeof(gData));
    // The magic number is stored after the record is cleared and before ResetMainData, which saves
    // it around its own clearing. The life counter and delta tables are not touched here.
    MainDataStatus.MagicNumber = CalculateMainDataMagicNumber();
    InitializeMainDataClass();
    ResetMainData();
}

// Clears the live record except for the magic number and puts the default service text back. The
// system update mode, state and counter return to 0 as well. The closing refresh lets readers see
// the reset at once, without waiting for the next periodic task.
void ResetMainData(void) {
    const uint32_t magic = MainDataStatus.MagicNumber;
    std::memset(&MainDataStatus, 0, sizeof(MainDataStatus));
    MainDataStatus.MagicNumber = magic;
    std::memcpy(MainDataStatus.ServiceText, kServiceText, sizeof(kServiceText));
    ResetMainDataClass();
    refreshAtomicStatus();
}

void UpdateMainData(void) { UpdateMainDataControl(MainStatusData.ElapsedTime1us); }

// The status words come last, so whatever the class task changed in the live record or the mode is
// published in the same pass.
void PeriodicMainDataTask(uint16_t elapsed1ms) {
    updateLifeTime(elapsed1ms);
    PeriodicMainDataClassTask(elapsed1ms);
    updateStatusWords();
}

void MainDataInterrupt(uint16_t) {}

bool ShutdownMainData(uint8_t lastMode) {
    SetMainDataLifeCounterFlags(AD_LIFE_STORED_FLAG_SET_1, 0, 0);
    if (lastMode >= 2) {
        MainDataStateFlags &= static_cast<uint8_t>(~MAIN_DATA_STATE_FLAG_LIFE_SAVE);
    }
    return true;
}

// The caller has to repeat this until it returns true. The stored get time is taken as the last
// known clock reading, and a clock that now lies far behind it counts as having been reset.
bool CheckMainDataDuringStartup(void) {
    if (RtcData.RealTimeClock == RTC_STATUS_NONE || !MainStateFlagIsSet(MAIN_STATE_FLAG_DEBOUNCED)) {
        return false;
    }
    const uint32_t now = GetMainTime(nullptr);
    const uint32_t setTime = MainDataLifeCounterTable[AD_LIFE_SET_TIME];
    const uint32_t getTime = MainDataLifeCounterTable[AD_LIFE_GET_TIME];
    // A set time that is valid and not after the get time is needed before the two clocks are
    // compared. With a stored get time of 10000, a clock at 9879 gives 9999 and is logged as
    // reset, while 9880 gives 10000 and is accepted as within the 120 minutes.
    if (setTime >= RTC_VALID_MINUTES && setTime <= getTime && now + kTimeResetMinutes < getTime) {
        // The event carries the old get time, so it is logged from the local copy before the
        // counter is set to 0. With the counter at 0, a further call stores the current time
        // instead of logging again.
        LogMainEvent(ADS_EVENT_TIME_RESET, 0, ADS_EVENT_TIME_RESET_UNIT, getTime);
        SetMainDataLifeCounter(AD_LIFE_GET_TIME, 0);
    } else {
        SetMainDataLifeCounter(AD_LIFE_GET_TIME, now);
    }
    return true;
}

bool LogMainDataEvent(uint16_t eventId, int16_t extendedCode, uint16_t unitId, uint32_t value) {
    return LogMainEvent(eventId, extendedCode, unitId, value);
}

void SetMainDataSystemUpdate(uint16_t mode, uint16_t state) {
    // Compares against the previous mode and state, so it has to be worked out before the two
    // stores below.
    const bool repeat = MainDataStatus.SystemUpdateMode == mode && MainDataStatus.SystemUpdateState == 16257;
    MainDataStatus.SystemUpdateMode = mode;
    MainDataStatus.SystemUpdateState = state;
    if (!repeat) {
        MainDataStatus.SystemUpdateCounter++;
        // The counter wraps from 65535 to 1 and skips 0, which leaves 0 for a record in which no
        // update has been counted since the last reset.
        if (MainDataStatus.SystemUpdateCounter == 0) {
            MainDataStatus.SystemUpdateCounter = 1;
        }
    }
}

// The pointer is meant for immediate use. After one refresh it points to the older copy, and the
// next refresh that finds a difference overwrites that copy.
const AD_MAIN_STATUS_COMMON_T* GetMainDataAtomicStatus(void) {
    return &MainDataAtomicStatus[(MainDataStateFlags & MAIN_DATA_STATE_FLAG_STATUS_SELECT) != 0 ? 1 : 0];
}

// An index out of range returns 0 and leaves the token untouched. For a valid index the token
// comes from the table even where the value does not.
uint16_t GetMainDataConstant(uint8_t index, uint16_t* token) {
    if (index >= MAIN_DATA_CONSTANT_COUNT) {
        return 0;
    }
    if (token != nullptr) {
        *token = MainDataConstant[index].Token;
    }
    // Entries 6 and 7 serve the calculated magic number in place of their table values, high half
    // first: 0x12345678 gives 0x1234 for index 6 and 0x5678 for index 7.
    if (index == 6) {
        return static_cast<uint16_t>(MainDataStatus.MagicNumber >> 16);
    }
    if (index == 7) {
        return static_cast<uint16_t>(MainDataStatus.MagicNumber);
    }
    return MainDataConstant[index].Value;
}

uint16_t GetMainDataUnitCount(void) { return MAIN_DATA_UNIT_COUNT; }

// Numbers below the unit count are taken as indexes, others as symbols. An unknown symbol ends at
// entry 0, so the result is never null, but it may be a unit that was not asked for.
const AD_SYS_TABLE_UNIT_T* GetMainDataUnit(uint16_t indexOrSymbol) {
    if (indexOrSymbol < MAIN_DATA_UNIT_COUNT) {
        return &MainDataUnit[indexOrSymbol];
    }
    return &MainDataUnit[GetMainDataUnitIndex(indexOrSymbol)];
}

uint16_t GetMainDataUnitID(uint16_t indexOrSymbol) {
    const AD_SYS_TABLE_LIST_T& units = MainDataList[1].List;
    // The range check is needed because GetMainDataUnit answers an unknown symbol with entry 0.
    // Only symbols outside the range of list 1 give ADS_UNIT_NONE; one inside the range but absent
    // from the table still gets the ID of entry 0.
    if (indexOrSymbol >= MAIN_DATA_UNIT_COUNT &&
        (indexOrSymbol < units.Minimum || indexOrSymbol > units.Maximum)) {
        return ADS_UNIT_NONE;
    }
    return GetMainDataUnit(indexOrSymbol)->UnitID;
}

uint16_t GetMainDataUnitIndex(uint16_t symbol) {
    for (uint16_t i = 0; i < MAIN_DATA_UNIT_COUNT; i++) {
        if (MainDataUnit[i].UnitID == symbol) {
            return i;
        }
    }
    // A miss gives the same result as a match on the first entry, so callers cannot tell them
    // apart by the index alone.
    return 0;
}

uint16_t GetMainDataListCount(void) { return MAIN_DATA_LIST_COUNT; }

const AD_SYS_TABLE_LIST_T* GetMainDataList(uint8_t index) {
    return index < MAIN_DATA_LIST_COUNT ? &MainDataList[index].List : nullptr;
}

uint16_t GetMainDataListEntryCount(uint8_t list) {
    return list < MAIN_DATA_LIST_COUNT ? MainDataList[list].List.Count : 0;
}

const MAIN_DATA_LIST_ENTRY_T* GetMainDataListEntry(uint8_t list, uint16_t index) {
    if (list >= MAIN_DATA_LIST_COUNT || index >= MainDataList[list].List.Count) {
        return nullptr;
    }
    return &MainDataList[list].Entries[index];
}

uint16_t GetMainDataListEntryID(uint8_t list, uint16_t index, uint16_t fallback) {
    const MAIN_DATA_LIST_ENTRY_T* entry = GetMainDataListEntry(list, index);
    return entry != nullptr ? entry->EntryID : fallback;
}

uint8_t GetMainDataListIndexByID(uint16_t symbol) {
    for (uint8_t i = 0; i < MAIN_DATA_LIST_COUNT; i++) {
        if (MainDataList[i].List.Symbol == symbol) {
            return i;
        }
    }
    return 255;
}

uint16_t GetMainDataListEntryIndexByID(uint8_t list, uint16_t symbol) {
    // An unknown list has an entry count of 0, so the loop does not run and the answer is 65535.
    for (uint16_t i = 0; i < GetMainDataListEntryCount(list); i++) {
        if (MainDataList[list].Entries[i].EntryID == symbol) {
            return i;
        }
    }
    return 65535;
}

// With a valid list number only that list is searched. Any number past the last list, such as 255,
// means a search through all lists.
const MAIN_DATA_LIST_ENTRY_T* GetMainDataListEntryByID(uint8_t list, uint16_t symbol) {
    if (list < MAIN_DATA_LIST_COUNT) {
        const uint16_t index = GetMainDataListEntryIndexByID(list, symbol);
        return index == 65535 ? nullptr : &MainDataList[list].Entries[index];
    }
    for (uint8_t i = 0; i < MAIN_DATA_LIST_COUNT; i++) {
        const AD_SYS_TABLE_LIST_T& header = MainDataList[i].List;
        // The range in the list header spares the entry search where the symbol cannot be. A
        // symbol in range but not found does not end the search, since a later list may cover the
        // same range.
        if (symbol >= header.Minimum && symbol <= header.Maximum) {
            const uint16_t index = GetMainDataListEntryIndexByID(i, symbol);
            if (index != 65535) {
                return &MainDataList[i].Entries[index];
            }
        }
    }
    return nullptr;
}

uint16_t GetMainDataListEntryIndexByText(uint8_t list, const char* text) {
    if (text == nullptr) {
        return 65535;
    }
    return FindListEntryIndexByText(text, GetMainDataListEntryCount(list), [list](size_t i) {
        return std::string_view(MainDataList[list].Entries[i].Text);
    });
}

const MAIN_DATA_TABLE_T* GetMainDataTable(uint8_t index) {
    return index < MAIN_DATA_TABLE_COUNT ? &MainDataTable[index] : nullptr;
}

// The table number is checked first, because the field count is read from that table.
const MAIN_DATA_FIELD_T* GetMainDataTableField(uint8_t table, uint8_t field) {
    if (table >= MAIN_DATA_TABLE_COUNT || field >= MainDataTable[table].Layout.FieldCount) {
        return nullptr;
    }
    return &MainDataTable[table].Fields[field];
}

const AD_SYS_TOKEN_RULE_T* GetMainDataTableTokenRule(uint8_t index) {
    return index < MAIN_DATA_TOKEN_RULE_COUNT ? &MainDataTokenRule[index] : nullptr;
}

uint16_t GetMainDataTableAccessID(uint8_t table) {
    return table < MAIN_DATA_TABLE_COUNT ? MainDataTable[table].Layout.AccessID
                                         : static_cast<uint16_t>(ADS_ACCESS_NONE);
}

uint16_t LimitMainDataValueU16(const AD_SYS_TABLE_FIELD_SET_T* field, uint16_t value) {
    if (field == nullptr) {
        return value;
    }
    // Signed units keep their limits as 16-bit patterns, so value and limits must all be
    // reinterpreted before comparing. With limits -10 (65526) and 10, the value 65436 means -100
    // and comes back as 65526. An unsigned comparison would find the minimum above the maximum.
    if (unitIsSigned(field->Unit)) {
        const int16_t v = static_cast<int16_t>(value);
        const int16_t lo = static_cast<int16_t>(field->Minimum);
        const int16_t hi = static_cast<int16_t>(field->Maximum);
        return static_cast<uint16_t>(v < lo ? lo : v > hi ? hi : v);
    }
    return value < field->Minimum ? field->Minimum : value > field->Maximum ? field->Maximum : value;
}

uint8_t GetMainDataGroup16(uint8_t table, uint16_t entry, uint8_t max, uint16_t* values) {
    if (table >= MAIN_DATA_TABLE_COUNT) {
        return 255;
    }
    const uint8_t fields = MainDataTable[table].Layout.FieldCount;
    // Tables have a single entry, number 0. A group is served whole or not at all: room for fewer
    // values than the table has fields gives 0 and writes nothing.
    if (entry != 0 || max < fields || values == nullptr) {
        return 0;
    }
    if (table == 0) {
        // The four flag words come from one published copy and so belong together. The remaining
        // six are asked from the mode, system and event code at the moment of the call.
        const AD_MAIN_STATUS_COMMON_T* status = GetMainDataAtomicStatus();
        const uint16_t group[10] = {
            status->Status1Flags,   status->Status2Flags,    status->Fault1Flags, status->Fault2Flags,
            GetMainModeFaultID(0),  GetMainModeFaultCode(),  GetMainModeID(),     GetMainSystemResetCount(),
            GetMainEventLogCount(), GetMainEventFaultCount()};
        std::memcpy(values, group, sizeof(group));
    } else if (table == 1) {
        values[0] = 0;
    } else {
        for (uint8_t f = 0; f < fields; f++) {
            values[f] = GetMainDataTraceValue(f);
        }
    }
    return fields;
}

bool GetMainDataGroupValue16(uint8_t table, uint16_t entry, uint8_t field, uint16_t* value) {
    uint16_t values[10];
    // One field is served by reading the whole group into a buffer of ten values, so a table with
    // more than ten fields yields no value here.
    const uint8_t count = GetMainDataGroup16(table, entry, 10, values);
    // The 255 of an unknown table is an error mark and not a count; without its own test, field
    // numbers below 255 would pass as valid and read unset values.
    if (count == 255 || field >= count || value == nullptr) {
        return false;
    }
    *value = values[field];
    return true;
}

// No table takes writes. The answer only separates a known table, which is read-only, from an
// unknown one.
uint8_t SetMainDataGroup16(uint8_t table, uint16_t, uint8_t, const uint16_t*) {
    return table < MAIN_DATA_TABLE_COUNT ? AD_SYS_ERROR_READ_ONLY : AD_SYS_ERROR_END;
}

uint8_t SetMainDataGroupValue16(uint8_t table, uint16_t entry, uint8_t field, uint16_t) {
    if (table >= MAIN_DATA_TABLE_COUNT || entry != 0 || field >= MainDataTable[table].Layout.FieldCount) {
        return AD_SYS_ERROR_END;
    }
    return AD_SYS_ERROR_READ_ONLY;
}

// Reads the live record, so a text just set is returned at once, before it reaches the published
// copy.
uint16_t GetMainDataSymbolText(char* text, uint16_t symbol) {
    if (symbol != ADS_MODE_SERVICE || text == nullptr) {
        return 65535;
    }
    for (int i = 0; i < 8; i++) {
        const char c = MainDataStatus.ServiceText[i];
        // The cast matters where char is signed: characters from 128 up would be negative there
        // and would be turned into spaces.
        text[i] = static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
    text[8] = '\0';
    return 8;
}

uint8_t SetMainDataSymbolText(uint16_t length, const char* text, uint16_t symbol) {
    if (symbol != ADS_MODE_SERVICE) {
        return AD_SYS_ERROR_SYMBOL;
    }
    if (length == 0 || text == nullptr) {
        std::memcpy(MainDataStatus.ServiceText, kServiceText, sizeof(kServiceText));
        return AD_SYS_ERROR_NONE;
    }
    // The text is 8 characters: a longer one is cut, never copied past the field.
    std::memset(MainDataStatus.ServiceText, ' ', sizeof(MainDataStatus.ServiceText));
    std::memcpy(MainDataStatus.ServiceText, text, length < 8 ? length : 8);
    return AD_SYS_ERROR_NONE;
}

// The fields of a trace sample are 16 bits wide, so the two debug values are served by their low
// halves only. GetMainDataStatistic gives them in full.
uint16_t GetMainDataTraceValue(uint8_t field) {
    switch (field) {
        case 0:
            return GetMainModeIndex();
        case 1:
            return MainStatusData.LastAsyncTask1us;
        case 2:
            return MainStatusData.LastPeriodicTask1us;
        case 3:
            return GetMainDataControlRxTime1ms();
        case 4:
            return static_cast<uint16_t>(MainDataDebug0Value);
        case 5:
            return static_cast<uint16_t>(MainDataDebug1Value);
        default:
            return 0;
    }
}

uint32_t GetMainDataStatistic(uint8_t index) {
    const AD_MAIN_STATUS_COMMON_T* status = GetMainDataAtomicStatus();
    switch (index) {
        case 0:
            return MainStatusData.StateFlags;
        case 1:
            return MainStatusData.StatusFlags;
        case 2:
            return MainDataStateFlags;
        case 3:
            // Two 16-bit words are packed into one value with the first in the low half: 0x0002
            // and 0x0400 give 0x04000002.
            return status->Status1Flags | (static_cast<uint32_t>(status->Status2Flags) << 16);
        case 4:
            return status->Fault1Flags | (static_cast<uint32_t>(status->Fault2Flags) << 16);
        case 5:
            return MainStatusData.UpCounter1ms;
        case 6:
            return ENetStatistics.TxCounter;
        case 7:
            return ENetStatistics.RxCounter;
        case 12:
            return GetMainFileMedia();
        case 13: {
            // The link number is checked before it is used as an index; without a valid link the
            // node reads as 255.
            const uint8_t link = GetMainFileNetworkLink();
            return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].LockNodeID : 255;
        }
        case 17:
            return MainDataDebug0Value;
        case 18:
            return MainDataDebug1Value;
        case 19:
        case 20:
        case 21:
        case 22:
            // Indexes 19 to 22 map to array elements 0 to 3.
            return MainDataTestValueArray[index - 19];
        default:
            return 0;
    }
}

uint32_t GetMainDataLifeCounter(uint8_t index, bool sinceReset) {
    if (index >= AD_LIFE_USED) {
        return 0;
    }
    const uint32_t value = MainDataLifeCounterTable[index];
    if (!sinceReset) {
        return value;
    }
    // A delta at or above the counter gives 0 instead of wrapping round: 500 with a delta of 480
    // gives 20, with a delta of 600 gives 0.
    return value > MainDataLifeDeltaTable[index] ? value - MainDataLifeDeltaTable[index] : 0;
}

// Returns false for an unchanged value as well as for a bad index, so false does not have to mean
// failure. An unchanged value raises no save request.
bool SetMainDataLifeCounter(uint8_t index, uint32_t value) {
    if (index >= AD_LIFE_USED || MainDataLifeCounterTable[index] == value) {
        return false;
    }
    MainDataLifeCounterTable[index] = value;
    raiseLifeSave();
    return true;
}

bool IncrementMainDataLifeCounter(uint8_t index) {
    // A counter at its highest value stays there rather than starting again from 0.
    if (index >= AD_LIFE_USED || MainDataLifeCounterTable[index] == 0xFFFFFFFFu) {
        return false;
    }
    MainDataLifeCounterTable[index]++;
    raiseLifeSave();
    return true;
}

bool SetMainDataLifeCounterFlags(uint8_t index, uint32_t set, uint32_t clear) {
    if (index >= AD_LIFE_USED) {
        return false;
    }
    // Clearing is applied after setting, so a bit named in both masks ends up clear: value 5, set
    // 2 and clear 1 give 7 and then 6.
    return SetMainDataLifeCounter(index, (MainDataLifeCounterTable[index] | set) & ~clear);
}

// Clears all 32 stored places, not just the five in use. Block 0 is the counters, block 1 the
// deltas they are measured against; other numbers do nothing.
void DefaultMainDataBlock(uint8_t block) {
    if (block == 0) {
        std::memset(MainDataLifeCounterTable, 0, sizeof(MainDataLifeCounterTable));
    } else if (block == 1) {
        std::memset(MainDataLifeDeltaTable, 0, sizeof(MainDataLifeDeltaTable));
    }
}

// The three pointers must be valid. The trace medium reports 8002 bytes, two for each of its 4001
// samples; any other medium reports 0.
void GetMainDataStorageSize(uint16_t medium, uint32_t* total, uint32_t* defined, uint32_t* largest) {
    const bool known = medium == ADS_STORAGE_VALUE_ARRAY_0;
    *total = known ? MAIN_DATA_STORAGE_SIZE : 0;
    *defined = known ? MAIN_DATA_STORAGE_SIZE : 0;
    *largest = known ? 16 : 0;
}

bool ReadMainDataStorage(uint8_t* result, uint16_t medium, uint32_t offset, uint32_t length, uint8_t* data) {
    if (data != nullptr) {
        for (uint32_t i = 0; i < length; i++) {
            // Offset and count are added in 64 bits: an offset near 2^32 reads zeros, not the start.
            const uint64_t at = static_cast<uint64_t>(offset) + i;
            uint8_t byte = 0;
            if (medium == ADS_STORAGE_VALUE_ARRAY_0 && at < MAIN_DATA_STORAGE_SIZE) {
                const uint16_t sample = MainDataTraceBuffer[at / 2];
                // Samples are served low byte first whatever the processor's byte order: 0x1234 in
                // the first sample gives 0x34 at offset 0 and 0x12 at offset 1. Odd offsets and
                // lengths therefore work too.
                byte = static_cast<uint8_t>((at & 1) == 0 ? sample : sample >> 8);
            }
            data[i] = byte;
        }
    }
    if (result != nullptr) {
        *result = 1;
    }
    return true;
}

// Nothing is stored for any medium. The result 0, unlike the 1 of a finished read, is what tells
// the caller so.
bool WriteMainDataStorage(uint8_t* result, uint16_t, uint32_t, uint32_t, const uint8_t*) {
    if (result != nullptr) {
        *result = 0;
    }
    return true;
}

// The dictionary keeps no zone: the node time is UTC.
int16_t GetMainDataTimeZoneOffset(void) { return 0; }

void SetMainDataTimeZoneOffset(int16_t) {}

void ReleaseMainDataControlNode(void) { MainDataControl.Control16.Step.Node = 255; }

bool SetMainDataConfigValue(uint16_t, uint16_t) { return false; }
bool SetMainDataPresetValue(uint16_t, uint16_t) { return false; }
bool SetMainDataInfoText(uint16_t, const char*) { return false; }
uint16_t GetMainDataCalValue(uint16_t) { return 0; }
uint16_t GetMainDataConfigValue(uint16_t) { return 0; }
uint16_t GetMainDataPresetValue(uint16_t) { return 0; }
const char* GetMainDataInfoText(uint16_t) { return nullptr; }
// Follows GetMainDataInfoText, so it answers 0 for as long as that returns null.
uint16_t GetMainDataInfoValue(uint16_t index) { return GetMainDataInfoText(index) == nullptr ? 0 : 1; }
bool MainDataIsSynchronizing(void) { return MainDataClassIsSynchronizing(); }
bool CheckMainDataClass(void) { return true; }
uint16_t GetMainDataClassFileBootState(void) { return AD_SYS_BOOT_STATE_DONE; }
