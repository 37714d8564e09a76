/*
 * Adds lookups by token, conversion between raw 16-bit values and scaled numbers or text, and
 * clamped arithmetic on top of the dictionary access in MainData. Token reads find the table
 * field, fetch its value through GetMainDataGroupValue16 and hold it to the field's limits. Unit
 * conversions share scaled and toRaw, which undo each other apart from rounding and clamping, so a
 * change to one needs the matching change in the other. Table content is only read here, and
 * defaulting a table is refused.
 */
#include "MainData/MainDataExtras.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "DataAccessSystem/DasText.h"
#include "Functions/TextBuffer.h"
#include "MainData/MainData.h"
#include "MainSystem/MainMode.h"

namespace {

// The same state number that SetMainDataSystemUpdate in MainData.cpp compares with; the two have
// to stay equal.
constexpr uint16_t kSystemUpdateIdle = 16257;
constexpr uint8_t kUnitList = 1;

bool isSignedRaw(const AD_SYS_TABLE_UNIT_T* u) {
    return u->RawUnitID == ADS_RAW_UNIT_INT16 || u->RawUnitID == ADS_RAW_UNIT_INT32;
}

// The bias is in raw steps, so it is taken off before scaling. With bias 100 and divisor 10, raw
// 335 becomes 235 and then 23.5. A multiplier or divisor of 0 or 1 is skipped, which also avoids
// dividing by zero.
double scaled(const AD_SYS_TABLE_UNIT_T* u, uint16_t raw, bool bias) {
    double value = isSignedRaw(u) ? static_cast<int16_t>(raw) : raw;
    if (bias) {
        value -= u->Bias;
    }
    if (u->Multiplier > 1) {
        value *= u->Multiplier;
    }
    if (u->Divisor > 1) {
        value /= u->Divisor;
    }
    return value;
}

// Rounded half away from zero, then held to what the raw type can carry.
uint16_t toRaw(const AD_SYS_TABLE_UNIT_T* u, double value, bool bias) {
    value *= u->Divisor > 1 ? u->Divisor : 1;
    value /= u->Multiplier > 1 ? u->Multiplier : 1;
    double raw = std::round(value);
    // The bias goes back on after rounding, the reverse of the order in scaled: 23.5 with divisor
    // 10 and bias 100 gives 235 and then 335.
    if (bias) {
        raw += u->Bias;
    }
    const double lo = isSignedRaw(u) ? -32768 : 0;
    const double hi = isSignedRaw(u) ? 32767 : 65535;
    raw = raw < lo ? lo : raw > hi ? hi : raw;
    // The step through int32_t is needed for negative values: converting a negative double
    // straight to an unsigned type is undefined, while -1 as an integer becomes 65535.
    return static_cast<uint16_t>(static_cast<int32_t>(raw));
}

// Decimals of a unit: one per factor of ten in divisor / multiplier (5 and 10 give 1, 100 gives 2).
uint8_t decimalsOf(const AD_SYS_TABLE_UNIT_T* u) {
    uint32_t d = u->Divisor;
    if (u->Multiplier > 1) {
        d /= u->Multiplier;
    }
    uint8_t decimals = 0;
    while (d > 1) {
        // Rounds up, so that a divisor between two powers of ten gets enough digits: 20 goes to 2
        // and then 1, giving two decimals for steps of 0.05.
        d = (d + 9) / 10;
        decimals++;
    }
    return decimals;
}

}  // namespace

uint16_t GetExtendedCodeFaultID(uint16_t code) {
    if (code == 0) {
        return ADS_FAULT_NONE;
    }
    // Each hundred of codes shares one fault ID: 1234 gives the first ID plus 12, and 1 to 99 give
    // the first ID itself. The offset stops at 254, so 65535 with its 655 hundreds gets that last
    // ID.
    return static_cast<uint16_t>(ADS_FAULT_FIRST + (code / 100 < 254 ? code / 100 : 254));
}

uint16_t GetMainDataSystemUpdateCounter(void) { return MainDataStatus.SystemUpdateCounter; }

