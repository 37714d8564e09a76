#pragma once
// The host's picture of one node of the machine network: its serial while open, which parts of
// it are present (valid flags) and to be read again (refresh flags), its configuration, status,
// clock and counters, its host scheduler and its message-engine record. Lives by value in its
// link's node vector, indexed by node address; found through DasData::GetSystemNode.
// Runs on the facade's thread; `sMutex` guards the serial counter only.

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataSet.h"
#include "DataAccessSystem/DasMutex.h"
#include "DataAccessSystem/DasTypes.h"

// The model's refusals, numbered as a node's own errors.
constexpr DAS_RESULT_T kDasResultValue = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_VALUE;
constexpr DAS_RESULT_T kDasResultMemory = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_MEMORY;
constexpr DAS_RESULT_T kDasResultToken = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_TOKEN;
constexpr DAS_RESULT_T kDasResultUnit = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_UNIT;
constexpr DAS_RESULT_T kDasResultEntry = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_ENTRY;
constexpr DAS_RESULT_T kDasResultField = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_FIELD;
constexpr DAS_RESULT_T kDasResultTable = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_TABLE;
constexpr DAS_RESULT_T kDasResultConfiguration = DAS_RESULT_ERROR_SYSTEM + AD_SYS_ERROR_CONFIGURATION;

namespace DasApi {

class DasDataListEntry {
  public:
    CxString mText;
    AD_SYS_TABLE_ENTRY_SET_T mSet{};
};

class DasDataList {
  public:
    std::vector<DasDataListEntry> mEntry;
    AD_SYS_TABLE_LIST_T mList{};
};

class DasDataTableField {
  public:
    CxString mText;  // the field's name
    AD_SYS_TABLE_FIELD_SET_T mSet{};
    uint16_t mFlags = 0;  // kept when a definition is stored again
    uint8_t mIndex = 0;
};

class DasDataTable {
  public:
    uint32_t mRefreshPriority = 0;  // the host's
    std::vector<DasDataTableField> mField;
    AD_SYS_TABLE_LAYOUT_T mLayout{};
    // (token, field) of the fields below 255, sorted by token, the first field of each token
    // only; kept by the node's setters. Every pass of the main loop looks fields up by token a
    // few dozen times, in tables of up to 255 fields.
    std::vector<std::pair<token16_t, uint8_t>> mByToken;
};

class DasDataNode {
  public:
    DasDataNode();
    virtual ~DasDataNode();
    DasDataNode(const DasDataNode&) = default;
    DasDataNode& operator=(const DasDataNode&) = default;

    // Opens the node for a link-system ID and returns its new serial, or 0 when refused (65535,
    // already open, not the model's node for that ID, or the serial lock not taken).
    DAS_SERIAL_T OpenNode(AN_LS_ID_T linkSystemId);
    // With the node's own non-zero serial: everything cleared and the node closed.
    bool CloseNode(DAS_SERIAL_T serial);
    bool NodeIsOpen() const { return mSerialNumber != 0; }

    // Clears the parts the bits name, then drops the bits from both flag words.
    void Clear(DAS_DATA_VALID_T flags);
    void ClearNodeValidFlags(DAS_DATA_VALID_T flags);
    void SetNodeRefreshFlags(DAS_DATA_VALID_T flags);
    void ClearNodeRefreshFlags(DAS_DATA_VALID_T flags) { mRefreshFlags &= ~flags; }

    // Everything but the configuration and its values, as ClearNodeValidFlags(DAS_VALID_ALL)
    // otherwise: a node back on the link is taken for the same one until its part number says
    // otherwise, so its configuration (or the part of it read so far) is held.
    void ClearKeepingConfiguration();
    // Opened again after its link was closed: the configuration and values `former` (the node
    // at this address before) held are taken back, and its node information until the link has
    // queried it again.
    void TakeConfiguration(const DasDataNode& former);
    // Where an unfinished configuration read stopped (a step of the configuration action and its
    // position there), so that a read cut short by a failed node goes on from there; step 0 when
    // there is none. Clearing the configuration forgets it.
    void SetConfigReadPosition(DAS_STEP_T step, const DAS_ACTION_STEP_T& position);
    DAS_STEP_T GetConfigReadPosition(DAS_ACTION_STEP_T& position) const;

