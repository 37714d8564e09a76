/*
 * Holds the node's data dictionary as constant tables and turns its records into the bytes that
 * are served and checksummed. Entry arrays hang from MainDataList and field arrays from
 * MainDataTable, each beside a header whose count bounds the walk over it. The Pack functions
 * write a record word by word at fixed offsets, and the magic number runs two CRCs over those same
 * bytes plus the texts. Order and wording are therefore part of the dictionary's identity: moving
 * an entry or changing a letter feeds the CRCs other bytes. The tables are constant, so the
 * functions keep no state between calls.
 */
#include "MainData/MainDataTables.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "Functions/CrcTable.h"

namespace {

// Names the symbol of each list in MainDataList, this list included (1025), in the order the lists
// stand there. A new list needs an entry here and a higher count in this list's header.
const MAIN_DATA_LIST_ENTRY_T kNames[] = {
    {1025, 0, "List Name"},
    {1026, 0, "Engineering Unit"},
    {1027, 0, "Table Type"},
    {1028, 0, "Table Name"},
    {1043, 0, "Data Group"},
    {1031, 0, "Lifetime Counter"},
    {1032, 0, "Event"},
    {1058, 0, "Statistic Counter"},
    {1033, 0, "Status Flag Set 1"},
    {1034, 0, "Status Flag Set 2"},
    {1037, 0, "Fault Flag Set 1"},
    {1038, 0, "Fault Flag Set 2"},
    {1039, 0, "Fault Flag Set 3"},
    {1041, 0, "Operating Mode"},
};

// Unit names, entry for entry in the order of MainDataUnit: index 7 is 521 in both, "C" here and
// divisor 10 with bias 2730 there. Fields refer to a unit by this index, so a unit put in between
// would shift the meaning of every field that points past it; add new ones at the end of both
// arrays. An empty text is a unit without a name.
const MAIN_DATA_LIST_ENTRY_T kUnits[] = {
    {512, 0, ""},   {513, 0, ""},     {514, 0, ""},     {515, 0, ""},           {516, 0, ""},  {517, 0, ""},
    {518, 0, "%"},  {521, 0, "C"},    {576, 0, "mins"}, {526, 0, "s"},          {527, 0, "s"}, {528, 0, "ms"},
    {529, 0, "us"}, {588, 0, "mins"}, {608, 0, "Code"}, {571, 0, "Error Code"},
};

// The TypeID of each table layout below (1284, 1285, 1291) is an entry here.
const MAIN_DATA_LIST_ENTRY_T kTypes[] = {
    {1280, 0, ""},
    {1284, 0, "Status"},
    {1285, 0, "Operation"},
    {1291, 0, "Trace"},
};

// The second number is the parent: 4607 is the "All" entry of kGroups, and 0 names no entry.
const MAIN_DATA_LIST_ENTRY_T kTables[] = {
    {3073, 4607, "Status"},
    {3074, 4607, "Operation"},
    {3078, 0, "Trace"},
};

const MAIN_DATA_LIST_ENTRY_T kGroups[] = {
    {4352, 0, "None"},
    {4607, 4352, "All"},
};

const MAIN_DATA_LIST_ENTRY_T kLife[] = {
    {2817, 0, "Stored Flag Set 1"}, {2897, 0, "Set Time (dm)"}, {2898, 0, "Get Time (dm)"},
    {2822, 0, "On Time (s)"},       {2823, 0, "Run Time (s)"},
};

// Not in numeric order: 2318 to 2327 stand before 2314. CRC B runs over the entries as they stand,
// so sorting them would change the magic number.
const MAIN_DATA_LIST_ENTRY_T kEvents[] = {
    {2305, 0, "System Reset"},
    {2306, 0, "System Network State Change"},
    {2307, 0, "Operating Mode Change"},
    {2308, 0, "Control Process Change"},
    {2309, 0, "Program Data Change"},
    {2310, 0, "Memory Data Change"},
    {2318, 0, "File Name"},
    {2319, 0, "File Check"},
    {2320, 0, "File Open"},
    {2321, 0, "File Rewind"},
    {2325, 0, "File Close"},
    {2326, 0, "File Error"},
    {2327, 0, "File Storage Present"},
    {2314, 0, "CPU Error"},
    {2315, 0, "Time Set"},
    {2316, 0, "Time Reset"},
    {2317, 0, "Power Down"},
};

const MAIN_DATA_LIST_ENTRY_T kStatistics[] = {
    {5893, 0, "Main State Flags (b)"},
    {5894, 0, "Main Status Flags (b)"},
    {5895, 0, "Main Data Flags (b)"},
    {5971, 0, "Main Data Status Flags (b)"},
    {5972, 0, "Main Data Fault Flags (b)"},
    {5953, 0, "Uptime (ms)"},
    {5910, 0, "ENet Tx Frames"},
    {5911, 0, "ENet Rx Frames"},
    {5912, 0, "ENet MAC Tx Frames"},
    {5913, 0, "ENet MAC Rx Frames"},
    {5913, 0, "ENet MAC Rx CRC"},
    {5913, 0, "ENet MAC Rx Other"},
    {5982, 0, "Media State Flags (b)"},
    {5984, 0, "Media Lock Node Address"},
    {5966, 0, "CPU Error Flags (b)"},
    {5967, 0, "CPU Error Address (b)"},
    {5968, 0, "CPU Caller Address (b)"},
    {5924, 0, "Trace Debug 0"},
    {5925, 0, "Trace Debug 1"},
    {5928, 0, "Test 0"},
    {5929, 0, "Test 1"},
    {5930, 0, "Test 2"},
    {5931, 0, "Test 3"},
};

// Sixteen IDs without a gap, matching the range 2049 to 2064 in the list header. The field with
// token 1024 names this list through its SourceID 1033 and has the flag unit (index 4).
const MAIN_DATA_LIST_ENTRY_T kStatus1[] = {
    {2049, 0, "Standby"},
    {2050, 0, "Active"},
    {2051, 0, "Output"},
    {2052, 0, "Arc"},
    {2053, 0, "Weld"},
    {2054, 0, "Synergic"},
    {2055, 0, "Dual"},
    {2056, 0, "Side"},
    {2057, 0, "Wire Process"},
    {2058, 0, "Memory Pair"},
    {2059, 0, "Locked Settings"},
    {2060, 0, "Voltage Sense"},
    {2061, 0, "Weld Stopping"},
    {2062, 0, "Weld Ending"},
    {2063, 0, "Synchronizing"},
    {2064, 0, "Sequence Process"},
};

const MAIN_DATA_LIST_ENTRY_T kStatus2[] = {
    {2065, 0, "Single Active Program"},
    {2066, 0, "Active Programs Table"},
    {2067, 0, "Status Flag 2.3"},
    {2068, 0, "Status Flag 2.4"},
    {2069, 0, "Status Flag 2.5"},
    {2070, 0, "Shielding Gas Flow"},
    {2071, 0, "In Use"},
    {2072, 0, "Metric"},
    {2073, 0, "Blankable Display"},
    {2074, 0, "Remote Locked Active Memory"},
    {2075, 0, "Real Time"},
    {2076, 0, "Cooling"},
    {2077, 0, "Control Limits"},
    {2078, 0, "Uncalibrated"},
    {2079, 0, "Modified Data in RAM"},
    {2080, 0, "Unsaved Storage Data"},
};

// 2560, the lowest ID of the range, stands last, so the sixteen faults begin at index 0 with 2561.
// It is also the default of the "Active Fault" field, which therefore reads "None" until a fault
// is set.
const MAIN_DATA_LIST_ENTRY_T kFault1[] = {
    {2561, 0, "Help Error"},
    {2562, 0, "Primary Power Module"},
    {2563, 0, "Open or Short Thermistor"},
    {2564, 0, "Secondary Over-Temperature"},
    {2565, 0, "Auxiliary Over-Temperature"},
    {2566, 0, "Primary Over-Temperature"},
    {2567, 0, "Primary Under-Voltage"},
    {2568, 0, "Primary Over-Voltage"},
    {2569, 0, "Secondary Power Module"},
    {2570, 0, "Incorrect Power Linkage"},
    {2571, 0, "System Setting"},
    {2572, 0, "Communication"},
    {2573, 0, "Power Source Over-Temperature"},
    {2574, 0, "Wire Feeder Tachometer"},
    {2575, 0, "Wire Feeder Over-Load"},
    {2576, 0, "Wire Feeder Over-Temperature"},
    {2560, 0, "None"},
};

const MAIN_DATA_LIST_ENTRY_T kFault2[] = {
    {2577, 0, "Cooling System"},
    {2578, 0, "Cooling Fans"},
    {2579, 0, "Auxiliary Power"},
    {2580, 0, "Help 19"},
    {2581, 0, "Mode"},
    {2582, 0, "System Monitor"},
    {2583, 0, "Automation Process"},
    {2584, 0, "Polarity Switch"},
    {2585, 0, "Overloaded Duty Cycle"},
    {2586, 0, "Duty Cycle"},
    {2587, 0, "User Input"},
    {2588, 0, "Analog Data"},
    {2589, 0, "Usage Time"},
    {2590, 0, "User Interface"},
    {2591, 0, "Power Source"},
    {2592, 0, "Wire Feeder"},
};

// Continues the numbering of the two fault lists above: 2561 to 2576, 2577 to 2592, then 2593 to
// 2608. A fault's ID is thus unique across the three lists.
const MAIN_DATA_LIST_ENTRY_T kFault3[] = {
    {2593, 0, "Welding Gun"}, {2594, 0, "Help 33"}, {2595, 0, "Water Cooler"}, {2596, 0, "Heating Unit"},
    {2597, 0, "Engine"},      {2598, 0, "Help 37"}, {2599, 0, "Help 38"},      {2600, 0, "Gateway"},
    {2601, 0, "Robot"},       {2602, 0, "PLC"},     {2603, 0, "Help 42"},      {2604, 0, "Help 43"},
    {2605, 0, "Help 44"},     {2606, 0, "Help 45"}, {2607, 0, "Help 46"},      {2608, 0, "Help 47"},
};

const MAIN_DATA_LIST_ENTRY_T kModes[] = {
    {4098, 0, "Reset"},    {4099, 0, "Startup"},      {4100, 0, "Network"},      {4109, 0, "Disabled"},
    {4110, 0, "Setup"},    {4101, 0, "Ready (Idle)"}, {4102, 0, "Active (Run)"}, {4103, 0, "Standby"},
    {4105, 0, "Fault"},    {4104, 0, "Service"},      {4113, 0, "Update"},       {4108, 0, "Powerdown"},
    {4106, 0, "Shutdown"}, {4107, 0, "Recovery"},
};

// Numbers in a field set follow AD_SYS_TABLE_FIELD_SET_T: token, unit index, alternative unit,
// source, rule, rule token, minimum, maximum, default, then the four-character text. Unlike a list
// entry, a field keeps its short text by hand, so a change to the long name does not carry over to
// it.
const MAIN_DATA_FIELD_T kStatusFields[] = {
    {{1024, 4, 0, 1033, ADS_RULE_NONE, 0, 0, 65535, 0, {'S', 'T', 'S', '1'}}, "Status Flag Set 1"},
    {{1025, 4, 0, 1034, ADS_RULE_NONE, 0, 0, 65535, 0, {'S', 'T', 'S', '2'}}, "Status Flag Set 2"},
    {{1032, 4, 0, 1037, ADS_RULE_NONE, 0, 0, 65535, 0, {'F', 'L', 'T', '1'}}, "Fault Flag Set 1"},
    {{1033, 4, 0, 1038, ADS_RULE_NONE, 0, 0, 65535, 0, {'F', 'L', 'T', '2'}}, "Fault Flag Set 2"},
    {{1307, 1, 0, 1279, ADS_RULE_NONE, 0, 2560, 2815, 2560, {'F', 'L', 'T', ' '}}, "Active Fault"},
    {{1308, 14, 0, 0, ADS_RULE_NONE, 0, 0, 65535, 0, {'C', 'O', 'D', 'E'}}, "Extended Fault Code"},
    {{1044, 1, 0, 1041, ADS_RULE_NONE, 0, 4096, 4351, 4096, {'M', 'O', 'D', 'E'}}, "Operating Mode"},
    {{1040, 0, 0, 0, ADS_RULE_NONE, 0, 0, 65535, 0, {'R', 'S', 'E', 'T'}}, "Reset Count"},
    {{1041, 0, 0, 0, ADS_RULE_NONE, 0, 0, 65535, 0, {'E', 'V', 'N', 'T'}}, "Event Count"},
    {{1042, 0, 0, 0, ADS_RULE_NONE, 0, 0, 65535, 0, {'F', 'L', 'T', 'S'}}, "Fault Count"},
};

// The raw value counts tenths of a degree with a bias of 2730 (unit index 7). The default 2730 is
// therefore 0.0 C, and a raw 2980 is (2980 - 2730) / 10 = 25.0 C. The short text is written as
// casts because a byte such as 0xC9 does not fit a signed char, and braces refuse the narrowing.
const MAIN_DATA_FIELD_T kOperationFields[] = {
    {{1288,
      7,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      32767,
      2730,
      {static_cast<char>(0x50), static_cast<char>(0x52), static_cast<char>(0xC9), static_cast<char>(0x54)}},
     "Primary Temperature"},
};

// In these fields the default is a tenth of the maximum, as 500 of 5000. Unit index 12 is "us" and
// 11 is "ms", while 0 has no name.
const MAIN_DATA_FIELD_T kTraceFields[] = {
    {{3640, 0, 0, 0, ADS_RULE_NONE, 0, 0, 40, 4, {'M', 'O', 'D', 'E'}}, "Main Mode"},
    {{3593,
      12,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      5000,
      500,
      {static_cast<char>(0x41), static_cast<char>(0x53), static_cast<char>(0xD9), static_cast<char>(0x54)}},
     "Asynchronous Task Time"},
    {{3594,
      12,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      5000,
      500,
      {static_cast<char>(0x50), static_cast<char>(0x45), static_cast<char>(0xD2), static_cast<char>(0x54)}},
     "Periodic Task Time"},
    {{3595,
      11,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      1000,
      100,
      {static_cast<char>(0x43), static_cast<char>(0x54), static_cast<char>(0xCC), static_cast<char>(0x54)}},
     "Control Receive Time"},
    {{3584,
      0,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      10000,
      1000,
      {static_cast<char>(0x44), static_cast<char>(0x42), static_cast<char>(0xC7), static_cast<char>(0x30)}},
     "Debug Value 0"},
    {{3585,
      0,
      0,
      0,
      ADS_RULE_NONE,
      0,
      0,
      10000,
      1000,
      {static_cast<char>(0x44), static_cast<char>(0x42), static_cast<char>(0xC7), static_cast<char>(0x31)}},
     "Debug Value 1"},
};

}  // namespace

