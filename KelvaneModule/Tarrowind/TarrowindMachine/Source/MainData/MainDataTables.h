#pragma once
// The node's own data dictionary, fixed at build time: 15 constants, 16 engineering units,
// 14 lists of named symbols, 3 tables with their fields, and one token rule. Other nodes read it
// field by field through the command server and compare its magic number with their cached copy.
//
// Records are kept as plain fields; their wire forms (little-endian, as the command server
// serves them and as the magic number covers them) come from the Pack functions below.

#include <cstdint>

#include "MainSystem/AdSysSymbols.h"

constexpr uint16_t MAIN_DATA_CONSTANT_COUNT = 15;
constexpr uint16_t MAIN_DATA_UNIT_COUNT = 16;
constexpr uint16_t MAIN_DATA_LIST_COUNT = 14;
constexpr uint16_t MAIN_DATA_TABLE_COUNT = 3;
constexpr uint16_t MAIN_DATA_TOKEN_RULE_COUNT = 1;

// Wire sizes of the records.
constexpr uint32_t AD_SYS_TABLE_CONSTANT_SIZE = 4;
constexpr uint32_t AD_SYS_TABLE_UNIT_SIZE = 10;
constexpr uint32_t AD_SYS_TABLE_LIST_SIZE = 8;
constexpr uint32_t AD_SYS_TABLE_ENTRY_SET_SIZE = 12;
constexpr uint32_t AD_SYS_TABLE_LAYOUT_SIZE = 12;
constexpr uint32_t AD_SYS_TABLE_FIELD_SET_SIZE = 24;
constexpr uint32_t AD_SYS_TOKEN_RULE_SIZE = 8;

typedef struct {
    uint16_t Token;
    uint16_t Value;
} AD_SYS_TABLE_CONSTANT_T;

typedef struct {
    uint16_t UnitID;
    uint16_t RawUnitID;
    uint16_t Divisor;
    uint16_t Multiplier;
    uint16_t Bias;
} AD_SYS_TABLE_UNIT_T;

typedef struct {
    uint16_t Symbol;
    uint16_t Count;
    uint16_t Minimum;
    uint16_t Maximum;
} AD_SYS_TABLE_LIST_T;

typedef struct {
    uint16_t EntryID;
    uint16_t ParentID;
    char Text4[4];
} AD_SYS_TABLE_ENTRY_SET_T;

// An entry as kept: its Text4 is the text's first four characters, padded with spaces.
typedef struct {
    uint16_t EntryID;
    uint16_t ParentID;
    const char* Text;
} MAIN_DATA_LIST_ENTRY_T;

typedef struct {
    AD_SYS_TABLE_LIST_T List;
    const MAIN_DATA_LIST_ENTRY_T* Entries;
} MAIN_DATA_LIST_T;

typedef struct {
    uint16_t TypeID;
    uint16_t ParentID;
    uint16_t AccessID;
    uint16_t DimensionID;
    uint16_t EntryCount;
    uint8_t FieldCount;
    uint8_t Flags;
} AD_SYS_TABLE_LAYOUT_T;

typedef struct {
    uint16_t Token;
    uint16_t Unit;  // index into the unit table
    uint16_t AltUnit;
    uint16_t SourceID;
    uint16_t RuleID;
    uint16_t RuleToken;
    uint16_t Minimum;
    uint16_t Maximum;
    uint16_t Default;
    char Text4[4];
} AD_SYS_TABLE_FIELD_SET_T;

typedef struct {
    AD_SYS_TABLE_FIELD_SET_T Set;
    const char* Text;
} MAIN_DATA_FIELD_T;

typedef struct {
    AD_SYS_TABLE_LAYOUT_T Layout;
    const MAIN_DATA_FIELD_T* Fields;
} MAIN_DATA_TABLE_T;

typedef struct {
    uint16_t Token;
    uint16_t RuleID;
    uint16_t RuleToken;
    uint16_t RuleValue;
} AD_SYS_TOKEN_RULE_T;

// Tokens of the constants, in constant order; indexes 6 and 7 carry the magic number.
extern const AD_SYS_TABLE_CONSTANT_T MainDataConstant[MAIN_DATA_CONSTANT_COUNT];
extern const AD_SYS_TABLE_UNIT_T MainDataUnit[MAIN_DATA_UNIT_COUNT];
extern const MAIN_DATA_LIST_T MainDataList[MAIN_DATA_LIST_COUNT];
extern const MAIN_DATA_TABLE_T MainDataTable[MAIN_DATA_TABLE_COUNT];
extern const AD_SYS_TOKEN_RULE_T MainDataTokenRule[MAIN_DATA_TOKEN_RULE_COUNT];

// Wire forms; each writes exactly the record's size.
void PackMainDataConstant(uint8_t* out, const AD_SYS_TABLE_CONSTANT_T* constant);
void PackMainDataUnit(uint8_t* out, const AD_SYS_TABLE_UNIT_T* unit);
void PackMainDataList(uint8_t* out, const AD_SYS_TABLE_LIST_T* list);
void PackMainDataEntrySet(uint8_t* out, const AD_SYS_TABLE_ENTRY_SET_T* entry);
// The entry set of a kept entry (Text4 from its text).
AD_SYS_TABLE_ENTRY_SET_T GetMainDataEntrySet(const MAIN_DATA_LIST_ENTRY_T* entry);
void PackMainDataLayout(uint8_t* out, const AD_SYS_TABLE_LAYOUT_T* layout);
void PackMainDataFieldSet(uint8_t* out, const AD_SYS_TABLE_FIELD_SET_T* field);
void PackMainDataTokenRule(uint8_t* out, const AD_SYS_TOKEN_RULE_T* rule);

// CRC A (low half: list headers, then each table's layout and fields) and CRC B (high half:
// every entry set with its text, then every field text); 0xFFFF0000 when both are 0.
uint32_t CalculateMainDataMagicNumber(void);
// The same over any lists and tables (the dictionary's own by the call above).
uint32_t CalculateMainDataMagicNumberOf(const MAIN_DATA_LIST_T* lists, uint16_t listCount,
                                        const MAIN_DATA_TABLE_T* tables, uint16_t tableCount);
