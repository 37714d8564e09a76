#include "MainData/MainDataExtras.h"

#include <cstdio>
#include <cstring>

#include "Functions/TextBuffer.h"
#include "MainData/MainData.h"
#include "MainSystem/MainMode.h"

namespace {

constexpr uint16_t kSystemUpdateIdle = 16257;
const char kRevisionLetters[] = "-ABCDEFGHJKLMNPQRSTUVWXYZ";

}  // namespace

uint16_t GetExtendedCodeFaultID(uint16_t code) {
    if (code == 0) {
        return ADS_FAULT_NONE;
    }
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
    return f == nullptr ? value : LimitMainDataValueU16(&f->Set, value);
}

uint16_t AdjustMainDataValueU16(uint16_t value, int32_t delta) {
    const int32_t sum = static_cast<int32_t>(value) + delta;
    return static_cast<uint16_t>(sum < 0 ? 0 : sum > 65535 ? 65535 : sum);
}

int16_t AdjustMainDataValueS16(int16_t value, int32_t delta) {
    const int32_t sum = static_cast<int32_t>(value) + delta;
    return static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

uint32_t GetMainDataPartText(char* text) {
    const uint32_t part =
        (static_cast<uint32_t>(MainDataConstant[2].Value) << 16) | MainDataConstant[1].Value;
    const uint16_t revision = static_cast<uint16_t>(MainDataConstant[3].Value - ADS_ACCESS_NONE);
    const char letter = revision < sizeof(kRevisionLetters) - 1 ? kRevisionLetters[revision] : '?';
    const int length = std::snprintf(text, 16, "%u%c", static_cast<unsigned>(part), letter);
    return length < 0 ? 0 : static_cast<uint32_t>(length);
}

uint32_t AppendMainDataListEntryText(char* buffer, uint32_t position, uint32_t end, uint8_t list,
                                     uint16_t symbol) {
    const MAIN_DATA_LIST_ENTRY_T* entry = GetMainDataListEntryByID(list, symbol);
    if (entry == nullptr || static_cast<unsigned char>(entry->Text[0]) < 33) {
        return AppendTextBufferString(buffer, position, end, "None");
    }
    return AppendTextBufferString(buffer, position, end, entry->Text);
}

int32_t GetMainDataUnitScaledValue(uint16_t unit, uint16_t raw, bool bias) {
    const AD_SYS_TABLE_UNIT_T* u = GetMainDataUnit(unit);
    const bool isSigned = u->RawUnitID == ADS_RAW_UNIT_INT16 || u->RawUnitID == ADS_RAW_UNIT_INT32;
    int64_t value = isSigned ? static_cast<int16_t>(raw) : raw;
    if (bias) {
        value -= u->Bias;
    }
    if (u->Multiplier > 1) {
        value *= u->Multiplier;
    }
    if (u->Divisor > 1) {
        value /= u->Divisor;
    }
    return static_cast<int32_t>(value);
}

uint16_t GetMainDataUnitRawValueU16(uint16_t unit, int32_t value, bool bias) {
    const AD_SYS_TABLE_UNIT_T* u = GetMainDataUnit(unit);
    int64_t raw = static_cast<int64_t>(value) * (u->Divisor > 1 ? u->Divisor : 1);
    const int64_t multiplier = u->Multiplier > 1 ? u->Multiplier : 1;
    raw = raw >= 0 ? (raw + multiplier / 2) / multiplier : -((-raw + multiplier / 2) / multiplier);
    if (bias) {
        raw += u->Bias;
    }
    const bool isSigned = u->RawUnitID == ADS_RAW_UNIT_INT16 || u->RawUnitID == ADS_RAW_UNIT_INT32;
    const int64_t lo = isSigned ? -32768 : 0;
    const int64_t hi = isSigned ? 32767 : 65535;
    raw = raw < lo ? lo : raw > hi ? hi : raw;
    return static_cast<uint16_t>(raw);
}

void BlankMainDataInfoText(void) {}
void UpdateMainDataCalibration(void) {}
bool CheckMainDataTables(void) { return true; }
void UpdateMainDataInterfaceEncoder(void) {}
void ModifyMainDataToken(uint16_t, uint16_t) {}
void DefaultAllMainDataBlocks(void) {}
void MainDataClassInterrupt(void) {}
