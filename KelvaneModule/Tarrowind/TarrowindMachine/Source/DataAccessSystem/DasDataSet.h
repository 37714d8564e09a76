#pragma once
// The values of one node: every value of every table as a 16-bit raw value with flags, by table,
// entry and field as the node's configuration lays them out, plus its information texts (each
// tagged with an ADS_INFO_* symbol) and its display text. A set holds no pointer to its node: every
// call finds the node through the link-system ID, so range checks and defaults always follow the
// node's current configuration. Facade thread only.

#include <cstddef>
#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

namespace DasApi {

class DasDataNode;

class DasDataSet {
  public:
    static constexpr size_t kTextLimit = 254;  // information and display texts, characters
    static const CxString mEmptyCxString;

    DasDataSet() = default;
    DasDataSet(const DasDataSet&) = default;
    DasDataSet& operator=(const DasDataSet&) = default;
    virtual ~DasDataSet() { Reset(); }

    void Reset() { Reset(kDasLinkSystemIdNone); }
    // Empties texts and values, zeroes parent, process and program slot, and takes the ID.
    void Reset(AN_LS_ID_T linkSystemId);

    // Results: 0, 85 (table), 83 (entry), 84 (field); `value` may be null.
    DAS_RESULT_T GetValue16(DAS_DATA_VALUE16_T* value, size_t table, size_t entry, size_t field) const;
    // Stores the value through the node's range check; flag 0x08 set when the check changed it,
    // cleared otherwise. 8 without node, 79 for null, 85/83/84, or the range check's error.
    DAS_RESULT_T SetValue16(const DAS_DATA_VALUE16_T* value, size_t table, size_t entry, size_t field);
    DAS_RESULT_T SetValueFlags(DAS_DATA_FLAGS_T set, DAS_DATA_FLAGS_T clear, size_t table, size_t entry,
                               size_t field);
    // 8 without node, 86 without configuration, 80 when the table has no field with the token.
    DAS_RESULT_T GetValue16ByToken(DAS_DATA_VALUE16_T* value, size_t table, size_t entry,
                                   token16_t token) const;
    // By kind: the first table of the type and parent that has a field with the token.
    DAS_RESULT_T GetValue16ByToken(DAS_DATA_VALUE16_T* value, symbol16_t parent, symbol16_t type,
                                   size_t entry, token16_t token) const;
    bool TableRefreshIsRequested(size_t table) const;
    // The entries of the table marked for refresh.
    size_t TableRefreshRequestCount(size_t table) const;

    index16_t GetInformationIndex(symbol16_t symbol) const;
    // The text, or mEmptyCxString; the symbol is ADS_INFO_NONE beyond the stored ones.
    const CxString& GetInformation(size_t index, symbol16_t* symbol = nullptr) const;
    const CxString& GetInformationTextByID(symbol16_t symbol) const;
    // Buffer form: 0 for a missing index; without a buffer the text's length (capped at 65535);
    // otherwise the bytes copied (no terminating zero).
    size_t GetInformation(size_t index, uint8_t* buffer, size_t size, symbol16_t* symbol) const;
    // Index below 254, at most 254 bytes kept; the lists grow to the index, never shrink.
    bool SetInformation(size_t index, const uint8_t* text, size_t length, symbol16_t symbol);
    // At most 254 characters, control characters stored as spaces; length 0 empties it.
    bool SetDisplayText(const uint8_t* text, size_t length);

    // Rebuilds every table from its field defaults; on a failing table the set is left empty.
    bool Default(DAS_DATA_FLAGS_T flags);
    bool DefaultTable(size_t table, DAS_DATA_FLAGS_T flags);

    // Operations without a caller in the library, kept for its users.
    const CxString& GetInformationText(size_t index) const { return GetInformation(index); }
    // Text form: index at most 253; index 0 first empties all information; gaps get ADS_INFO_NONE.
    bool SetInformation(size_t index, const CxString& text, symbol16_t symbol);
    // The characters of consecutive character-pair fields of an entry, from `field` up to a field
    // with rule 387 or the end.
    void GetValueText(CxString& text, size_t table, size_t entry, size_t field) const;
    // Values from a set of the same shape, each through the range check; this set is reset at the
    // first failure.
    bool CopyTableData(const DasDataSet& from, size_t table);
    bool CopyAllData(const DasDataSet& from);
    // Information, link-system ID and values.
    bool CopyAll(const DasDataSet& from);
    bool DefaultMemory(DAS_DATA_FLAGS_T flags);         // preset tables of a group or process
    bool DefaultProgram(DAS_DATA_FLAGS_T flags);        // program tables of a group or process
    bool DefaultLibrary(DAS_DATA_FLAGS_T flags);        // memory-slot, program-slot and page tables
    bool DefaultConfiguration(DAS_DATA_FLAGS_T flags);  // configuration tables
    // Whether the fields two entries have in common (the lesser field count) hold equal values;
    // the value flags are not compared. False when either entry is missing.
    bool EntryFieldsAreEqual(size_t table, size_t entry, size_t otherTable, size_t otherEntry) const;
    // -1, 0 or 1 as the field's value in the first entry is below, equal to or above the value in
    // the second (unsigned raw values); `zero` (when given) tells whether either value is 0. A
    // missing value counts as 0.
    int CompareEntryFields(size_t table, size_t entry, size_t otherTable, size_t otherEntry, size_t field,
                           bool* zero = nullptr) const;
    static bool CompareSignsAreEqual(int32_t a, int32_t b, bool zerosAreEqual) {
        return (a < 0 && b < 0) || (a > 0 && b > 0) || (zerosAreEqual && a == 0 && b == 0);
    }

    AN_LS_ID_T GetLinkSystemID() const { return mLinkSystemID; }
    symbol16_t GetParentID() const { return mParentID; }
    void SetParentID(symbol16_t id) { mParentID = id; }
    symbol16_t GetProcessID() const { return mProcessID; }
    void SetProcessID(symbol16_t id) { mProcessID = id; }
    index16_t GetProgramSlot() const { return mProgramSlot; }
    void SetProgramSlot(index16_t slot) { mProgramSlot = slot; }
    size_t GetDataTableCount() const { return mData.size() < 255 ? mData.size() : 255; }
    const CxdValue16Vector2D* GetDataTable(size_t table) const {
        return table < mData.size() ? &mData[table] : nullptr;
    }
    size_t GetInformationCount() const { return mInfoText.size() < 65535 ? mInfoText.size() : 65535; }
    const CxString& GetDisplayText() const { return mDisplayText; }
    // Empties the information texts and symbols only.
    void ResetInformation() {
        mInfoText.clear();
        mInfoSymbol.clear();
    }
    void ResetDisplayText() { mDisplayText.clear(); }

  private:
    DasDataNode* node() const;
    DAS_RESULT_T locate(size_t table, size_t entry, size_t field) const;
    // DefaultTable for every table of the type (with a non-zero parent when asked).
    bool defaultTablesOf(symbol16_t type, bool parentedOnly, DAS_DATA_FLAGS_T flags);

    CxStringVector mInfoText;
    CxdSymbol16Vector mInfoSymbol;
    CxString mDisplayText;
    CxdValue16Vector3D mData;
    AN_LS_ID_T mLinkSystemID = kDasLinkSystemIdNone;
    symbol16_t mParentID = 0;
    symbol16_t mProcessID = 0;
    index16_t mProgramSlot = 0;
};

}  // namespace DasApi