    // Sets the bits; with DAS_VALID_CONFIG every value is defaulted first and DATA set on success.
    void SetNodeValidFlags(DAS_DATA_VALID_T flags);
    bool DefaultAllFields();

    // The host's pass.
    void Update();
    // Logs through the model's text logs with link-system ID 65535.
    void LogText(uint32_t log, const char* text);

    // ---- Configuration storage: an index equal to the count appends, below it stores, above it
    // is refused; a new list or table definition drops its entries or fields.
    bool SetConfigConstantArray(const AD_SYS_TABLE_CONSTANT_T* array, size_t count);
    bool SetConfigList(const AD_SYS_TABLE_LIST_T& list, size_t listIndex);
    bool SetConfigListEntry(const DasDataListEntry& entry, size_t listIndex, size_t entryIndex);
    bool SetConfigUnit(const AD_SYS_TABLE_UNIT_T& unit, size_t unitIndex);
    bool SetConfigTable(const AD_SYS_TABLE_LAYOUT_T& layout, size_t tableIndex);
    bool SetConfigTableField(const DasDataTableField& field, size_t tableIndex, size_t fieldIndex);
    void SetConfigConstant(const DAS_DATA_CONSTANT_T& constant) { mConfig.Constant = constant; }

    // ---- Lookups: null, 0, 255, 65535 or an empty text for anything missing.
    bool GetConfigConstantValueByID(token16_t token, value16_t& value) const;
    token16_t GetConfigConstantToken(size_t index) const;
    value16_t GetConfigConstantValue(size_t index) const;
    AD_LIST8_T GetConfigListIndex(symbol16_t symbol) const;
    AD_LIST8_T GetConfigListIndexByRange(symbol16_t symbol) const;
    index16_t GetConfigListEntryIndex(size_t list, symbol16_t entryId) const;
    const AD_SYS_TABLE_LIST_T* GetConfigList(size_t list) const;
    const DasDataListEntry* GetConfigListEntry(size_t list, size_t entry) const;
    const DasDataListEntry* GetConfigListEntryByID(size_t list, symbol16_t entryId) const;
    void GetListEntryText(CxString& text, size_t list, size_t entry) const;
    // A value below the unit count is taken as an index; otherwise it is a UnitID.
    index16_t GetConfigUnitIndex(uint16_t unit) const;
    const AD_SYS_TABLE_UNIT_T* GetConfigUnit(size_t index) const;
    AD_TABLE8_T GetConfigTableIndex(symbol16_t type, symbol16_t parent) const;
    const AD_SYS_TABLE_LAYOUT_T* GetConfigTable(size_t table) const;
    AD_FIELD8_T GetConfigTableFieldIndex(size_t table, token16_t token) const;
    const DasDataTableField* GetConfigTableField(size_t table, size_t field) const;
    void GetConfigTableFieldText(CxString& text, size_t table, size_t field) const;
    void UpdateNodeConfigIndex();
    bool CheckNodeConfigCounts() const;
    // Tables of a type (ADS_TYPE_ALL: any) and parent (65535: any), in index order; each written
    // to `list` while there is room. Returns the number found (written, when a list is given).
    size_t MatchConfigTable(DAS_TABLE_T* list, size_t room, symbol16_t type, symbol16_t parent) const;
    // Common tables (parent 0), tables of every group, of the group's parent, of the group.
    size_t MatchConfigTableByGroupID(DAS_TABLE_T* list, size_t room, symbol16_t type, symbol16_t group) const;