// The magic halves (indexes 6 and 7) are served from the computed number, not from here.
const AD_SYS_TABLE_CONSTANT_T MainDataConstant[MAIN_DATA_CONSTANT_COUNT] = {
    {256, 69},  {257, 6363}, {258, 4},  {259, 448}, {292, 47}, {293, 32}, {260, 0},    {261, 0},
    {262, 544}, {263, 14},   {264, 16}, {265, 3},   {266, 0},  {270, 1},  {273, 4000},
};

// Divisor and multiplier 1 unless noted; a multiplier of 0 means none.
const AD_SYS_TABLE_UNIT_T MainDataUnit[MAIN_DATA_UNIT_COUNT] = {
    {512, ADS_RAW_UNIT_UINT16, 1, 0, 0},  {513, ADS_RAW_UNIT_SYMBOL16, 1, 0, 0},
    {514, ADS_RAW_UNIT_TOKEN16, 1, 0, 0}, {515, ADS_RAW_UNIT_LIST16, 1, 0, 0},
    {516, ADS_RAW_UNIT_FLAG16, 1, 0, 0},  {517, ADS_RAW_UNIT_ASCII_PAIR, 1, 0, 0},
    {518, ADS_RAW_UNIT_UINT16, 1, 0, 0},  {521, ADS_RAW_UNIT_INT16, 10, 0, 2730},
    {576, ADS_RAW_UNIT_INT16, 1, 0, 0},   {526, ADS_RAW_UNIT_UINT16, 1, 0, 0},
    {527, ADS_RAW_UNIT_UINT16, 10, 0, 0}, {528, ADS_RAW_UNIT_UINT16, 1, 0, 0},
    {529, ADS_RAW_UNIT_UINT16, 1, 0, 0},  {588, ADS_RAW_UNIT_UINT32, 1, 0, 0},
    {608, ADS_RAW_UNIT_UINT16, 1, 0, 0},  {571, ADS_RAW_UNIT_HEX32, 1, 0, 0},
};

