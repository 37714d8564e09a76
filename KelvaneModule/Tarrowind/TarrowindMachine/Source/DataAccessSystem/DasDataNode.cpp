/*
 * Keeps the host's record of one machine node, from opening to closing, and answers what of it is
 * present or due to be read again. OpenNode gives the record a serial and a blank state; setters
 * then store what was read and pass through SetNodeValidFlags, which marks the part valid and
 * withdraws its refresh request. Clear is the common way back: it puts absent-values in place of
 * the data and drops the bits. Getters for status, clock and counters look at the valid bit first,
 * so stale contents are not handed out. Status parsing depends on the loaded configuration, since
 * its table layout says what each raw word means.
 */
#include "DataAccessSystem/DasDataNode.h"

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasData.h"
#include "MainSystem/MainMode.h"

namespace DasApi {

DAS_SERIAL_T DasDataNode::mNextSerial = 0;
DasMutex DasDataNode::sMutex;

namespace {

// Absent parts of a configuration: bit numbers 65535, list and table indexes 255, counts 0.
void resetIndex(DAS_DATA_INDEX_T& index) {
    // Pointers to the members, so that one loop can set them. A bit number added to
    // DAS_DATA_INDEX_T has to be added here too: left out, it keeps the 0 of the memset and reads
    // as bit 0 instead of absent.
    static constexpr uint16_t DAS_DATA_INDEX_T::*kFlags[] = {
        &DAS_DATA_INDEX_T::Status1FlagStandby,      &DAS_DATA_INDEX_T::Status1FlagActive,
        &DAS_DATA_INDEX_T::Status1FlagProcess,      &DAS_DATA_INDEX_T::Status1FlagArc,
        &DAS_DATA_INDEX_T::Status1FlagWeld,         &DAS_DATA_INDEX_T::Status1FlagSynergic,
        &DAS_DATA_INDEX_T::Status1FlagDual,         &DAS_DATA_INDEX_T::Status1FlagSecondary,
        &DAS_DATA_INDEX_T::Status1FlagWire,         &DAS_DATA_INDEX_T::Status1FlagMemoryPair,
        &DAS_DATA_INDEX_T::Status1FlagLocked,       &DAS_DATA_INDEX_T::Status2FlagPageSingle,
        &DAS_DATA_INDEX_T::Status2FlagPageTable,    &DAS_DATA_INDEX_T::Status2FlagInUse,
        &DAS_DATA_INDEX_T::Status2FlagRemoteMemory, &DAS_DATA_INDEX_T::Status2FlagRealTime,
        &DAS_DATA_INDEX_T::Status2FlagCooling,      &DAS_DATA_INDEX_T::Status2FlagLimits,
        &DAS_DATA_INDEX_T::Status2FlagUncalibrated, &DAS_DATA_INDEX_T::Status2FlagModified,
        &DAS_DATA_INDEX_T::Status2FlagUnsaved,
    };
    // The same rule for list and table indexes: a member missing here would stay 0 and point at
    // the first list or table.
    static constexpr uint8_t DAS_DATA_INDEX_T::*kIndexes[] = {
        &DAS_DATA_INDEX_T::NameList,           &DAS_DATA_INDEX_T::UnitList,
        &DAS_DATA_INDEX_T::TypeList,           &DAS_DATA_INDEX_T::TableList,
        &DAS_DATA_INDEX_T::InformationList,    &DAS_DATA_INDEX_T::LifeList,
        &DAS_DATA_INDEX_T::StatList,           &DAS_DATA_INDEX_T::EventList,
        &DAS_DATA_INDEX_T::Status1FlagList,    &DAS_DATA_INDEX_T::Status2FlagList,
        &DAS_DATA_INDEX_T::Fault1FlagList,     &DAS_DATA_INDEX_T::Fault2FlagList,
        &DAS_DATA_INDEX_T::GroupList,          &DAS_DATA_INDEX_T::SubTypeList,
        &DAS_DATA_INDEX_T::ProcessList,        &DAS_DATA_INDEX_T::ModelList,
        &DAS_DATA_INDEX_T::SettingEntryList,   &DAS_DATA_INDEX_T::PullConfigList,
        &DAS_DATA_INDEX_T::PushConfigList,     &DAS_DATA_INDEX_T::StatusTable,
        &DAS_DATA_INDEX_T::OperationTable,     &DAS_DATA_INDEX_T::ModelTable,
        &DAS_DATA_INDEX_T::KelvaneVirnTable,   &DAS_DATA_INDEX_T::PresetTable,
        &DAS_DATA_INDEX_T::ConfigurationTable, &DAS_DATA_INDEX_T::CalibrationTable,
        &DAS_DATA_INDEX_T::TraceTable,         &DAS_DATA_INDEX_T::MemorySlotTable,
        &DAS_DATA_INDEX_T::ProgramSlotTable,   &DAS_DATA_INDEX_T::ProgramPageTable,
    };
    // The memset comes first because it gives the counts their 0; the loops then overwrite the
    // members for which 0 is a real position.
    memset(&index, 0, sizeof(index));
    for (auto flag : kFlags) index.*flag = kDasIndex16None;
    for (auto entry : kIndexes) index.*entry = kDasIndex8None;
}

// The state before a status has been read. Zero could be a genuine reading of the three counts and
// of the model entry, so these start at 65535. ParseNodeStatus starts from different defaults,
// with zeros in these members.
void resetStatus(DAS_DATA_STATUS_T& status) {
    memset(&status, 0, sizeof(status));
    status.ActiveFaultID = ADS_FAULT_NONE;
    status.ResetCount = 65535;
    status.EventCount = 65535;
    status.FaultCount = 65535;
    status.ModeID = ADS_MODE_NONE;
    status.ModelEntryIndex = 65535;
    status.PresetGroupID = ADS_GROUP_NONE;
    status.PresetProcessID = ADS_PROCESS_NONE;
    status.PresetSequenceID = ADS_SEQUENCE_NONE;
    status.ProgramGroupID = ADS_GROUP_NONE;
}

}  // namespace

// The member initialisers leave zeros, which in the index record would mean first bit or first
// table, so Clear must run to set the absent values. The engine record is initialised before it
// because Clear reads its State. The reset request survives, as Clear does not touch the host.
DasDataNode::DasDataNode() {
    mHostAction.SetStatus(DAS_HOST_STATUS_RESET_REQUEST);
    InitializeMainSystemDasData(&mMainSystemDas);
    Clear(DAS_VALID_ALL);
}

DasDataNode::~DasDataNode() { mHostAction.Clear(kDasLinkSystemIdNone); }

DAS_SERIAL_T DasDataNode::OpenNode(AN_LS_ID_T linkSystemId) {
    if (linkSystemId == kDasLinkSystemIdNone || NodeIsOpen()) return 0;
    AN_LINK_T link = GetDasLinkOf(linkSystemId);
    AD_ADDRESS_T address = GetDasNodeOf(linkSystemId);
    // The node must be the object the model itself holds at this address. A copy, such as one kept
    // as a former node, is refused here and cannot obtain a serial.
    if (DasData::sInstance.GetSystemNode(link, address) != this) return 0;
    {
        DasMutexGuard lock(sMutex);
        // Without the lock the node is left exactly as it was. The scope ends before the host and
        // engine are set up, so the lock covers just the serial and the clearing.
        if (!lock.Locked()) return 0;
        // Serial 0 stands for a closed node, so the counter steps over it at the first opening and
        // again after a wrap.
        if (mNextSerial == 0) mNextSerial = 1;
        DAS_SERIAL_T serial = mNextSerial++;
        Clear(DAS_VALID_ALL);
        mSerialNumber = serial;
    }
    // Clear has just reset the data set with the ID it held before, so the host, data set and
    // engine record are now given the new one. The engine's ID is stored before its reset and
    // update run.
    mHostAction.Clear(linkSystemId);
    mDataSet.Reset(linkSystemId);
    mMainSystemDas.LinkSystemID = linkSystemId;
    ResetMainSystemDas(&mMainSystemDas, 1);
    UpdateMainSystemDasNode(&mMainSystemDas, 0);
    const DasDataLink* owner = DasData::sInstance.GetNetworkLink(link);
    // GetNodeInfo may copy an entry that names no class and still return false, and it is not
    // called at all when the link is closed. The memset covers both, leaving all zeros, which
    // TakeConfiguration recognises as unknown.
    if (owner == nullptr || owner->GetSerialNumber() == 0 || !owner->GetNodeInfo(address, mNodeInfo)) {
        memset(&mNodeInfo, 0, sizeof(mNodeInfo));
    }
    return mSerialNumber;
}

bool DasDataNode::CloseNode(DAS_SERIAL_T serial) {
    // The test for 0 is needed because a closed node's own serial is 0 and would otherwise match.
    // The node information and host are left as they are.
    if (serial == 0 || serial != mSerialNumber) return false;
    Clear(DAS_VALID_ALL);
    mSerialNumber = 0;
    return true;
}

void DasDataNode::Clear(DAS_DATA_VALID_T flags) {
    // A part is emptied by its own bit or by the configuration bit, because values and counters
    // have no meaning without the configuration they were read under. Fault events and display
    // texts are tested by their own bits below and outlive a clearing of the configuration alone.
    auto names = [flags](DAS_DATA_VALID_T part) { return (flags & (DAS_VALID_CONFIG | part)) != 0; };
    if (flags & DAS_VALID_CONFIG) {
        memset(&mConfig, 0, sizeof(mConfig));
        resetIndex(mConfig.Index);
        mConfigList.clear();
        mConfigUnit.clear();
        mConfigTable.clear();
        mConstantArray.clear();
        // Step 0 alone marks that there is nothing to resume, so the stored position may stay.
        mConfigReadStep = 0;
    }
    if (names(DAS_VALID_STATUS)) resetStatus(mStatus);
    if (names(DAS_VALID_DATA)) {
        mAlternateUnits = false;
        mEnglishUnits = true;
        // The data set is handed its own ID back, so clearing values does not detach it from the
        // node.
        mDataSet.Reset(mDataSet.GetLinkSystemID());
    }
    if (names(DAS_VALID_TIME)) memset(&mTime, 0, sizeof(mTime));
    if (names(DAS_VALID_LIFE)) mLifeCounter.clear();
    if (names(DAS_VALID_DELTA)) mDeltaCounter.clear();
    if (names(DAS_VALID_STAT)) mStatCounter.clear();
    if (names(DAS_VALID_INFORMATION)) mDataSet.ResetInformation();
    if (flags & DAS_VALID_FAULT_EVENTS) mFaultEventEntry.clear();
    if (flags & DAS_VALID_DISPLAY) mDataSet.ResetDisplayText();
    // An exact comparison: one missing bit skips this block. The event log has no part of its own
    // here, so it goes with a full clear, and the engine is restarted if it had got beyond its
    // restart state.
    if (flags == DAS_VALID_ALL) {
        mEventLogEntry.clear();
        if (mMainSystemDas.State > MAIN_SYSTEM_DAS_STATE_RESTART) ResetMainSystemDas(&mMainSystemDas, 1);
    }
    mValidFlags &= ~flags;
    mRefreshFlags &= ~flags;
}

// Masking out two bits makes the comparison with DAS_VALID_ALL in Clear fail, so the event log and
// engine restart are repeated here. The valid and refresh bits of configuration and data stay, as
// does the read position.
void DasDataNode::ClearKeepingConfiguration() {
    Clear(DAS_VALID_ALL & ~(DAS_VALID_CONFIG | DAS_VALID_DATA));
    mEventLogEntry.clear();
    if (mMainSystemDas.State > MAIN_SYSTEM_DAS_STATE_RESTART) ResetMainSystemDas(&mMainSystemDas, 1);
}

void DasDataNode::TakeConfiguration(const DasDataNode& former) {
    // A former node whose configuration was not completely read lacks the valid bit and gives
    // nothing. This node must already be open, since OpenNode clears everything taken over here.
    if (!NodeIsOpen() || (former.mValidFlags & DAS_VALID_CONFIG) == 0) return;
    mConfig = former.mConfig;
    mConfigList = former.mConfigList;
    mConfigUnit = former.mConfigUnit;
    mConfigTable = former.mConfigTable;
    mConstantArray = former.mConstantArray;
    mAlternateUnits = former.mAlternateUnits;
    mEnglishUnits = former.mEnglishUnits;
    mDataSet = former.mDataSet;
    const DAS_DATA_NODE_INFO_T unknown{};
    // Information that discovery supplied at opening is newer and wins; the former node's fills in
    // for an all-zero record.
    if (memcmp(&mNodeInfo, &unknown, sizeof(unknown)) == 0) mNodeInfo = former.mNodeInfo;
    // Status, clock and counters are not marked valid, so they have to be read afresh. The data
    // bit is set if the former node had it.
    mValidFlags |= former.mValidFlags & (DAS_VALID_CONFIG | DAS_VALID_DATA);
}

void DasDataNode::SetConfigReadPosition(DAS_STEP_T step, const DAS_ACTION_STEP_T& position) {
    mConfigReadStep = step;
    mConfigReadPosition = position;
}

DAS_STEP_T DasDataNode::GetConfigReadPosition(DAS_ACTION_STEP_T& position) const {
    position = mConfigReadPosition;
    return mConfigReadStep;
}

void DasDataNode::SetNodeValidFlags(DAS_DATA_VALID_T flags) {
    mValidFlags |= flags;
    mRefreshFlags &= ~flags;
    // DefaultAllFields drops the data bit while clearing the old values. Given configuration and
    // data together, the node therefore ends with data valid only if the defaulting succeeded.
    if ((flags & DAS_VALID_CONFIG) != 0 && DefaultAllFields()) {
        mValidFlags |= DAS_VALID_DATA;
        mRefreshFlags &= ~DAS_VALID_DATA;
    }
}

// Also puts the unit choice back to its start, alternate units off and English units on. The data
// bit is left off for SetNodeValidFlags to set.
bool DasDataNode::DefaultAllFields() {
    Clear(DAS_VALID_DATA);
    return mDataSet.Default(DAS_VALUE_FLAG_DEFAULTED);
}

void DasDataNode::ClearNodeValidFlags(DAS_DATA_VALID_T flags) {
    // Clear empties the values along with the configuration but drops just the bits it is given,
    // so the data bit is added to keep the flags in step with the contents.
    if (flags & DAS_VALID_CONFIG) flags |= DAS_VALID_DATA;
    Clear(flags);
}

void DasDataNode::SetNodeRefreshFlags(DAS_DATA_VALID_T flags) {
    // Old information is dropped first, otherwise InformationIsLoaded would go on answering true
    // during the new read. The order matters: clearing also removes the refresh bit, which the
    // next line sets.
    if (flags & DAS_VALID_INFORMATION) ClearNodeValidFlags(DAS_VALID_INFORMATION);
    mRefreshFlags |= flags;
}

void DasDataNode::Update() { mHostAction.Update(); }

// ---- Status ------------------------------------------------------------------------------------

void DasDataNode::ParseNodeStatus(DAS_DATA_STATUS_T& status, const value16_t* values, size_t count) const {
    memset(&status, 0, sizeof(status));
    status.ModeID = ADS_MODE_NONE;
    status.PresetGroupID = ADS_GROUP_NONE;
    status.PresetProcessID = ADS_PROCESS_NONE;
    status.PresetSequenceID = ADS_SEQUENCE_NONE;
    status.ProgramGroupID = ADS_GROUP_NONE;
    const DAS_DATA_INDEX_T& index = mConfig.Index;
    if (values == nullptr || count == 0 || !configIsLoaded() ||
        index.StatusTable >= mConfig.Constant.TableCount || index.StatusTable >= mConfigTable.size()) {
        return;
    }
    const auto& fields = mConfigTable[index.StatusTable].mField;
    // Words and fields pair up by position: if field 3 carries ADT_ACTIVE_MODE_ID, values[3]
    // becomes the mode. The shorter of the two ends the loop, and members without a word keep
    // their defaults.
    for (size_t i = 0; i < count && i < fields.size(); ++i) {
        uint16_t value = values[i];
        switch (fields[i].mSet.Token) {
            case ADT_ACTIVE_STATUS_1:
                status.Status1Flags = value;
                break;
            case ADT_ACTIVE_STATUS_2:
                status.Status2Flags = value;
                break;
            case ADT_ACTIVE_FAULT_1:
                status.Fault1Flags = value;
                break;
            case ADT_ACTIVE_FAULT_2:
                status.Fault2Flags = value;
                break;
            case ADT_ACTIVE_FAULT_ID:
                status.ActiveFaultID = value;
                break;
            case ADT_ACTIVE_FAULT_CODE:
                status.ActiveFaultCode = value;
                break;
            case ADT_ACTIVE_RESET_COUNT:
                status.ResetCount = value;
                break;
            case ADT_ACTIVE_EVENT_COUNT:
                status.EventCount = value;
                break;
            case ADT_ACTIVE_FAULT_COUNT:
                status.FaultCount = value;
                break;
            case ADT_ACTIVE_MODE_ID:
                status.ModeID = value;
                break;
            case ADT_PRODUCT_MODEL:
                status.ModelEntryIndex = value;
                break;
            case ADT_PRESET_GROUP_ID:
                status.PresetGroupID = value;
                break;
            case ADT_PRESET_PROCESS_ID:
                status.PresetProcessID = value;
                break;
            case ADT_PRESET_SEQUENCE_ID:
                status.PresetSequenceID = value;
                break;
            case ADT_PGM_GROUP_ID:
                status.ProgramGroupID = value;
                break;
            case ADT_MEMORY_VIRTUAL_SLOT:
                status.MemoryVirtualSlot = value;
                break;
            case ADT_ACTIVE_MEMORY_SLOT:
                status.ActiveMemorySlot = value;
                break;
            case ADT_MEMORY_PROGRAM_SLOT:
                status.MemoryProgramSlot = value;
                break;
            case ADT_ACTIVE_PROGRAM_SLOT:
                status.ActiveProgramSlot = value;
                break;
            case ADT_ACTIVE_PROGRAM_PAGE:
                status.ActiveProgramPage = value;
                break;
            case ADT_VALID_MEMORY_SLOTS:
                status.ValidMemorySlots = value;
                break;
            case ADT_VALID_PROGRAM_SLOTS:
                status.ValidProgramSlots = value;
                break;
            case ADT_STAND_PROGRAM_SLOTS:
                status.StandardProgramSlots = value;
                break;
            default:
                break;
        }
    }
    auto bitIsSet = [&status](uint16_t bit) {
        // An absent flag has bit number 65535 and reads as not set; the limit also keeps the shift
        // within 32 bits. With bit 3 and flags 8, 8 >> 3 is 1, so the flag is set.
        return bit < 32 && ((uint32_t{status.Status2Flags} >> bit) & 1) != 0;
    };
    // The single-page flag takes precedence when both are set; simple mode is the answer when
    // neither is set or the configuration has neither.
    if (bitIsSet(index.Status2FlagPageSingle)) {
        status.ProgramPageMode = DAS_PAGE_MODE_SINGLE;
    } else if (bitIsSet(index.Status2FlagPageTable)) {
        status.ProgramPageMode = DAS_PAGE_MODE_TABLE;
    } else {
        status.ProgramPageMode = DAS_PAGE_MODE_SIMPLE;
    }
}

bool DasDataNode::SetNodeStatus(const DAS_DATA_STATUS_T& status) {
    mStatus = status;
    SetNodeValidFlags(DAS_VALID_STATUS);
    return true;
}

const DAS_DATA_STATUS_T* DasDataNode::GetNodeStatus() const {
    return (mValidFlags & DAS_VALID_STATUS) != 0 ? &mStatus : nullptr;
}

bool DasDataNode::StatusIsUpdating() const {
    const uint16_t online = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    // Both flags are needed. A node that is not online and present has no update under way,
    // whatever its bits say.
    if ((mMainSystemDas.Flags & online) != online) return false;
    if (!configIsLoaded()) return true;
    // The two forms of RequestStatusUpdate are both looked for: requests on the table's values
    // here, the refresh bit below. A host told to force a status read counts as well.
    if (tableIsUsable(mConfig.Index.StatusTable) &&
        mDataSet.TableRefreshIsRequested(mConfig.Index.StatusTable)) {
        return true;
    }
    if ((mValidFlags & DAS_VALID_STATUS) == 0 || (mRefreshFlags & DAS_VALID_STATUS) != 0) return true;
    return mHostAction.StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS);
}