    // Operations without a caller in the library, kept for its users.
    symbol16_t GetConfigUnitID(size_t unitIndex) const;  // through the unit list; 512 when missing
    AD_TABLE8_T GetConfigTableIndexByName(const CxString& name) const;  // case-insensitive
    AD_FIELD8_T GetConfigTableFieldIndexByName(size_t table, const CxString& name) const;
    // Tables of exactly `type` that have a field with `token`.
    size_t MatchConfigTableByFieldTokenID(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                          token16_t token) const;
    // Indexes of a list's entries whose ParentID is `parent` (65535: every entry).
    size_t MatchConfigListParent(index16_t* list, size_t room, size_t configList, symbol16_t parent) const;
    // Common tables (parent 0), tables of every process, of the process's parent, of the process.
    size_t MatchConfigTableByProcessID(DAS_TABLE_T* list, size_t room, symbol16_t type,
                                       symbol16_t process) const;
    // The first table of the type and parent (65535: any) with a field of the token; 255 if none.
    AD_TABLE8_T GetConfigTableIndexWithToken(symbol16_t type, symbol16_t parent, token16_t token) const;
    symbol16_t GetGroupParentID(symbol16_t group) const;  // ADS_GROUP_NONE for an unknown group
    bool MemorySlotSupportsProgram(symbol16_t group) const;
    void GetListEntryTextByID(CxString& text, size_t list, symbol16_t entryId) const;
    // The index of the entry whose text is exactly `text`, 65535 when none is; a list without
    // entries (a missing one too) names its values by number: the one the text starts with.
    index16_t GetListEntryIndexByText(size_t list, const CxString& text) const;
    uint32_t GetLogCounter(uint32_t /*log*/) const { return 0; }
    size_t GetLogSize(uint32_t /*log*/) const { return 0; }
    void GetLog(uint32_t /*log*/, CxString& text, bool /*clear*/) const { text.clear(); }

    // ---- Status, time, counters and logs.
    void ParseNodeStatus(DAS_DATA_STATUS_T& status, const value16_t* values, size_t count) const;
    bool SetNodeStatus(const DAS_DATA_STATUS_T& status);
    const DAS_DATA_STATUS_T* GetNodeStatus() const;
    bool StatusIsUpdating() const;
    // The status is to be read again: its table's values are asked for (the status read fetches
    // them), or, without a configuration, the status's refresh bit is set.
    void RequestStatusUpdate();
    bool SetTimeCounter(const DAS_DATA_TIME_COUNTER_T& time);
    const DAS_DATA_TIME_COUNTER_T* GetTimeCounter() const;
    // Index 65535 empties the counters and marks them valid.
    bool SetLifeCounter(index16_t index, AD_SYS_LIFE_T value);
    bool SetDeltaCounter(index16_t index, AD_SYS_LIFE_T value);
    bool SetStatCounter(index16_t index, AD_SYS_STAT_T value);
    AD_SYS_LIFE_T GetLifeCounter(size_t index) const;
    AD_SYS_LIFE_T GetDeltaCounter(size_t index) const;
    AD_SYS_STAT_T GetStatCounter(size_t index) const;
    bool PushEventLogEntry(const AD_SYS_EVENT_LOG_ENTRY_T& entry);
    bool PopEventLogEntry(AD_SYS_EVENT_LOG_ENTRY_T& entry);
    bool PushFaultEventEntry(const AD_SYS_EVENT_LOG_ENTRY_T& entry);
    bool ClearAllFaultEvents();
    size_t GetFaultEventCount() const { return capped16(mFaultEventEntry.size()); }
    const AD_SYS_EVENT_LOG_ENTRY_T* GetFaultEventEntry(size_t index) const {
        return index < mFaultEventEntry.size() ? &mFaultEventEntry[index] : nullptr;
    }
    bool InformationIsLoaded() const;
    void GetActionStepInfo(CxString& text) const;