// Each header gives symbol, entry count, lowest ID and highest ID. The count is typed by hand and
// is what the loops trust: one too high reads past the array, one too low leaves the last entries
// out of the magic number. The range may be wider than the IDs in use, as 1280 to 1535 for four
// types.
const MAIN_DATA_LIST_T MainDataList[MAIN_DATA_LIST_COUNT] = {
    {{1025, 14, 1024, 1279}, kNames},   {{1026, 16, 512, 1023}, kUnits},
    {{1027, 4, 1280, 1535}, kTypes},    {{1028, 3, 3072, 4095}, kTables},
    {{1043, 2, 4352, 4607}, kGroups},   {{1031, 5, 2816, 3071}, kLife},
    {{1032, 17, 2304, 2559}, kEvents},  {{1058, 23, 5888, 6143}, kStatistics},
    {{1033, 16, 2049, 2064}, kStatus1}, {{1034, 16, 2065, 2080}, kStatus2},
    {{1037, 17, 2560, 2576}, kFault1},  {{1038, 16, 2577, 2592}, kFault2},
    {{1039, 16, 2593, 2608}, kFault3},  {{1041, 14, 4096, 4351}, kModes},
};

// The sixth number of a layout is its field count (10, 1 and 6) and must match the field array
// beside it, since the magic number walks the fields by it.
const MAIN_DATA_TABLE_T MainDataTable[MAIN_DATA_TABLE_COUNT] = {
    {{1284, ADS_GROUP_ALL, ADS_ACCESS_NONE, ADS_DIM_NONE, 1, 10, 1}, kStatusFields},
    {{1285, ADS_GROUP_ALL, ADS_ACCESS_NONE, ADS_DIM_NONE, 1, 1, 1}, kOperationFields},
    {{1291, ADS_GROUP_ALL, ADS_ACCESS_NONE, ADS_DIM_NONE, 1, 6, 0}, kTraceFields},
};

