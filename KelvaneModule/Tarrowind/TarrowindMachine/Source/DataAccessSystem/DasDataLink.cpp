#include "DataAccessSystem/DasDataLink.h"

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"

namespace DasApi {

DasMutex DasDataLink::sMutex;
DAS_SERIAL_T DasDataLink::mNextSerial = 1;

namespace {

bool engineIsWaiting(const DAS_MAIN_SYSTEM_T* record) {
    return record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING && record->Timer1ms != 0;
}

}  // namespace

DasDataLink::DasDataLink() { mLastTimerTick1ms = GetDasUpCounter1ms(); }

DasDataLink::~DasDataLink() { Clear(); }

bool DasDataLink::isModelLink(AN_LINK_T networkLink) const {
    return DasData::sInstance.GetNetworkLink(networkLink) == this;
}

DAS_SERIAL_T DasDataLink::OpenLink(AN_LINK_T networkLink) {
    if (networkLink > 1 || mSerialNumber != 0 || !isModelLink(networkLink)) return 0;
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return 0;
    if (mNextSerial == 0) mNextSerial = 1;
    mSerialNumber = mNextSerial++;
    mNetworkLink = networkLink;
    return mSerialNumber;
}

bool DasDataLink::CloseLink(DAS_SERIAL_T serial) {
    if (serial == 0 || serial != mSerialNumber) return false;
    if (isModelLink(0) || !isModelLink(mNetworkLink)) return false;
    mNode.clear();
    Clear();
    return true;
}

void DasDataLink::Clear() {
    mLastTimerTick1ms = GetDasUpCounter1ms();
    mState = DAS_DATA_LINK_STATE_NONE;
    mEventLevel = 0;
    mTimer1ms = 0;
    mRetries = 0;
    mNetworkLink = 0;
    mSerialNumber = 0;
    mCommandTag = 0;
    mLastResetCount = 255;
    mLastSystemID = 255;
    mLastNodeCount = 0;
    mNodeInfo.clear();
}

AD_ADDRESS_T DasDataLink::OpenLinkNode(AD_ADDRESS_T address, DAS_SERIAL_T& serial) {
    serial = 0;
    if (mSerialNumber == 0) return kDasIndex8None;
    size_t index = address;
    if (address == kDasIndex8None) {
        index = 0;
        while (index < mNode.size() && mNode[index].NodeIsOpen()) ++index;
    }
    if (index < 254 && index >= mNode.size()) mNode.resize(index + 1);
    if (index >= GetNodeCount()) return kDasIndex8None;
    serial = mNode[index].OpenNode(MakeDasLinkSystemId(mNetworkLink, static_cast<AD_ADDRESS_T>(index)));
    return serial == 0 ? kDasIndex8None : static_cast<AD_ADDRESS_T>(index);
}

bool DasDataLink::CloseLinkNode(AD_ADDRESS_T address, DAS_SERIAL_T serial) {
    if (serial == 0 || address >= GetNodeCount()) return false;
    return mNode[address].CloseNode(serial);
}

bool DasDataLink::LinkNodeIsOpen(AD_ADDRESS_T address, DAS_SERIAL_T serial) const {
    return serial != 0 && address < GetNodeCount() && mNode[address].GetNodeSerialNumber() == serial;
}

bool DasDataLink::AnyLinkNodeIsReceiving() const {
    for (size_t i = 0; i < GetNodeCount(); ++i) {
        if (mNode[i].NodeIsOpen() && engineIsWaiting(mNode[i].GetMainSystemDas())) return true;
    }
    return false;
}

bool DasDataLink::AnyLinkActionIsQueued() const {
    for (size_t i = 0; i < GetNodeCount(); ++i) {
        const DasDataNode& node = mNode[i];
        if (!node.NodeIsOpen()) continue;
        const DasDataHost& host = node.GetHost();
        if (engineIsWaiting(node.GetMainSystemDas()) || host.AnyActionIsQueued() ||
            host.GetActionInProcess() != 0 || host.HostRequestsAreWaiting() || host.IsActive(0x1FFFF)) {
            return true;
        }
    }
    return false;
}

bool DasDataLink::AllNodesAreOfflineAndSaved() const {
    for (size_t i = 0; i < GetNodeCount(); ++i) {
        const DasDataNode& node = mNode[i];
        if (!node.NodeIsOpen()) continue;
        if ((node.GetMainSystemDas()->Flags & DAS_FLAG_ONLINE) || node.GetHost().AnyLoaderIsBusy()) {
            return false;
        }
    }
    return true;
}

bool DasDataLink::AllLinkNodesAreQueried() const {
    return mState == DAS_DATA_LINK_STATE_NONE && mLastNodeCount == mNodeInfo.size();
}

void DasDataLink::Update() {
    for (size_t i = 0; i < GetNodeCount(); ++i) mNode[i].Update();
}

bool DasDataLink::GetNodeInfo(AD_ADDRESS_T address, DAS_DATA_NODE_INFO_T& info) const {
    info = DAS_DATA_NODE_INFO_T{};
    if (address >= GetNodeInfoCount()) return false;
    info = mNodeInfo[address];
    return info.Class != 0;
}

void DasDataLink::SetNodeInfo(AD_ADDRESS_T address, const DAS_DATA_NODE_INFO_T& info) {
    if (address >= mNodeInfo.size()) mNodeInfo.resize(address + 1u, DAS_DATA_NODE_INFO_T{});
    mNodeInfo[address] = info;
}

uint8_t DasDataLink::GetCommandTag() {
    mCommandTag = mCommandTag >= 63 ? 1 : static_cast<uint8_t>(mCommandTag + 1);
    return mCommandTag;
}

void DasDataLink::Broadcast(uint8_t event, uint16_t value) {
    for (DasDataNode& node : mNode) node.GetHost().SignalEvent(event, value);
    SignalDasEvent(MakeDasLinkSystemId(mNetworkLink, kDasIndex8None), event, value);
}

}  // namespace DasApi