bool MainDataSystemUpdateIsProcessing(void) {
    return MainDataStatus.SystemUpdateMode != 0 && MainDataStatus.SystemUpdateState != kSystemUpdateIdle;
}

uint8_t GetMainDataConstantIndexByToken(uint16_t token) {
    for (uint8_t i = 0; i < MAIN_DATA_CONSTANT_COUNT; i++) {
        if (MainDataConstant[i].Token == token) {
            return i;
        }
    }
    return 255;
}

const MAIN_DATA_FIELD_T* GetMainDataTableFieldByToken(uint8_t table, uint16_t token) {
    const MAIN_DATA_TABLE_T* t = GetMainDataTable(table);
    // An unknown table gives a null pointer, which ends the loop before its first pass.
    for (uint8_t f = 0; t != nullptr && f < t->Layout.FieldCount; f++) {
        if (t->Fields[f].Set.Token == token) {
            return &t->Fields[f];
        }
    }
    return nullptr;
}

uint16_t GetMainDataTableFieldUnitID(uint8_t table, uint8_t field) {
    const MAIN_DATA_FIELD_T* f = GetMainDataTableField(table, field);
    return f == nullptr ? static_cast<uint16_t>(ADS_UNIT_NONE) : GetMainDataUnitID(f->Set.Unit);
}

uint16_t LimitMainDataTableFieldU16(uint8_t table, uint8_t field, uint16_t value) {
    const MAIN_DATA_FIELD_T* f = GetMainDataTableField(table, field);
    // An unknown field has no limits, so the value passes through unchanged.
    return f == nullptr ? value : LimitMainDataValueU16(&f->Set, value);
}

uint16_t AdjustMainDataValueU16(uint16_t value, int32_t delta) {
    // Adding in 32 bits keeps the sum from wrapping before it is clamped: 65530 plus 10 gives
    // 65535, and 5 minus 10 gives 0.
    const int32_t sum = static_cast<int32_t>(value) + delta;
    return static_cast<uint16_t>(sum < 0 ? 0 : sum > 65535 ? 65535 : sum);
}