// A single entry that names no rule, in line with the fields above, which all carry ADS_RULE_NONE
// and rule token 0.
const AD_SYS_TOKEN_RULE_T MainDataTokenRule[MAIN_DATA_TOKEN_RULE_COUNT] = {{0, ADS_RULE_NONE, 0, 0}};

// Words go out low byte first whatever the processor's own order: the constant {259, 448} becomes
// 03 01 C0 01.
void PackMainDataConstant(uint8_t* out, const AD_SYS_TABLE_CONSTANT_T* constant) {
    PutU16Le(out, constant->Token);
    PutU16Le(out + 2, constant->Value);
}

// Takes 10 bytes of `out`. For the unit 521 the divisor 10 lands at offset 4 as 0A 00 and the bias
// 2730 at offset 8 as AA 0A.
void PackMainDataUnit(uint8_t* out, const AD_SYS_TABLE_UNIT_T* unit) {
    PutU16Le(out, unit->UnitID);
    PutU16Le(out + 2, unit->RawUnitID);
    PutU16Le(out + 4, unit->Divisor);
    PutU16Le(out + 6, unit->Multiplier);
    PutU16Le(out + 8, unit->Bias);
}

// Only the header is packed; the entries follow one by one through PackMainDataEntrySet. {1027, 4,
// 1280, 1535} becomes 03 04 04 00 00 05 FF 05.
void PackMainDataList(uint8_t* out, const AD_SYS_TABLE_LIST_T* list) {
    PutU16Le(out, list->Symbol);
    PutU16Le(out + 2, list->Count);
    PutU16Le(out + 4, list->Minimum);
    PutU16Le(out + 6, list->Maximum);
}