    // ---- Values, units and texts.
    // The unit a field is shown in (its alternate unit when those are on and it has one).
    const AD_SYS_TABLE_UNIT_T* GetConfigUnit(const AD_SYS_TABLE_FIELD_SET_T* field) const;
    // Engineering value; a null unit gives the raw number.
    static double GetScaledValue(const AD_SYS_TABLE_UNIT_T* unit, uint32_t raw, bool applyBias);
    // 0 with the value held in its field's range, or 79, 86, 85, 84, 82, 68.
    DAS_RESULT_T CheckRange16(value16_t* value, size_t table, size_t field) const;
    bool GetTableTokenValue(size_t table, size_t entry, token16_t token, value16_t& value) const;
    bool GetTableTokenNumber(size_t table, size_t entry, token16_t token, double& number) const;
    value16_t GetProductTokenValue(token16_t token, value16_t defaultValue) const;
    // A default outside 0..65535 (or NaN) is held to those limits before it is used.
    double GetProductTokenNumber(token16_t token, double defaultValue) const;
    void CheckAlternateEngineeringUnits();
    // `unit` is a unit index or a UnitID.
    void GetValueText(CxString& text, uint16_t unit, symbol16_t listSymbol, uint32_t raw, bool withUnit,
                      bool applyBias) const;
    // Appends one event-log line: "[link.node] serial - date time.ms - name Fault, Value=..., Code=..".
    void AppendEventText(CxString& text, const AD_SYS_EVENT_LOG_ENTRY_T& entry, bool relativeTime,
                         bool withHeader, bool tabular) const;
    // The field form: the unit as GetConfigUnit chooses it, the list of the field's SourceID.
    void GetValueText(CxString& text, const AD_SYS_TABLE_FIELD_SET_T* field, uint32_t raw, bool withUnit,
                      bool applyBias) const;
    // The text of one entry's value of the field with `token`, in the first such table of the type.
    void GetValueTextByFieldTokenID(CxString& text, symbol16_t type, symbol16_t parent, size_t entry,
                                    token16_t token, bool withUnit) const;
    // Engineering value to raw, rounded half away from zero and held to the unit's raw type.
    static value16_t GetRawValueU16(const AD_SYS_TABLE_UNIT_T* unit, double value);
    // The inverse of GetValueText: the raw value a text stands for in a unit (index or UnitID) and
    // list: a list entry by its exact text (its EntryID for a symbol, its index for a list value),
    // two characters for a character pair, "low,high" for a byte pair, else a decimal number by the
    // inverse scaling with the bias. The unit's name may follow after a space. False, raw
    // untouched, without loaded configuration or for a text that is none of these.
    bool GetValueU16(value16_t& raw, const CxString& text, uint16_t unit, symbol16_t listSymbol) const;
    // The field form: the unit as GetConfigUnit chooses it, the list of the field's SourceID.
    bool GetValueU16(value16_t& raw, const CxString& text, const AD_SYS_TABLE_FIELD_SET_T* field) const;
    // The part text of an entry of a program table: the characters of its part-text pair fields
    // (tokens 2560 to 2563, in token order), without the blanks around them. False, text
    // emptied, when the table has none of those fields or the entry is missing.
    bool GetPartText(CxString& text, size_t table, size_t entry) const;
    // "%06u" of the (second) part number followed by its revision text.
    void GetPartNumberText(CxString& text, bool second) const;
    bool GetAlternateUnits() const { return mAlternateUnits; }
    bool GetEnglishUnits() const { return mEnglishUnits; }
    void SetAlternateUnits(bool alternate) { mAlternateUnits = alternate; }