int16_t AdjustMainDataValueS16(int16_t value, int32_t delta) {
    const int32_t sum = static_cast<int32_t>(value) + delta;
    return static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

uint32_t GetMainDataPartText(char* text) {
    // The part number is kept as two 16-bit constants, with entry 2 as the high half: 1 there and
    // 2 in entry 1 make 65538. The caller's buffer must hold 16 bytes.
    const uint32_t part =
        (static_cast<uint32_t>(MainDataConstant[2].Value) << 16) | MainDataConstant[1].Value;
    // The revision is read as every node's revision is: the same text another node shows for it.
    char revision[kDasRevisionTextSize + 1] = {};
    GetDasRevisionText(MainDataConstant[3].Value, revision);
    const int length = std::snprintf(text, 16, "%u%s", static_cast<unsigned>(part), revision);
    return length < 0 ? 0 : static_cast<uint32_t>(length);
}

bool GetMainDataTokenValueU16(uint16_t token, uint16_t* value) {
    for (uint8_t table = 0; table < MAIN_DATA_TABLE_COUNT; table++) {
        const MAIN_DATA_TABLE_T& t = MainDataTable[table];
        for (uint8_t field = 0; field < t.Layout.FieldCount; field++) {
            if (t.Fields[field].Set.Token != token) {
                continue;
            }
            uint16_t served = 0;
            // The first field with the token decides. If its value cannot be served the search
            // ends with false, even if another table has the same token.
            if (value == nullptr || !GetMainDataGroupValue16(table, 0, field, &served)) {
                return false;
            }
            *value = LimitMainDataValueU16(&t.Fields[field].Set, served);
            return true;
        }
    }
    return false;
}

// A result of 0 can be a real value or an unknown token; GetMainDataTokenValueU16 tells the two
// apart.
uint16_t GetMainDataValue16(uint16_t token) {
    uint16_t value = 0;
    return GetMainDataTokenValueU16(token, &value) ? value : 0;
}

uint8_t DefaultMainDataTable(uint8_t table) {
    return table < MAIN_DATA_TABLE_COUNT ? AD_SYS_ERROR_READ_ONLY : AD_SYS_ERROR_END;
}

uint32_t AppendMainDataListEntryText(char* buffer, uint32_t position, uint32_t end, uint8_t list,
                                     uint16_t symbol) {
    const MAIN_DATA_LIST_ENTRY_T* entry = GetMainDataListEntryByID(list, symbol);
    // Codes below 33 cover an empty text, a leading space and control characters, all of which
    // show as "None", as does an unknown symbol.
    if (entry == nullptr || static_cast<unsigned char>(entry->Text[0]) < 33) {
        return AppendTextBufferString(buffer, position, end, "None");
    }
    return AppendTextBufferString(buffer, position, end, entry->Text);
}

bool GetMainDataUnitValueU16(uint16_t unit, const char* text, uint16_t* raw, bool bias) {
    if (text == nullptr || raw == nullptr) {
        return false;
    }
    const AD_SYS_TABLE_UNIT_T* u = GetMainDataUnit(unit);
    if (u->RawUnitID == ADS_RAW_UNIT_ASCII_PAIR) {
        *raw = GetTextBufferAsciiPairValue(text, static_cast<uint32_t>(std::strlen(text)), 0);
        return true;
    }
    double value = 0;
    // Text that is not a number returns false and leaves the caller's raw value as it was.
    if (!GetTextBufferDecimalValue(text, static_cast<uint32_t>(std::strlen(text)), &value)) {
        return false;
    }
    *raw = toRaw(u, value, bias);
    return true;
}

uint32_t AppendMainDataUnitValueText(char* buffer, uint32_t position, uint32_t end, uint16_t unit,
                                     uint16_t raw, bool bias) {
    const AD_SYS_TABLE_UNIT_T* u = GetMainDataUnit(unit);
    // Built whole first, so that a buffer too small for the value and its unit gets neither.
    char text[40];
    uint32_t length = 0;
    if (u->RawUnitID == ADS_RAW_UNIT_ASCII_PAIR) {
        length = AppendTextBufferPair(text, 0, sizeof(text), raw, false);
    } else {
        length = AppendTextBufferValueD64(text, 0, sizeof(text), scaled(u, raw, bias), decimalsOf(u));
        // The unit's name is taken from list 1 at the unit's own table index, so that list must
        // keep the same order as the unit table.
        const MAIN_DATA_LIST_ENTRY_T* name = GetMainDataListEntry(kUnitList, GetMainDataUnitIndex(u->UnitID));
        if (name != nullptr && name->Text != nullptr && name->Text[0] != '\0') {
            length = AppendTextBufferString(text, length, sizeof(text), " ");
            length = AppendTextBufferString(text, length, sizeof(text), name->Text);
        }
    }
    // A cut number would read as another value: all of it or nothing.
    if (buffer == nullptr || position > end || end - position < length) {
        return position;
    }
    return AppendTextBuffer(buffer, position, end, text, length);
}

int32_t GetMainDataUnitScaledValue(uint16_t unit, uint16_t raw, bool bias) {
    // The fraction is dropped, not rounded: raw 235 with divisor 10 gives 23.
    return static_cast<int32_t>(scaled(GetMainDataUnit(unit), raw, bias));
}

uint16_t GetMainDataUnitRawValueU16(uint16_t unit, int32_t value, bool bias) {
    // Unlike the text conversion this cannot fail; a value outside the raw range is held at its
    // limit.
    return toRaw(GetMainDataUnit(unit), value, bias);
}

void BlankMainDataInfoText(void) {}
void UpdateMainDataCalibration(void) {}
bool CheckMainDataTables(void) { return true; }
void UpdateMainDataInterfaceEncoder(void) {}
void DefaultAllMainDataBlocks(void) {}
void MainDataClassInterrupt(void) {}