void PackMainDataEntrySet(uint8_t* out, const AD_SYS_TABLE_ENTRY_SET_T* entry) {
    PutU16Le(out, entry->EntryID);
    PutU16Le(out + 2, entry->ParentID);
    // Bytes 4 to 7 carry nothing but are part of the 12 that the CRC covers. The magic number
    // reuses one buffer for its records, so without the zeros old bytes would get into the result.
    std::memset(out + 4, 0, 4);
    std::memcpy(out + 8, entry->Text4, 4);
}

// Builds the short text from the long one, so the two cannot drift apart: "Status" gives "Stat",
// "ms" gives "ms" and two spaces, and an empty text gives four spaces. Text4 has no terminator and
// must not be used as a C string.
AD_SYS_TABLE_ENTRY_SET_T GetMainDataEntrySet(const MAIN_DATA_LIST_ENTRY_T* entry) {
    AD_SYS_TABLE_ENTRY_SET_T set;
    set.EntryID = entry->EntryID;
    set.ParentID = entry->ParentID;
    const size_t length = std::strlen(entry->Text);
    for (size_t i = 0; i < 4; i++) {
        set.Text4[i] = i < length ? entry->Text[i] : ' ';
    }
    return set;
}

// Five words, then two single bytes at offsets 10 and 11, which fill the 12 bytes of
// AD_SYS_TABLE_LAYOUT_SIZE.
void PackMainDataLayout(uint8_t* out, const AD_SYS_TABLE_LAYOUT_T* layout) {
    PutU16Le(out, layout->TypeID);
    PutU16Le(out + 2, layout->ParentID);
    PutU16Le(out + 4, layout->AccessID);
    PutU16Le(out + 6, layout->DimensionID);
    PutU16Le(out + 8, layout->EntryCount);
    out[10] = layout->FieldCount;
    out[11] = layout->Flags;
}