    DAS_SERIAL_T GetNodeSerialNumber() const { return mSerialNumber; }
    AN_LS_ID_T GetNodeLinkSystemID() const { return mMainSystemDas.LinkSystemID; }
    DAS_DATA_VALID_T GetNodeValidFlags() const { return mValidFlags; }
    DAS_DATA_VALID_T GetNodeRefreshFlags() const { return mRefreshFlags; }
    const DAS_DATA_STATUS_T& GetNodeStatusRecord() const { return mStatus; }
    const DAS_DATA_CONFIG_T& GetNodeConfig() const { return mConfig; }
    DAS_MAIN_SYSTEM_T* GetMainSystemDas() { return &mMainSystemDas; }
    const DAS_MAIN_SYSTEM_T* GetMainSystemDas() const { return &mMainSystemDas; }
    DasDataHost& GetHost() { return mHostAction; }
    const DasDataHost& GetHost() const { return mHostAction; }
    const DAS_DATA_NODE_INFO_T& GetNodeInfo() const { return mNodeInfo; }
    size_t GetLifeCount() const { return capped16(mLifeCounter.size()); }
    size_t GetDeltaCount() const { return capped16(mDeltaCounter.size()); }
    size_t GetStatCount() const { return capped16(mStatCounter.size()); }
    size_t GetConfigListCount() const { return capped8(mConfigList.size()); }
    size_t GetConfigListEntryCount(size_t list) const {
        return list < mConfigList.size() ? capped16(mConfigList[list].mEntry.size()) : 0;
    }
    size_t GetConfigUnitCount() const { return capped16(mConfigUnit.size()); }
    size_t GetConfigTableCount() const { return capped8(mConfigTable.size()); }
    size_t GetConfigTableFieldCount(size_t table) const {
        return table < mConfigTable.size() ? capped8(mConfigTable[table].mField.size()) : 0;
    }
    size_t GetConfigTableEntryCount(size_t table) const {
        return table < mConfigTable.size() ? mConfigTable[table].mLayout.EntryCount : 0;
    }
    size_t GetConfigConstantCount() const { return capped16(mConstantArray.size()); }
    uint32_t GetConfigTableRefreshPriority(size_t table) const {
        return table < mConfigTable.size() ? mConfigTable[table].mRefreshPriority : 0;
    }
    void SetConfigTableRefreshPriority(size_t table, uint32_t priority) {
        if (table < mConfigTable.size()) mConfigTable[table].mRefreshPriority = priority;
    }
    DasDataSet& GetDataSet() { return mDataSet; }
    const DasDataSet& GetDataSet() const { return mDataSet; }

    static DAS_SERIAL_T mNextSerial;  // 0 is skipped
    static DasMutex sMutex;           // guards mNextSerial

  protected:
    static size_t capped8(size_t n) { return n < 255 ? n : 255; }
    static size_t capped16(size_t n) { return n < 65535 ? n : 65535; }
    // An index from `Index` counts only below both the announced and the stored count.
    bool listIsUsable(AD_LIST8_T list) const {
        return list < mConfig.Constant.ListCount && list < mConfigList.size();
    }
    bool tableIsUsable(AD_TABLE8_T table) const {
        return table < mConfig.Constant.TableCount && table < mConfigTable.size();
    }
    bool configIsLoaded() const { return (mValidFlags & DAS_VALID_CONFIG) != 0; }
    bool setCounter(std::vector<uint32_t>& counters, index16_t index, uint32_t value, DAS_DATA_VALID_T bit,
                    int broadcast);
    bool tableMatches(size_t table, symbol16_t type, symbol16_t parent) const;
    // The tables of a type that apply to the entry `id` of a list of groups or processes: common
    // ones, those of every member (`all`), of the entry's parent and of the entry itself.
    size_t matchConfigTableByEntry(DAS_TABLE_T* list, size_t room, symbol16_t type, AD_LIST8_T members,
                                   size_t memberCount, symbol16_t all, symbol16_t id) const;

    DAS_SERIAL_T mSerialNumber = 0;
    DAS_DATA_VALID_T mValidFlags = 0;
    DAS_DATA_VALID_T mRefreshFlags = 0;
    DAS_DATA_CONFIG_T mConfig{};
    DAS_STEP_T mConfigReadStep = 0;
    DAS_ACTION_STEP_T mConfigReadPosition{};
    DAS_DATA_STATUS_T mStatus{};
    DAS_DATA_TIME_COUNTER_T mTime{};
    bool mAlternateUnits = false;
    bool mEnglishUnits = true;
    std::vector<DasDataList> mConfigList;
    std::vector<AD_SYS_TABLE_UNIT_T> mConfigUnit;
    std::vector<DasDataTable> mConfigTable;
    std::vector<AD_SYS_TABLE_CONSTANT_T> mConstantArray;
    std::vector<uint32_t> mLifeCounter;
    std::vector<uint32_t> mDeltaCounter;
    std::list<AD_SYS_EVENT_LOG_ENTRY_T> mEventLogEntry;
    std::vector<AD_SYS_EVENT_LOG_ENTRY_T> mFaultEventEntry;
    std::vector<uint32_t> mStatCounter;
    DasDataSet mDataSet;
    DasDataHost mHostAction;
    DAS_MAIN_SYSTEM_T mMainSystemDas{};
    DAS_DATA_NODE_INFO_T mNodeInfo{};
};

}  // namespace DasApi