void DasDataNode::RequestStatusUpdate() {
    const AD_TABLE8_T table = mConfig.Index.StatusTable;
    if (!configIsLoaded() || !tableIsUsable(table)) {
        SetNodeRefreshFlags(DAS_VALID_STATUS);
        return;
    }
    const AD_SYS_TABLE_LAYOUT_T& layout = mConfigTable[table].mLayout;
    // Marks every cell, so 2 entries of 5 fields give 10 requests. The status stays valid
    // meanwhile, and GetNodeStatus returns the previous one until the next is stored.
    for (size_t entry = 0; entry < layout.EntryCount; ++entry) {
        for (size_t field = 0; field < layout.FieldCount; ++field) {
            mDataSet.SetValueFlags(DAS_VALUE_FLAG_REFRESH_REQUEST, 0, table, entry, field);
        }
    }
}

bool DasDataNode::SetTimeCounter(const DAS_DATA_TIME_COUNTER_T& time) {
    mTime = time;
    SetNodeValidFlags(DAS_VALID_TIME);
    return true;
}

const DAS_DATA_TIME_COUNTER_T* DasDataNode::GetTimeCounter() const {
    return (mValidFlags & DAS_VALID_TIME) != 0 ? &mTime : nullptr;
}

// ---- Counters and logs ---------------------------------------------------------------------------