void PackMainDataFieldSet(uint8_t* out, const AD_SYS_TABLE_FIELD_SET_T* field) {
    // The order in this array is the order on the wire, so word i lies at offset 2 x i: the
    // default, at index 8, takes bytes 16 and 17.
    const uint16_t words[9] = {field->Token,    field->Unit,    field->AltUnit,
                               field->SourceID, field->RuleID,  field->RuleToken,
                               field->Minimum,  field->Maximum, field->Default};
    for (int i = 0; i < 9; i++) {
        PutU16Le(out + 2 * i, words[i]);
    }
    // Two filler bytes put the text at offset 20 and bring the record to 24. They are written out
    // because the CRC covers them too.
    out[18] = 0;
    out[19] = 0;
    std::memcpy(out + 20, field->Text4, 4);
}

void PackMainDataTokenRule(uint8_t* out, const AD_SYS_TOKEN_RULE_T* rule) {
    PutU16Le(out, rule->Token);
    PutU16Le(out + 2, rule->RuleID);
    PutU16Le(out + 4, rule->RuleToken);
    PutU16Le(out + 6, rule->RuleValue);
}

// Computed afresh on each call from the constant tables, so the result is the same every time; a
// caller that needs it often can keep it.
uint32_t CalculateMainDataMagicNumber(void) {
    return CalculateMainDataMagicNumberOf(MainDataList, MAIN_DATA_LIST_COUNT, MainDataTable,
                                          MAIN_DATA_TABLE_COUNT);
}

