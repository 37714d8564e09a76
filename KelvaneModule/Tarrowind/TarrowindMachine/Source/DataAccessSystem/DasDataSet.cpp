/*
 * Holds the values of one node as tables of entries of fields, along with its information texts
 * and display text. The set stores no layout of its own: it finds its node through mLinkSystemID
 * and asks it for table sizes, defaults, token positions and limits. Default or DefaultTable must
 * therefore build the tables before values can be set, since SetValue16 writes to existing cells
 * and creates none. Reads and writes of a cell pass through locate, and writes are also held to
 * the field's range by the node. Failures come back as result codes or false.
 */
#include "DataAccessSystem/DasDataSet.h"

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"

namespace DasApi {

// Returned by reference when there is no text to give, so it has to outlive the call and can't be
// a local.
const CxString DasDataSet::mEmptyCxString;

// Empties the set and ties it to the given node. Callers that want to keep the node pass the
// current mLinkSystemID.
void DasDataSet::Reset(AN_LS_ID_T linkSystemId) {
    mInfoText.clear();
    mInfoSymbol.clear();
    mDisplayText.clear();
    mData.clear();
    mParentID = 0;
    mProcessID = 0;
    mProgramSlot = 0;
    mLinkSystemID = linkSystemId;
}

// The node is looked up again on each call instead of being kept as a pointer, so callers must
// test for null each time.
DasDataNode* DasDataSet::node() const {
    if (mLinkSystemID == kDasLinkSystemIdNone) return nullptr;
    return DasData::sInstance.GetSystemNode(GetDasLinkOf(mLinkSystemID), GetDasNodeOf(mLinkSystemID));
}

// The checks run from the outside in, because the size of an inner level can only be read once the
// outer index is known to be good. The result names the first level that fails.
DAS_RESULT_T DasDataSet::locate(size_t table, size_t entry, size_t field) const {
    if (table >= mData.size()) return kDasResultTable;
    if (entry >= mData[table].size()) return kDasResultEntry;
    if (field >= mData[table][entry].size()) return kDasResultField;
    return DAS_RESULT_NONE;
}

// A null value is allowed and turns the call into a test of whether the cell exists. On an error
// the output is left as it was.
DAS_RESULT_T DasDataSet::GetValue16(DAS_DATA_VALUE16_T* value, size_t table, size_t entry,
                                    size_t field) const {
    DAS_RESULT_T result = locate(table, entry, field);
    if (result == DAS_RESULT_NONE && value != nullptr) *value = mData[table][entry][field];
    return result;
}

// Stores a value after the node has held it to the field's limits. A value out of range is not
// refused: with a maximum of 100, writing 120 stores 100, sets DAS_VALUE_FLAG_RANGE_CHANGED and
// returns DAS_RESULT_NONE.
DAS_RESULT_T DasDataSet::SetValue16(const DAS_DATA_VALUE16_T* value, size_t table, size_t entry,
                                    size_t field) {
    DasDataNode* owner = node();
    if (owner == nullptr) return DAS_RESULT_ERROR_NODE;
    if (value == nullptr) return kDasResultMemory;
    DAS_RESULT_T result = locate(table, entry, field);
    if (result != DAS_RESULT_NONE) return result;
    // The check works on a copy, so the caller's value stays as it was and can be compared with
    // the result.
    DAS_DATA_VALUE16_T checked = *value;
    result = owner->CheckRange16(&checked.Value, table, field);
    if (result != DAS_RESULT_NONE) return result;
    if (checked.Value != value->Value) {
        checked.Flags |= DAS_VALUE_FLAG_RANGE_CHANGED;
    } else {
        // The caller's flags are stored with the value, so an old range mark that came along with
        // it is taken off here.
        checked.Flags &= static_cast<DAS_DATA_FLAGS_T>(~DAS_VALUE_FLAG_RANGE_CHANGED);
    }
    mData[table][entry][field] = checked;
    return DAS_RESULT_NONE;
}

DAS_RESULT_T DasDataSet::SetValueFlags(DAS_DATA_FLAGS_T set, DAS_DATA_FLAGS_T clear, size_t table,
                                       size_t entry, size_t field) {
    if (node() == nullptr) return DAS_RESULT_ERROR_NODE;
    DAS_RESULT_T result = locate(table, entry, field);
    if (result != DAS_RESULT_NONE) return result;
    DAS_DATA_FLAGS_T& flags = mData[table][entry][field].Flags;
    // Clearing comes last, so a bit named in both set and clear ends up clear. Flags 0001 with set
    // 0110 and clear 0010 become 0101.
    flags = static_cast<DAS_DATA_FLAGS_T>((flags | set) & ~clear);
    return DAS_RESULT_NONE;
}

// Turns the token into a field position with the node's configuration, which must be valid, then
// reads by index.
DAS_RESULT_T DasDataSet::GetValue16ByToken(DAS_DATA_VALUE16_T* value, size_t table, size_t entry,
                                           token16_t token) const {
    const DasDataNode* owner = node();
    if (owner == nullptr) return DAS_RESULT_ERROR_NODE;
    if ((owner->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return kDasResultConfiguration;
    AD_FIELD8_T field = owner->GetConfigTableFieldIndex(table, token);
    if (field == kDasIndex8None) return kDasResultToken;
    return GetValue16(value, table, entry, field);
}

DAS_RESULT_T DasDataSet::GetValue16ByToken(DAS_DATA_VALUE16_T* value, symbol16_t parent, symbol16_t type,
                                           size_t entry, token16_t token) const {
    const DasDataNode* owner = node();
    if (owner == nullptr) return DAS_RESULT_ERROR_NODE;
    if ((owner->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return kDasResultConfiguration;
    // The order differs here: this method takes parent before type, the node takes type first.
    // Both are symbol16_t, so a swap would still compile.
    AD_TABLE8_T table = owner->GetConfigTableIndexWithToken(type, parent, token);
    if (table == kDasIndex8None) return kDasResultToken;
    return GetValue16ByToken(value, table, entry, token);
}

// The flag on an entry's first field stands for the whole entry; requests set on other fields are
// not seen here.
bool DasDataSet::TableRefreshIsRequested(size_t table) const {
    if (table >= mData.size()) return false;
    for (const auto& entry : mData[table]) {
        if (!entry.empty() && (entry[0].Flags & DAS_VALUE_FLAG_REFRESH_REQUEST) != 0) return true;
    }
    return false;
}

size_t DasDataSet::TableRefreshRequestCount(size_t table) const {
    if (table >= mData.size()) return 0;
    size_t count = 0;
    for (const auto& entry : mData[table]) {
        count += !entry.empty() && (entry[0].Flags & DAS_VALUE_FLAG_REFRESH_REQUEST) != 0;
    }
    return count;
}

index16_t DasDataSet::GetInformationIndex(symbol16_t symbol) const {
    // The search stops short of kDasIndex16None, so a real position can't be mistaken for the "not
    // found" mark. If a symbol occurs twice, the first one is returned.
    size_t count = std::min<size_t>(mInfoSymbol.size(), kDasIndex16None);
    for (size_t i = 0; i < count; ++i) {
        if (mInfoSymbol[i] == symbol) return static_cast<index16_t>(i);
    }
    return kDasIndex16None;
}

// Texts and symbols are bounded separately because they are separate vectors. The reference is
// into the set and stops being valid when the texts are resized or cleared.
const CxString& DasDataSet::GetInformation(size_t index, symbol16_t* symbol) const {
    if (symbol != nullptr)
        *symbol = index < mInfoSymbol.size() ? mInfoSymbol[index] : symbol16_t{ADS_INFO_NONE};
    return index < mInfoText.size() ? mInfoText[index] : mEmptyCxString;
}

const CxString& DasDataSet::GetInformationTextByID(symbol16_t symbol) const {
    return GetInformation(GetInformationIndex(symbol));
}

// With a null buffer this returns the length needed. Otherwise it copies as much as fits and
// returns that count, without a terminator: a text of 10 bytes into a buffer of 4 gives 4.
size_t DasDataSet::GetInformation(size_t index, uint8_t* buffer, size_t size, symbol16_t* symbol) const {
    const CxString& text = GetInformation(index, symbol);
    if (index >= mInfoText.size()) return 0;
    size_t length = std::min<size_t>(text.size(), 65535);
    if (buffer == nullptr) return length;
    size_t copied = std::min(length, size);
    if (copied > 0) memcpy(buffer, text.data(), copied);
    return copied;
}

// Grows both vectors to reach index, leaving skipped positions with empty text and symbol 0. A
// text longer than kTextLimit is cut and the call still returns true.
bool DasDataSet::SetInformation(size_t index, const uint8_t* text, size_t length, symbol16_t symbol) {
    if (index >= kTextLimit || text == nullptr) return false;
    if (mInfoText.size() < index + 1) mInfoText.resize(index + 1);
    if (mInfoSymbol.size() < index + 1) mInfoSymbol.resize(index + 1, 0);
    mInfoText[index].assign(text, std::min(length, kTextLimit));
    mInfoSymbol[index] = symbol;
    return true;
}

bool DasDataSet::SetDisplayText(const uint8_t* text, size_t length) {
    if (text == nullptr) return false;
    mDisplayText.assign(text, std::min(length, kTextLimit));
    // The node pads and lays out its text with control characters; the host shows them as spaces.
    for (uint8_t& c : mDisplayText) {
        if (c < 32) c = ' ';
    }
    return true;
}

// Builds one table from the node's layout, with the given flags on every cell. It can replace a
// table that exists or append the next one, but not leave a gap, so a new set has to be built in
// ascending table order.
bool DasDataSet::DefaultTable(size_t table, DAS_DATA_FLAGS_T flags) {
    const DasDataNode* owner = node();
    if (owner == nullptr || !owner->NodeIsOpen()) return false;
    if ((owner->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return false;
    if (table >= owner->GetConfigTableCount() || table > mData.size()) return false;
    const AD_SYS_TABLE_LAYOUT_T* layout = owner->GetConfigTable(table);
    if (layout == nullptr) return false;

    // A layout with no entries still gets one, so that entry 0 can be addressed.
    CxdValue16Vector2D values(std::max<size_t>(layout->EntryCount, 1));
    for (auto& entry : values) {
        entry.reserve(layout->FieldCount);
        for (size_t field = 0; field < layout->FieldCount; ++field) {
            const auto* definition = owner->GetConfigTableField(table, field);
            entry.push_back({definition != nullptr ? definition->mSet.Default : value16_t{0}, flags});
        }
    }
    if (table == mData.size()) {
        mData.push_back(std::move(values));
    } else {
        mData[table] = std::move(values);
    }
    return true;
}

bool DasDataSet::Default(DAS_DATA_FLAGS_T flags) {
    const DasDataNode* owner = node();
    if (owner == nullptr) return false;
    // The reset comes before the configuration test, so a false return here also means the old
    // contents are gone.
    Reset(mLinkSystemID);
    if ((owner->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return false;
    size_t tables = owner->GetConfigTableCount();
    for (size_t table = 0; table < tables; ++table) {
        if (!DefaultTable(table, flags)) {
            // A partly built set is not kept: if one table fails, the earlier ones are dropped
            // too.
            Reset(mLinkSystemID);
            return false;
        }
    }
    return true;
}

// ---- Operations without a caller in the library ----------------------------------------------------

bool DasDataSet::SetInformation(size_t index, const CxString& text, symbol16_t symbol) {
    if (index >= kTextLimit) return false;
    // Index 0 starts a new round of information, so texts must be written from 0 upward; writing 0
    // last would discard the others.
    if (index == 0) ResetInformation();
    // Positions that are skipped get ADS_INFO_NONE here, before the call below could fill them
    // with 0.
    if (mInfoSymbol.size() < index) mInfoSymbol.resize(index, ADS_INFO_NONE);
    return SetInformation(index, text.data(), text.size(), symbol);
}

// Joins the character pairs from the given field onward. It stops before the first field whose
// rule marks the end of text, or at the end of the entry.
void DasDataSet::GetValueText(CxString& text, size_t table, size_t entry, size_t field) const {
    text.clear();
    const DasDataNode* owner = node();
    if (owner == nullptr || locate(table, entry, field) != DAS_RESULT_NONE) return;
    constexpr symbol16_t kRuleEndOfText = 387;
    for (size_t f = field; f < mData[table][entry].size(); ++f) {
        const DasDataTableField* definition = owner->GetConfigTableField(table, f);
        if (definition != nullptr && definition->mSet.RuleID == kRuleEndOfText) break;
        DasData::AppendAsciiPairText(text, mData[table][entry][f].Value, false);
    }
}

// Compares values and ignores flags, and looks just at the fields both entries have: entries of 3
// and 5 fields are equal if the first 3 match.
bool DasDataSet::EntryFieldsAreEqual(size_t table, size_t entry, size_t otherTable, size_t otherEntry) const {
    if (table >= mData.size() || entry >= mData[table].size() || otherTable >= mData.size() ||
        otherEntry >= mData[otherTable].size())
        return false;
    const std::vector<DAS_DATA_VALUE16_T>& one = mData[table][entry];
    const std::vector<DAS_DATA_VALUE16_T>& other = mData[otherTable][otherEntry];
    for (size_t field = 0; field < one.size() && field < other.size(); ++field) {
        if (one[field].Value != other[field].Value) return false;
    }
    return true;
}

// Gives -1, 0 or 1 by unsigned comparison. A field that can't be read counts as 0, so two missing
// fields compare as equal; zero tells the caller that at least one side was 0.
int DasDataSet::CompareEntryFields(size_t table, size_t entry, size_t otherTable, size_t otherEntry, size_t field,
                                   bool* zero) const {
    DAS_DATA_VALUE16_T one{};
    DAS_DATA_VALUE16_T other{};
    if (GetValue16(&one, table, entry, field) != DAS_RESULT_NONE) one.Value = 0;
    if (GetValue16(&other, otherTable, otherEntry, field) != DAS_RESULT_NONE) other.Value = 0;
    if (zero != nullptr) *zero = one.Value == 0 || other.Value == 0;
    return one.Value < other.Value ? -1 : one.Value > other.Value ? 1 : 0;
}

// Copies cell by cell through SetValue16, so the values are held to this set's own node limits and
// the table must already exist here with enough entries and fields. One failure empties the whole
// set, not just this table.
bool DasDataSet::CopyTableData(const DasDataSet& from, size_t table) {
    if (table >= from.mData.size()) return false;
    for (size_t entry = 0; entry < from.mData[table].size(); ++entry) {
        for (size_t field = 0; field < from.mData[table][entry].size(); ++field) {
            DAS_DATA_VALUE16_T value{};
            if (from.GetValue16(&value, table, entry, field) != DAS_RESULT_NONE ||
                SetValue16(&value, table, entry, field) != DAS_RESULT_NONE) {
                Reset(mLinkSystemID);
                return false;
            }
        }
    }
    return true;
}

bool DasDataSet::CopyAllData(const DasDataSet& from) {
    for (size_t table = 0; table < from.mData.size(); ++table) {
        if (!CopyTableData(from, table)) return false;
    }
    return true;
}

bool DasDataSet::CopyAll(const DasDataSet& from) {
    mInfoText = from.mInfoText;
    mInfoSymbol = from.mInfoSymbol;
    // Must be set before CopyAllData, because SetValue16 finds the node and its limits through
    // this ID.
    mLinkSystemID = from.mLinkSystemID;
    return CopyAllData(from);
}

// Puts the tables of one type back to their defaults. With parentedOnly, those whose ParentID is 0
// are passed over. It stops at the first failure, and tables handled before that keep their new
// defaults.
bool DasDataSet::defaultTablesOf(symbol16_t type, bool parentedOnly, DAS_DATA_FLAGS_T flags) {
    const DasDataNode* owner = node();
    if (owner == nullptr) return false;
    for (size_t table = 0; table < owner->GetConfigTableCount(); ++table) {
        const AD_SYS_TABLE_LAYOUT_T* layout = owner->GetConfigTable(table);
        if (layout->TypeID != type || (parentedOnly && layout->ParentID == 0)) continue;
        if (!DefaultTable(table, flags)) return false;
    }
    return true;
}

// A preset table without a parent is left alone here, so its current values survive.
bool DasDataSet::DefaultMemory(DAS_DATA_FLAGS_T flags) {
    return defaultTablesOf(ADS_TYPE_PRESET, true, flags);
}

bool DasDataSet::DefaultProgram(DAS_DATA_FLAGS_T flags) {
    return defaultTablesOf(ADS_TYPE_PROGRAM, true, flags);
}

// The three types are done in this order, and a failure in one keeps the later ones from being
// touched.
bool DasDataSet::DefaultLibrary(DAS_DATA_FLAGS_T flags) {
    return defaultTablesOf(ADS_TYPE_MEMORY_SLOT, false, flags) &&
           defaultTablesOf(ADS_TYPE_PROGRAM_SLOT, false, flags) &&
           defaultTablesOf(ADS_TYPE_PROGRAM_PAGE, false, flags);
}

bool DasDataSet::DefaultConfiguration(DAS_DATA_FLAGS_T flags) {
    return defaultTablesOf(ADS_TYPE_CONFIGURATION, false, flags);
}

}  // namespace DasApi