bool DasDataNode::setCounter(std::vector<uint32_t>& counters, index16_t index, uint32_t value,
                             DAS_DATA_VALID_T bit, int broadcast) {
    // Tested before the append, as 65535 is a command and not a position: the node has no such
    // counters, and an empty set counts as read.
    if (index == kDasIndex16None) {
        counters.clear();
        SetNodeValidFlags(bit);
        return true;
    }
    // Counters have to arrive in index order from 0. With 3 stored, index 3 appends, 0 to 2
    // overwrite and 4 is refused.
    if (index == counters.size()) counters.push_back(0);
    if (index >= counters.size()) return false;
    counters[index] = value;
    // True after every append, so the set is valid from its first counter on; overwriting an
    // earlier one does not set the bit.
    if (index + 1u == counters.size()) SetNodeValidFlags(bit);
    // The last counter of a full read tells the facade the set is complete.
    if (broadcast >= 0 && index + 1u >= std::max<size_t>(mConfig.Index.LifeCount, counters.size())) {
        mHostAction.Broadcast(DAS_EVENT_ID_LIFE_COUNTER, static_cast<uint16_t>(broadcast));
    }
    return true;
}

bool DasDataNode::SetLifeCounter(index16_t index, AD_SYS_LIFE_T value) {
    return setCounter(mLifeCounter, index, value, DAS_VALID_LIFE, 0);
}