// Makes two passes: structure into CRC A, names into CRC B. Constants, unit scalings and token
// rules take no part, so a change to one of those leaves the number as it was. With both counts 0
// the loops do nothing and the result is 0xFFFFFFFF.
uint32_t CalculateMainDataMagicNumberOf(const MAIN_DATA_LIST_T* lists, uint16_t listCount,
                                        const MAIN_DATA_TABLE_T* tables, uint16_t tableCount) {
    uint16_t crcA = 0xFFFF;
    uint16_t crcB = 0xFFFF;
    // Sized for a field set, the largest record packed here (24 bytes); the shorter ones use its
    // start.
    uint8_t bytes[AD_SYS_TABLE_FIELD_SET_SIZE];
    for (uint16_t l = 0; l < listCount; l++) {
        const MAIN_DATA_LIST_T& list = lists[l];
        PackMainDataList(bytes, &list.List);
        crcA = GetCrc16Buffer(crcA, bytes, AD_SYS_TABLE_LIST_SIZE);
    }
    // A table's layout goes in directly before its own fields. For the own dictionary CRC A covers
    // 14 x 8 bytes of list headers, 3 x 12 of layouts and 17 x 24 of fields, 556 in all.
    for (uint16_t t = 0; t < tableCount; t++) {
        const MAIN_DATA_TABLE_T& table = tables[t];
        PackMainDataLayout(bytes, &table.Layout);
        crcA = GetCrc16Buffer(crcA, bytes, AD_SYS_TABLE_LAYOUT_SIZE);
        for (uint8_t f = 0; f < table.Layout.FieldCount; f++) {
            PackMainDataFieldSet(bytes, &table.Fields[f].Set);
            crcA = GetCrc16Buffer(crcA, bytes, AD_SYS_TABLE_FIELD_SET_SIZE);
        }
    }
    for (uint16_t l = 0; l < listCount; l++) {
        const MAIN_DATA_LIST_T& list = lists[l];
        for (uint16_t e = 0; e < list.List.Count; e++) {
            const AD_SYS_TABLE_ENTRY_SET_T set = GetMainDataEntrySet(&list.Entries[e]);
            PackMainDataEntrySet(bytes, &set);
            crcB = GetCrc16Buffer(crcB, bytes, AD_SYS_TABLE_ENTRY_SET_SIZE);
            // The text goes in whole, without its terminating zero, after the 12-byte set that
            // holds its first four characters. An empty text adds no bytes here.
            crcB = GetCrc16Buffer(crcB, list.Entries[e].Text,
                                  static_cast<uint32_t>(std::strlen(list.Entries[e].Text)));
        }
    }
    // Field texts come last and stand alone, since their sets are already in CRC A.
    for (uint16_t t = 0; t < tableCount; t++) {
        const MAIN_DATA_TABLE_T& table = tables[t];
        for (uint8_t f = 0; f < table.Layout.FieldCount; f++) {
            crcB = GetCrc16Buffer(crcB, table.Fields[f].Text,
                                  static_cast<uint32_t>(std::strlen(table.Fields[f].Text)));
        }
    }
    // Keeps 0 from ever being a result. The value used instead still has 0 in its low half, as CRC
    // A had.
    if (crcA == 0 && crcB == 0) {
        return 0xFFFF0000u;
    }
    // CRC B 0x1234 and CRC A 0xABCD give 0x1234ABCD.
    return (static_cast<uint32_t>(crcB) << 16) | crcA;
}
