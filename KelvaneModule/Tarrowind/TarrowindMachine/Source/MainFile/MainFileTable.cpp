/*
 * Turns a text into a table or field index by scanning the dictionary in index order; the
 * comparison is exact, case included, and the first match wins.
 */
#include "MainFile/MainFileTable.h"

#include <cstring>

#include "MainData/MainData.h"

namespace {

constexpr uint8_t kTableList = 3;  // ADS_LIST_TABLE: one entry per table, in table order
constexpr uint8_t kNone = 255;

}  // namespace

bool MatchMainFileTableKey(const char* key, const char* text) {
    return key != nullptr && text != nullptr && std::strcmp(key, text) == 0;
}

uint8_t FindMainFileTableIndex(const char* text) {
    for (uint8_t table = 0; table < MAIN_DATA_TABLE_COUNT; table++) {
        const MAIN_DATA_LIST_ENTRY_T* entry = GetMainDataListEntry(kTableList, table);
        // A missing entry is skipped and does not end the scan, so later tables are still found.
        if (entry != nullptr && MatchMainFileTableKey(text, entry->Text)) {
            return table;
        }
    }
    return kNone;
}

uint8_t FindMainFileFieldIndex(uint8_t table, const char* text) {
    const MAIN_DATA_TABLE_T* layout = GetMainDataTable(table);
    // An unknown table gives the same 255 as an unknown field.
    if (layout == nullptr) {
        return kNone;
    }
    for (uint8_t field = 0; field < layout->Layout.FieldCount; field++) {
        const MAIN_DATA_FIELD_T* set = GetMainDataTableField(table, field);
        if (set != nullptr && MatchMainFileTableKey(text, set->Text)) {
            return field;
        }
    }
    return kNone;
}