bool DasDataNode::SetDeltaCounter(index16_t index, AD_SYS_LIFE_T value) {
    return setCounter(mDeltaCounter, index, value, DAS_VALID_DELTA, 1);
}

bool DasDataNode::SetStatCounter(index16_t index, AD_SYS_STAT_T value) {
    return setCounter(mStatCounter, index, value, DAS_VALID_STAT, -1);
}

AD_SYS_LIFE_T DasDataNode::GetLifeCounter(size_t index) const {
    // A missing counter and one that stands at zero both give 0; GetLifeCount tells them apart.
    return index < mLifeCounter.size() && (mValidFlags & DAS_VALID_LIFE) != 0 ? mLifeCounter[index] : 0;
}

AD_SYS_LIFE_T DasDataNode::GetDeltaCounter(size_t index) const {
    return index < mDeltaCounter.size() && (mValidFlags & DAS_VALID_DELTA) != 0 ? mDeltaCounter[index] : 0;
}

AD_SYS_STAT_T DasDataNode::GetStatCounter(size_t index) const {
    return index < mStatCounter.size() && (mValidFlags & DAS_VALID_STAT) != 0 ? mStatCounter[index] : 0;
}

bool DasDataNode::PushEventLogEntry(const AD_SYS_EVENT_LOG_ENTRY_T& entry) {
    mEventLogEntry.push_back(entry);
    return true;
}

