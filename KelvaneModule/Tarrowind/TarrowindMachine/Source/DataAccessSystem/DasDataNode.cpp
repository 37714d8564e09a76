#include "DataAccessSystem/DasDataNode.h"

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
    memset(&index, 0, sizeof(index));
    for (auto flag : kFlags) index.*flag = kDasIndex16None;
    for (auto entry : kIndexes) index.*entry = kDasIndex8None;
}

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
    if (DasData::sInstance.GetSystemNode(link, address) != this) return 0;
    {
        DasMutexGuard lock(sMutex);
        if (!lock.Locked()) return 0;
        if (mNextSerial == 0) mNextSerial = 1;
        DAS_SERIAL_T serial = mNextSerial++;
        Clear(DAS_VALID_ALL);
        mSerialNumber = serial;
    }
    mHostAction.Clear(linkSystemId);
    mMainSystemDas.LinkSystemID = linkSystemId;
    ResetMainSystemDas(&mMainSystemDas, 1);
    UpdateMainSystemDasNode(&mMainSystemDas, 0);
    const DasDataLink* owner = DasData::sInstance.GetNetworkLink(link);
    if (owner == nullptr || owner->GetSerialNumber() == 0 || !owner->GetNodeInfo(address, mNodeInfo)) {
        memset(&mNodeInfo, 0, sizeof(mNodeInfo));
    }
    return mSerialNumber;
}

bool DasDataNode::CloseNode(DAS_SERIAL_T serial) {
    if (serial == 0 || serial != mSerialNumber) return false;
    Clear(DAS_VALID_ALL);
    mSerialNumber = 0;
    return true;
}

void DasDataNode::Clear(DAS_DATA_VALID_T flags) {
    auto names = [flags](DAS_DATA_VALID_T part) { return (flags & (DAS_VALID_CONFIG | part)) != 0; };
    if (flags & DAS_VALID_CONFIG) {
        memset(&mConfig, 0, sizeof(mConfig));
        resetIndex(mConfig.Index);
        mConfigUnit.clear();
        mConstantArray.clear();
    }
    if (names(DAS_VALID_STATUS)) resetStatus(mStatus);
    if (names(DAS_VALID_DATA)) {
        mAlternateUnits = false;
        mEnglishUnits = true;
    }
    if (names(DAS_VALID_TIME)) memset(&mTime, 0, sizeof(mTime));
    if (names(DAS_VALID_LIFE)) mLifeCounter.clear();
    if (names(DAS_VALID_DELTA)) mDeltaCounter.clear();
    if (names(DAS_VALID_STAT)) mStatCounter.clear();
    if (flags & DAS_VALID_FAULT_EVENTS) mFaultEventEntry.clear();
    if (flags == DAS_VALID_ALL) {
        mEventLogEntry.clear();
        if (mMainSystemDas.State > MAIN_SYSTEM_DAS_STATE_RESTART) ResetMainSystemDas(&mMainSystemDas, 1);
    }
    mValidFlags &= ~flags;
    mRefreshFlags &= ~flags;
}

void DasDataNode::SetNodeValidFlags(DAS_DATA_VALID_T flags) {
    mValidFlags |= flags;
    mRefreshFlags &= ~flags;
}

void DasDataNode::ClearNodeValidFlags(DAS_DATA_VALID_T flags) {
    if (flags & DAS_VALID_CONFIG) flags |= DAS_VALID_DATA;
    Clear(flags);
}

void DasDataNode::SetNodeRefreshFlags(DAS_DATA_VALID_T flags) {
    if (flags & DAS_VALID_INFORMATION) ClearNodeValidFlags(DAS_VALID_INFORMATION);
    mRefreshFlags |= flags;
}

void DasDataNode::Update() {}

void DasDataNode::LogText(uint32_t log, const char* text) {
    DasData::sInstance.LogText(kDasLinkSystemIdNone, log, text);
}

}  // namespace DasApi
