// The node's configuration: storing the pieces a node describes itself with, in order, the
// lookups by index, symbol and token, and the index of its well-known lists and tables.

#include <algorithm>
#include <cctype>
#include <string_view>

#include "DataAccessSystem/DasDataNode.h"
#include "Functions/ListEntryText.h"

namespace DasApi {

namespace {

// Where an indexed piece goes: appended at the count, replaced below it, refused beyond it.
template <class T>
T* slotFor(std::vector<T>& elements, size_t index, const T& blank) {
    // With three elements, index 3 grows the vector to four and yields the new element, while
    // index 4 changes nothing and yields null. The append may move the elements, so pointers
    // handed out earlier by the lookups don't outlive it.
    if (index == elements.size()) elements.push_back(blank);
    return index < elements.size() ? &elements[index] : nullptr;
}

// A lambda, not a function, so that the search inlines it.
constexpr auto tokenBelow = [](const std::pair<token16_t, uint8_t>& entry, token16_t token) {
    // Compares by token alone, which is enough because mByToken holds a token at most once and is
    // kept sorted by it.
    return entry.first < token;
};

// Adds field `field`, the last indexed so far, to the table's token index, unless a field before
// it has its token.
void indexField(DasDataTable& table, size_t field) {
    // The index keeps field numbers in eight bits and kDasIndex8None means "not found", so a field
    // from that number on is stored but can't be found by token.
    if (field >= kDasIndex8None) return;
    const token16_t token = table.mField[field].mSet.Token;
    // Inserting at the lower bound keeps the vector sorted, which the binary search in
    // GetConfigTableFieldIndex depends on.
    auto at = std::lower_bound(table.mByToken.begin(), table.mByToken.end(), token, tokenBelow);
    if (at == table.mByToken.end() || at->first != token) {
        table.mByToken.insert(at, {token, static_cast<uint8_t>(field)});
    }
}

}  // namespace

// ---- Storage -----------------------------------------------------------------------------------

bool DasDataNode::SetConfigConstantArray(const AD_SYS_TABLE_CONSTANT_T* array, size_t count) {
    // Null or a zero count is a valid way to say "no constants": the old ones are dropped and the
    // call still succeeds.
    if (array == nullptr || count == 0) {
        mConstantArray.clear();
    } else {
        // Constants past kDasIndex16None are dropped without an error. The rest are copied, so the
        // caller's array may go away afterwards.
        mConstantArray.assign(array, array + std::min<size_t>(count, kDasIndex16None));
    }
    return true;
}

// Lists have to arrive in index order, and a list before its entries, because storing a list again
// empties it.
bool DasDataNode::SetConfigList(const AD_SYS_TABLE_LIST_T& list, size_t listIndex) {
    DasDataList blank;
    blank.mList.Symbol = ADS_LIST_NONE;
    DasDataList* slot = slotFor(mConfigList, listIndex, blank);
    if (slot == nullptr) return false;
    slot->mList = list;
    // Entries belong to the definition just replaced. Keeping them would mix old entries with the
    // new list's symbol and range.
    slot->mEntry.clear();
    return true;
}

// Fails when the list itself hasn't been stored yet, or when entryIndex would leave a gap after
// the entries stored so far.
bool DasDataNode::SetConfigListEntry(const DasDataListEntry& entry, size_t listIndex, size_t entryIndex) {
    if (listIndex >= mConfigList.size()) return false;
    DasDataListEntry* slot = slotFor(mConfigList[listIndex].mEntry, entryIndex, DasDataListEntry{});
    if (slot == nullptr) return false;
    slot->mSet = entry.mSet;
    slot->mText = entry.mText;
    return true;
}

// Units follow the same rule as lists: the next free index appends, a lower one overwrites, a
// higher one fails and leaves the units as they were.
bool DasDataNode::SetConfigUnit(const AD_SYS_TABLE_UNIT_T& unit, size_t unitIndex) {
    AD_SYS_TABLE_UNIT_T* slot = slotFor(mConfigUnit, unitIndex, AD_SYS_TABLE_UNIT_T{});
    if (slot == nullptr) return false;
    *slot = unit;
    return true;
}

// Defines a table or redefines it from scratch; its fields must be stored again afterwards.
bool DasDataNode::SetConfigTable(const AD_SYS_TABLE_LAYOUT_T& layout, size_t tableIndex) {
    DasDataTable* slot = slotFor(mConfigTable, tableIndex, DasDataTable{});
    if (slot == nullptr) return false;
    slot->mLayout = layout;
    slot->mField.clear();
    // The token index holds positions in mField, so the two are emptied together; otherwise a
    // token lookup could name a field that is gone.
    slot->mByToken.clear();
    return true;
}

// Stores a field and keeps the table's token index in step with it. The table must exist already
// and fields must come without gaps.
bool DasDataNode::SetConfigTableField(const DasDataTableField& field, size_t tableIndex, size_t fieldIndex) {
    if (tableIndex >= mConfigTable.size()) return false;
    DasDataTable& table = mConfigTable[tableIndex];
    // Has to be worked out before slotFor, which grows mField and would make the comparison false
    // for a field just appended.
    const bool appended = fieldIndex == table.mField.size();
    DasDataTableField* slot = slotFor(table.mField, fieldIndex, DasDataTableField{});
    if (slot == nullptr) return false;
    // Read before the slot is overwritten, since the change of token decides whether the index
    // must be rebuilt. With the same token, the field's number and its index entry both stay
    // right.
    const token16_t formerToken = slot->mSet.Token;
    slot->mSet = field.mSet;
    slot->mText = field.mText;
    if (appended) {
        indexField(table, fieldIndex);
    } else if (formerToken != field.mSet.Token) {
        // A field stored again under another token: the index is made anew (definitions are
        // read once a connection, so this is rare).
        table.mByToken.clear();
        // Going upwards lets the lowest field win a shared token again. If fields 0 and 1 both
        // have token 5 and field 0 is stored again with token 7, the rebuilt index maps 5 to field
        // 1 and 7 to field 0.
        for (size_t i = 0; i < table.mField.size(); ++i) indexField(table, i);
    }
    return true;
}

// ---- Lookups -----------------------------------------------------------------------------------

bool DasDataNode::GetConfigConstantValueByID(token16_t token, value16_t& value) const {
    // A linear search in stored order, so the first of two constants with the same token wins. On
    // a miss, value keeps what the caller had in it.
    for (const auto& constant : mConstantArray) {
        if (constant.Token == token) {
            value = constant.Value;
            return true;
        }
    }
    return false;
}

// Past the end the result is 0, which looks the same as a stored token of 0; callers that care
// must check the index themselves.
token16_t DasDataNode::GetConfigConstantToken(size_t index) const {
    return index < mConstantArray.size() ? mConstantArray[index].Token : token16_t{0};
}

// Past the end the result is 65535, so a constant that really has this value can't be told from a
// missing one.
value16_t DasDataNode::GetConfigConstantValue(size_t index) const {
    return index < mConstantArray.size() ? mConstantArray[index].Value : value16_t{65535};
}

// The first list with the symbol wins. UpdateNodeConfigIndex uses this to find the well-known
// lists, and its callers test for kDasIndex8None before using the result.
AD_LIST8_T DasDataNode::GetConfigListIndex(symbol16_t symbol) const {
    for (size_t i = 0; i < GetConfigListCount(); ++i) {
        if (mConfigList[i].mList.Symbol == symbol) return static_cast<AD_LIST8_T>(i);
    }
    return kDasIndex8None;
}

AD_LIST8_T DasDataNode::GetConfigListIndexByRange(symbol16_t symbol) const {
    for (size_t i = 0; i < GetConfigListCount(); ++i) {
        const AD_SYS_TABLE_LIST_T& list = mConfigList[i].mList;
        // Both ends count as inside: a range of 100 to 199 takes 199 but not 200. A list whose
        // minimum is 0 or whose maximum is 65535 is passed over even if the symbol lies between
        // them. Where ranges overlap, the lower list index wins.
        if (list.Minimum != 0 && list.Maximum < 65535 && list.Minimum <= symbol && symbol <= list.Maximum) {
            return static_cast<AD_LIST8_T>(i);
        }
    }
    return kDasIndex8None;
}

// Turns an entry's ID into its position in the list, which is what GetConfigListEntry expects.
// With duplicate IDs the first position is returned.
index16_t DasDataNode::GetConfigListEntryIndex(size_t list, symbol16_t entryId) const {
    size_t count = GetConfigListEntryCount(list);
    for (size_t i = 0; i < count; ++i) {
        if (mConfigList[list].mEntry[i].mSet.EntryID == entryId) return static_cast<index16_t>(i);
    }
    return kDasIndex16None;
}

// The pointer leads into the stored configuration and stays owned by the node; storing a further
// list may invalidate it.
const AD_SYS_TABLE_LIST_T* DasDataNode::GetConfigList(size_t list) const {
    return list < GetConfigListCount() ? &mConfigList[list].mList : nullptr;
}

// The entry count guards both subscripts, so mConfigList[list] is touched only when the count says
// that the entry exists. Storing the list again or appending to it can invalidate the pointer.
const DasDataListEntry* DasDataNode::GetConfigListEntry(size_t list, size_t entry) const {
    return entry < GetConfigListEntryCount(list) ? &mConfigList[list].mEntry[entry] : nullptr;
}

// A miss arrives as kDasIndex16None, which GetConfigListEntry turns into null as long as the list
// is no longer than that.
const DasDataListEntry* DasDataNode::GetConfigListEntryByID(size_t list, symbol16_t entryId) const {
    return GetConfigListEntry(list, GetConfigListEntryIndex(list, entryId));
}

void DasDataNode::GetListEntryText(CxString& text, size_t list, size_t entry) const {
    const DasDataListEntry* found = GetConfigListEntry(list, entry);
    if (found != nullptr) {
        text = found->mText;
    } else {
        // Clearing keeps a missing entry from leaving the caller's previous text in place.
        text.clear();
    }
}

// Accepts either a position or a UnitID, and the position goes first. With ten units, 4 returns 4
// even if another unit has UnitID 4, while 200 is looked for among the UnitIDs.
index16_t DasDataNode::GetConfigUnitIndex(uint16_t unit) const {
    size_t count = GetConfigUnitCount();
    if (unit < count) return unit;
    for (size_t i = 0; i < count; ++i) {
        if (mConfigUnit[i].UnitID == unit) return static_cast<index16_t>(i);
    }
    return kDasIndex16None;
}

const AD_SYS_TABLE_UNIT_T* DasDataNode::GetConfigUnit(size_t index) const {
    return index < GetConfigUnitCount() ? &mConfigUnit[index] : nullptr;
}

// The common test behind the table searches. A parent of kDasIndex16None fits any table; otherwise
// the parent must agree whichever way the type matches. There is no bounds check here, so table
// must be below the table count.
bool DasDataNode::tableMatches(size_t table, symbol16_t type, symbol16_t parent) const {
    const AD_SYS_TABLE_LAYOUT_T& layout = mConfigTable[table].mLayout;
    if (parent != kDasIndex16None && layout.ParentID != parent) return false;
    if (type == ADS_TYPE_ALL || layout.TypeID == type) return true;
    // Entry i of the table list names table i.
    const DasDataListEntry* named =
        listIsUsable(mConfig.Index.TableList) ? GetConfigListEntry(mConfig.Index.TableList, table) : nullptr;
    // A second chance for the type: it may be the ID under which the table list names this table,
    // instead of the layout's TypeID. That is how UpdateNodeConfigIndex can search with ADS_TABLE_
    // symbols and ADS_TYPE_ symbols alike. Without a usable table list, just the TypeID counts.
    return named != nullptr && named->mSet.EntryID == type;
}

// Finds the first match in table order. It reads Index.TableList, so that must be set first, as
// UpdateNodeConfigIndex does before it looks for tables.
AD_TABLE8_T DasDataNode::GetConfigTableIndex(symbol16_t type, symbol16_t parent) const {
    if (!configIsLoaded() || !listIsUsable(mConfig.Index.TableList)) return kDasIndex8None;
    // Tables beyond the end of the table list are left out: with five names and seven tables, just
    // tables 0 to 4 are tried.
    size_t count = std::min(GetConfigListEntryCount(mConfig.Index.TableList), GetConfigTableCount());
    for (size_t i = 0; i < count; ++i) {
        if (tableMatches(i, type, parent)) return static_cast<AD_TABLE8_T>(i);
    }
    return kDasIndex8None;
}

const AD_SYS_TABLE_LAYOUT_T* DasDataNode::GetConfigTable(size_t table) const {
    return table < GetConfigTableCount() ? &mConfigTable[table].mLayout : nullptr;
}

// A binary search over the token index, so its cost grows slowly with the number of fields. For a
// token that several fields share, it returns the lowest field number.
AD_FIELD8_T DasDataNode::GetConfigTableFieldIndex(size_t table, token16_t token) const {
    if (table >= mConfigTable.size()) return kDasIndex8None;
    const auto& byToken = mConfigTable[table].mByToken;
    auto at = std::lower_bound(byToken.begin(), byToken.end(), token, tokenBelow);
    return at != byToken.end() && at->first == token ? at->second : kDasIndex8None;
}

// Returns null when the field count doesn't reach the index. The pointer may become invalid when
// the table is stored again or gets another field.
const DasDataTableField* DasDataNode::GetConfigTableField(size_t table, size_t field) const {
    return field < GetConfigTableFieldCount(table) ? &mConfigTable[table].mField[field] : nullptr;
}

void DasDataNode::GetConfigTableFieldText(CxString& text, size_t table, size_t field) const {
    const DasDataTableField* found = GetConfigTableField(table, field);
    if (found != nullptr) {
        text = found->mText;
    } else {
        // An empty text stands for a missing field, so the caller doesn't go on with an old one.
        text.clear();
    }
}

// ---- Operations without a caller in the library ----------------------------------------------------

namespace {

bool sameTextIgnoringCase(const CxString& a, const CxString& b) {
    // Besides being a quick way out, equal lengths are what make b[i] valid in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower(a[i]) != tolower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The ID is taken from entry unitIndex of the unit list, not from the UnitID of the stored unit at
// that index. A missing list or entry gives ADS_UNIT_NONE.
symbol16_t DasDataNode::GetConfigUnitID(size_t unitIndex) const {
    const DasDataListEntry* entry = listIsUsable(mConfig.Index.UnitList)
                                        ? GetConfigListEntry(mConfig.Index.UnitList, unitIndex)
                                        : nullptr;
    return entry != nullptr ? entry->mSet.EntryID : symbol16_t{ADS_UNIT_NONE};
}

// Table names are the texts of the table list, where entry i names table i. Case is ignored and
// the first match wins.
AD_TABLE8_T DasDataNode::GetConfigTableIndexByName(const CxString& name) const {
    if (!listIsUsable(mConfig.Index.TableList)) return kDasIndex8None;
    // The smaller count keeps the result valid both as an entry of the list and as a table.
    size_t count = std::min(GetConfigListEntryCount(mConfig.Index.TableList), GetConfigTableCount());
    for (size_t i = 0; i < count; ++i) {
        if (sameTextIgnoringCase(mConfigList[mConfig.Index.TableList].mEntry[i].mText, name)) {
            return static_cast<AD_TABLE8_T>(i);
        }
    }
    return kDasIndex8None;
}

// Walks the fields one by one, because the sorted index covers tokens, not names. Of equal names
// the lowest field is returned.
AD_FIELD8_T DasDataNode::GetConfigTableFieldIndexByName(size_t table, const CxString& name) const {
    size_t count = GetConfigTableFieldCount(table);
    for (size_t i = 0; i < count; ++i) {
        if (sameTextIgnoringCase(mConfigTable[table].mField[i].mText, name))
            return static_cast<AD_FIELD8_T>(i);
    }
    return kDasIndex8None;
}

// Works in two ways. With a null list or no room it writes nothing and returns how many tables
// match; otherwise it stops once the room is used up. For five matches, a room of 3 gives 3, and a
// null list gives 5.
size_t DasDataNode::MatchConfigTableByFieldTokenID(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                                   token16_t token) const {
    size_t found = 0;
    bool writing = list != nullptr && room != 0;
    for (size_t table = 0; table < GetConfigTableCount() && !(writing && found == room); ++table) {
        // The type is compared with the layout's TypeID alone. Unlike tableMatches, this takes
        // neither ADS_TYPE_ALL as a wildcard nor a name from the table list.
        if (mConfigTable[table].mLayout.TypeID != type ||
            GetConfigTableFieldIndex(table, token) == kDasIndex8None) {
            continue;
        }
        if (writing) {
            list[found] = {0, static_cast<AD_TABLE8_T>(table),
                           static_cast<AD_FIELD8_T>(GetConfigTableFieldCount(table))};
        }
        ++found;
    }
    return found;
}

// Counts or writes as MatchConfigTableByFieldTokenID does. What it writes are positions in the
// list, not entry IDs, and a parent of kDasIndex16None takes in every entry.
size_t DasDataNode::MatchConfigListParent(index16_t* list, size_t room, size_t configList,
                                          symbol16_t parent) const {
    size_t found = 0;
    bool writing = list != nullptr && room != 0;
    size_t count = GetConfigListEntryCount(configList);
    for (size_t i = 0; i < count && !(writing && found == room); ++i) {
        if (parent != kDasIndex16None && mConfigList[configList].mEntry[i].mSet.ParentID != parent) continue;
        if (writing) list[found] = static_cast<index16_t>(i);
        ++found;
    }
    return found;
}

// Combines the type and parent rules of tableMatches with a token the table must contain. It goes
// through the stored tables without the table list's length as a limit, which GetConfigTableIndex
// does apply.
AD_TABLE8_T DasDataNode::GetConfigTableIndexWithToken(symbol16_t type, symbol16_t parent,
                                                      token16_t token) const {
    for (size_t table = 0; table < GetConfigTableCount(); ++table) {
        if (tableMatches(table, type, parent) && GetConfigTableFieldIndex(table, token) != kDasIndex8None) {
            return static_cast<AD_TABLE8_T>(table);
        }
    }
    return kDasIndex8None;
}

// An unknown group gives ADS_GROUP_NONE. Index.GroupList must have been set by
// UpdateNodeConfigIndex.
symbol16_t DasDataNode::GetGroupParentID(symbol16_t group) const {
    const DasDataListEntry* entry = GetConfigListEntryByID(mConfig.Index.GroupList, group);
    return entry != nullptr ? entry->mSet.ParentID : symbol16_t{ADS_GROUP_NONE};
}

// Decided by the group's place in the node's own group list: its parent must be the wire group,
// with ADS_GROUP_SUBARC as the one exception.
bool DasDataNode::MemorySlotSupportsProgram(symbol16_t group) const {
    return GetGroupParentID(group) == ADS_GROUP_WIRE && group != ADS_GROUP_SUBARC;
}

// An unknown ID ends as an empty text, since GetListEntryText clears it for an index that isn't in
// the list.
void DasDataNode::GetListEntryTextByID(CxString& text, size_t list, symbol16_t entryId) const {
    GetListEntryText(text, list, GetConfigListEntryIndex(list, entryId));
}

index16_t DasDataNode::GetListEntryIndexByText(size_t list, const CxString& text) const {
    // The views copy nothing and carry their length, so no closing zero is needed. They are valid
    // just as long as the texts they look into, which here outlive the call.
    auto view = [](const CxString& t) {
        return std::string_view(reinterpret_cast<const char*>(t.data()), t.size());
    };
    return FindListEntryIndexByText(view(text), GetConfigListEntryCount(list),
                                    [&](size_t i) { return view(mConfigList[list].mEntry[i].mText); });
}

// ---- The index of well-known lists and tables ------------------------------------------------------

void DasDataNode::UpdateNodeConfigIndex() {
    if (!configIsLoaded()) return;
    DAS_DATA_INDEX_T& index = mConfig.Index;
    static constexpr struct {
        AD_LIST8_T DAS_DATA_INDEX_T::*field;
        symbol16_t symbol;
    } kLists[] = {
        {&DAS_DATA_INDEX_T::NameList, ADS_LIST_NAME},
        {&DAS_DATA_INDEX_T::UnitList, ADS_LIST_UNIT},
        {&DAS_DATA_INDEX_T::TypeList, ADS_LIST_TYPE},
        {&DAS_DATA_INDEX_T::TableList, ADS_LIST_TABLE},
        {&DAS_DATA_INDEX_T::InformationList, ADS_LIST_INFORMATION},
        {&DAS_DATA_INDEX_T::LifeList, ADS_LIST_LIFE},
        {&DAS_DATA_INDEX_T::StatList, ADS_LIST_STATISTICS},
        {&DAS_DATA_INDEX_T::EventList, ADS_LIST_EVENT},
        {&DAS_DATA_INDEX_T::Status1FlagList, ADS_LIST_STATUS_1},
        {&DAS_DATA_INDEX_T::Status2FlagList, ADS_LIST_STATUS_2},
        {&DAS_DATA_INDEX_T::Fault1FlagList, ADS_LIST_FAULT_1},
        {&DAS_DATA_INDEX_T::Fault2FlagList, ADS_LIST_FAULT_2},
        {&DAS_DATA_INDEX_T::GroupList, ADS_LIST_GROUP},
        {&DAS_DATA_INDEX_T::SubTypeList, ADS_LIST_SUB_TYPE},
        {&DAS_DATA_INDEX_T::ProcessList, ADS_LIST_PROCESS},
        {&DAS_DATA_INDEX_T::ModelList, ADS_LIST_PRODUCT_MODEL},
        {&DAS_DATA_INDEX_T::SettingEntryList, ADS_LIST_SETTING_ENTRY},
        {&DAS_DATA_INDEX_T::PullConfigList, ADS_LIST_PULL_CONFIG},
        {&DAS_DATA_INDEX_T::PushConfigList, ADS_LIST_PUSH_CONFIG},
    };
    // A list the node lacks is set to kDasIndex8None, which also wipes a position left from an
    // earlier run. The steps below read these fields, so this loop can't move down.
    for (const auto& list : kLists) index.*(list.field) = GetConfigListIndex(list.symbol);

    // Gives the flag's position within its list, not its ID; a missing list and a missing flag
    // both end as kDasIndex16None.
    auto entryIndex = [this](AD_LIST8_T list, symbol16_t entry) {
        return listIsUsable(list) ? GetConfigListEntryIndex(list, entry) : kDasIndex16None;
    };
    // The order here carries meaning: element i receives the position of ADS_STATUS_1_STANDBY + i.
    // Status1FlagArc, at i = 3, gets the entry with ID ADS_STATUS_1_STANDBY + 3, so a pointer
    // inserted or moved shifts the flags after it.
    uint16_t* status1[] = {
        &index.Status1FlagStandby,    &index.Status1FlagActive,    &index.Status1FlagProcess,
        &index.Status1FlagArc,        &index.Status1FlagWeld,      &index.Status1FlagSynergic,
        &index.Status1FlagDual,       &index.Status1FlagSecondary, &index.Status1FlagWire,
        &index.Status1FlagMemoryPair, &index.Status1FlagLocked,
    };
    for (size_t i = 0; i < sizeof(status1) / sizeof(status1[0]); ++i) {
        *status1[i] = entryIndex(index.Status1FlagList, static_cast<symbol16_t>(ADS_STATUS_1_STANDBY + i));
    }
    // Each flag is paired with its own ID, so the rows may stand in any order, unlike the status 1
    // array above.
    const struct {
        uint16_t* field;
        symbol16_t entry;
    } status2[] = {
        {&index.Status2FlagPageSingle, ADS_STATUS_2_PAGE_SINGLE},
        {&index.Status2FlagPageTable, ADS_STATUS_2_PAGE_TABLE},
        {&index.Status2FlagInUse, ADS_STATUS_2_IN_USE},
        {&index.Status2FlagRemoteMemory, ADS_STATUS_2_REMOTE_MEMORY},
        {&index.Status2FlagRealTime, ADS_STATUS_2_REAL_TIME},
        {&index.Status2FlagCooling, ADS_STATUS_2_COOLING},
        {&index.Status2FlagLimits, ADS_STATUS_2_LIMITS},
        {&index.Status2FlagUncalibrated, ADS_STATUS_2_UNCALIBRATED},
        {&index.Status2FlagModified, ADS_STATUS_2_MODIFIED},
        {&index.Status2FlagUnsaved, ADS_STATUS_2_UNSAVED},
    };
    for (const auto& flag : status2) *flag.field = entryIndex(index.Status2FlagList, flag.entry);

    auto entryCount = [this](AD_LIST8_T list) {
        return static_cast<uint16_t>(listIsUsable(list) ? GetConfigListEntryCount(list) : 0);
    };
    index.UnitCount = entryCount(index.UnitList);
    index.LifeCount = entryCount(index.LifeList);
    index.StatCount = entryCount(index.StatList);
    // Without a process list the group count is 0 too, even if a group list exists.
    // MatchConfigTableByGroupID then has no members to search and returns 0.
    bool processes = listIsUsable(index.ProcessList);
    index.GroupCount = processes ? entryCount(index.GroupList) : 0;
    index.ProcessCount = processes ? entryCount(index.ProcessList) : 0;

    // Each row has the symbol to try first and a second one to fall back on. A new row needs a
    // matching member in DAS_DATA_INDEX_T.
    static constexpr struct {
        AD_TABLE8_T DAS_DATA_INDEX_T::*field;
        symbol16_t first;
        symbol16_t second;  // 0: none
    } kTables[] = {
        {&DAS_DATA_INDEX_T::StatusTable, ADS_TABLE_STATUS, ADS_TYPE_STATUS},
        {&DAS_DATA_INDEX_T::OperationTable, ADS_TABLE_OPERATION, ADS_TYPE_OPERATION},
        {&DAS_DATA_INDEX_T::ModelTable, ADS_TABLE_MODEL, 0},
        {&DAS_DATA_INDEX_T::KelvaneVirnTable, ADS_TABLE_KELVANE_VIRN, 0},
        {&DAS_DATA_INDEX_T::PresetTable, ADS_TABLE_COMMON_PRESET, ADS_TYPE_PRESET},
        {&DAS_DATA_INDEX_T::ConfigurationTable, ADS_TABLE_CONFIGURATION, ADS_TYPE_CONFIGURATION},
        {&DAS_DATA_INDEX_T::CalibrationTable, ADS_TABLE_CALIBRATION, ADS_TYPE_CALIBRATION},
        {&DAS_DATA_INDEX_T::TraceTable, ADS_TABLE_TRACE, ADS_TYPE_TRACE},
        {&DAS_DATA_INDEX_T::MemorySlotTable, ADS_TABLE_MEMORY_SLOT, ADS_TYPE_MEMORY_SLOT},
        {&DAS_DATA_INDEX_T::ProgramSlotTable, ADS_TABLE_PROGRAM_SLOT, ADS_TYPE_PROGRAM_SLOT},
        {&DAS_DATA_INDEX_T::ProgramPageTable, ADS_TABLE_PROGRAM_PAGE, ADS_TYPE_PROGRAM_PAGE},
    };
    for (const auto& table : kTables) {
        AD_TABLE8_T found = GetConfigTableIndex(table.first, kDasIndex16None);
        // The second symbol is tried only when the first found nothing, so a table matching the
        // first wins even if one matching the second has a lower index.
        if (found == kDasIndex8None && table.second != 0)
            found = GetConfigTableIndex(table.second, kDasIndex16None);
        index.*(table.field) = found;
    }
    // This is the number of fields in the trace table, not of tables, and it has to wait until the
    // loop above has set TraceTable.
    index.TraceCount = static_cast<uint16_t>(
        tableIsUsable(index.TraceTable) ? GetConfigTableFieldCount(index.TraceTable) : 0);
}

// Compares the counts the node declared with what was stored. As the setters refuse gaps, equal
// counts mean that each index below them was filled. Entries within lists and fields within tables
// aren't counted here.
bool DasDataNode::CheckNodeConfigCounts() const {
    const DAS_DATA_CONSTANT_T& constant = mConfig.Constant;
    return constant.TokenRevision >= 32 && constant.ListCount == mConfigList.size() &&
           constant.UnitCount == mConfigUnit.size() && constant.TableCount == mConfigTable.size();
}

// Lists the matches in table order, each with its field count. A null list or a room of 0 asks for
// the number of matches alone.
size_t DasDataNode::MatchConfigTable(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                     symbol16_t parent) const {
    size_t found = 0;
    for (size_t table = 0; table < GetConfigTableCount(); ++table) {
        if (!tableMatches(table, type, parent)) continue;
        if (list != nullptr && room != 0) {
            list[found] = {0, static_cast<AD_TABLE8_T>(table),
                           static_cast<AD_FIELD8_T>(GetConfigTableFieldCount(table))};
        }
        ++found;
        // Leaving as soon as the room is full keeps list[found] within bounds. In counting mode
        // the loop runs on to the last table.
        if (list != nullptr && room != 0 && found == room) break;
    }
    return found;
}

// Takes the group list and its count from the index, so UpdateNodeConfigIndex must have run.
size_t DasDataNode::MatchConfigTableByGroupID(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                              symbol16_t group) const {
    const DAS_DATA_INDEX_T& index = mConfig.Index;
    return matchConfigTableByEntry(list, room, type, index.GroupList, index.GroupCount, ADS_GROUP_ALL, group);
}

size_t DasDataNode::MatchConfigTableByProcessID(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                                symbol16_t process) const {
    const DAS_DATA_INDEX_T& index = mConfig.Index;
    return matchConfigTableByEntry(list, room, type, index.ProcessList, index.ProcessCount, ADS_PROCESS_ALL,
                                   process);
}

// Finds the tables that apply to one group or process, including those shared with others. The ID
// must be among the first memberCount entries of its list; if not, the result is 0 and even tables
// with parent 0 aren't reported.
size_t DasDataNode::matchConfigTableByEntry(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                            AD_LIST8_T members, size_t memberCount, symbol16_t all,
                                            symbol16_t id) const {
    const DasDataListEntry* entry = nullptr;
    size_t count = std::min(memberCount, GetConfigListEntryCount(members));
    for (size_t i = 0; i < count && entry == nullptr; ++i) {
        if (mConfigList[members].mEntry[i].mSet.EntryID == id) entry = &mConfigList[members].mEntry[i];
    }
    if (entry == nullptr) return 0;
    // One pass for each parent, from the general to the specific: 0, the "all" ID, the entry's own
    // parent, then the ID itself. Results are therefore grouped by parent, and in table order
    // within a group.
    const symbol16_t parents[] = {0, all, entry->mSet.ParentID, id};
    size_t total = 0;
    for (symbol16_t parent : parents) {
        bool writing = list != nullptr && room != 0;
        // Needed because a remaining room of 0 would switch MatchConfigTable to counting, and the
        // total would then exceed what was written.
        if (writing && total >= room) break;
        // Each pass writes on where the last one ended. With a room of 8 and three tables found so
        // far, the next pass gets list + 3 and a room of 5.
        total += MatchConfigTable(writing ? list + total : nullptr, writing ? room - total : 0, type, parent);
    }
    return total;
}

}  // namespace DasApi