bool DasDataNode::PopEventLogEntry(AD_SYS_EVENT_LOG_ENTRY_T& entry) {
    // On an empty log the caller's entry is left untouched. Entries come out oldest first and are
    // removed as they are read.
    if (mEventLogEntry.empty()) return false;
    entry = mEventLogEntry.front();
    mEventLogEntry.pop_front();
    return true;
}

// Stores the entry without setting the fault-event valid bit, which is left to the caller.
bool DasDataNode::PushFaultEventEntry(const AD_SYS_EVENT_LOG_ENTRY_T& entry) {
    mFaultEventEntry.push_back(entry);
    return true;
}

bool DasDataNode::ClearAllFaultEvents() {
    mFaultEventEntry.clear();
    return true;
}

bool DasDataNode::InformationIsLoaded() const {
    if ((mValidFlags & DAS_VALID_INFORMATION) != 0) return true;
    // Enough entries count as loaded even before the bit is set: with InfoCount 6, the sixth
    // completes it. A count of 0 is excluded, because 0 >= 0 would report information as loaded
    // before a configuration gave the real count.
    return mConfig.Constant.InfoCount != 0 && mDataSet.GetInformationCount() >= mConfig.Constant.InfoCount;
}

void DasDataNode::GetActionStepInfo(CxString& text) const {
    const DAS_ACTION_STEP_T& step = mMainSystemDas.Step;
    text.clear();
    // S and SS are the engine's step and substep, followed by index, entry, field, access ID,
    // value and count of the position within the step. The conversions give %u the unsigned
    // argument it expects, whatever the width of the member.
    DasData::APrint(text, "S=%u SS=%u I=%u E=%u F=%u A=%u V=%u C=%u", unsigned{mMainSystemDas.ActionStep},
                    unsigned{mMainSystemDas.ActionSubstep}, unsigned{step.Index8}, unsigned{step.Entry16},
                    unsigned{step.Field8}, unsigned{step.AccessID}, static_cast<unsigned>(step.Value32),
                    static_cast<unsigned>(step.Count32));
}

void DasDataNode::LogText(uint32_t log, const char* text) {
    DasData::sInstance.LogText(kDasLinkSystemIdNone, log, text);
}

}  // namespace DasApi
