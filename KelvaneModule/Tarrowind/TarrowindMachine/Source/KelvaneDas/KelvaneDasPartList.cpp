#include "KelvaneDas/KelvaneDasPartList.h"

#include <algorithm>

#include "DataAccessSystem/DasTypes.h"

namespace KelvaneDasApi {

using KelvaneApi::KelvaneMachine;

namespace {

constexpr uint8_t kCommandTable = 3;
constexpr uint8_t kTableConstant = 1;
constexpr size_t kPayloadSize = 8;
constexpr size_t kMaxPairs = 136;
constexpr uint32_t kIdleCheck1us = 50000;
constexpr uint32_t kLostSerial1us = 1000000;

uint16_t le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

const KelvaneDasPartList::ConstantStruct KelvaneDasPartList::sConstantArray[PartList::eFields] = {
    {256, 0, 512}, {257, 0, 512}, {258, 0, 512}, {259, 0, 512}, {292, 0, 512}, {262, 0, 512},
};

size_t KelvaneDasPartList::nodesToAsk() const {
    return std::min<size_t>(mMain.GetNetworkNodeCount(mData.mNetworkLink), PartList::kEntries);
}

void KelvaneDasPartList::Update() {
    if (!mFlagArray.test(eFlagDataValid)) Reset(0);
    QueueCommandMessageRequests();
    ProcessResponseMessages();
}

void KelvaneDasPartList::defaultFields(size_t entry) {
    for (size_t f = 0; f < PartList::eFields; ++f)
        mFieldArray[entry][f].Field.ui16 = sConstantArray[f].DefaultValue;
}

void KelvaneDasPartList::QueueCommandMessageRequests() {
    uint32_t& timer = mCountArray[eCountCommandRequestTimer1us];
    uint16_t& node = mValueArray[eValueMessageNetworkNode];
    if (timer != 0) {
        const uint32_t elapsed = mMain.GetElapsedTime1us();
        timer = timer > elapsed ? timer - elapsed : 0;
        if (timer == 0) {
            if (mFlagArray.test(eFlagNetworkCommandQueued)) {
                if (mCountArray[eCountCommandMessageTimeouts] != 0xFFFFFFFF)
                    ++mCountArray[eCountCommandMessageTimeouts];
                ResetNetworkCommandRequest(false);
                if (mFlagArray.test(eFlagRefreshActive) && node < PartList::kEntries) defaultFields(node++);
                timer = kQueryGap1us;
            } else {
                timer = 0;
            }
        }
    }

    const uint8_t link = mData.mNetworkLink;
    const uint8_t own = mMain.GetNetworkNodeID(link);
    const uint8_t count = mMain.GetNetworkNodeCount(link);
    if (own == 0 || own >= count || !mData.mConfigurationIsValid) {
        if (mFlagArray.test(eFlagUpdating) || mFlagArray.test(eFlagConnected) ||
            mFlagArray.test(eFlagRefreshActive) || mFlagArray.test(eFlagNetworkCommandQueued)) {
            Reset(0);
        }
        return;
    }
    if (mFlagArray.test(eFlagNetworkCommandQueued)) return;

    if (!mFlagArray.test(eFlagUpdating) && !mFlagArray.test(eFlagRefreshActive)) {
        if (mFlagArray.test(eFlagRequestRefresh)) {
            timer = 0;
            node = 0;
            mFlagArray.reset(eFlagRequestRefresh);
            mFlagArray.set(eFlagUpdating);
            mFlagArray.set(eFlagRefreshActive);
        } else if (timer == 0 && !(mFlagArray.test(eFlagFieldDataValid) &&
                                   nodesToAsk() == std::min<size_t>(mFieldEntryCount, PartList::kEntries))) {
            mFlagArray.set(eFlagRequestRefresh);
        }
    }

    if (timer != 0 || !mFlagArray.test(eFlagRefreshActive) || node >= PartList::kEntries || count == 0)
        return;
    uint8_t* payload = mMain.GetSystemClientMiniPayload(kPayloadSize);
    if (payload == nullptr) return;
    // Type, reserved, a 16-bit and a 32-bit argument: the whole constant table.
    std::fill(payload, payload + kPayloadSize, uint8_t{0});
    payload[0] = kTableConstant;
    const uint32_t serial = mMain.QueueSystemClientMessage(
        link, static_cast<uint8_t>(std::min<uint16_t>(node, 255)), kCommandTable, kPayloadSize);
    if (serial == 0) return;
    mCountArray[eCountCommandRequestSerial] = serial;
    timer = kResponseTimeout1us;
    mFlagArray.set(eFlagNetworkCommandQueued);
}

void KelvaneDasPartList::ProcessResponseMessages() {
    uint32_t& timer = mCountArray[eCountCommandRequestTimer1us];
    uint16_t& node = mValueArray[eValueMessageNetworkNode];
    const uint32_t serial = mCountArray[eCountCommandRequestSerial];
    const bool queued = mFlagArray.test(eFlagNetworkCommandQueued);
    if (serial != 0 && queued) {
        if (!mMain.SystemClientMessageIsQueued(serial)) {
            timer = 1;
            parseResponse(serial);
        }
    } else if (serial != 0) {
        ResetNetworkCommandRequest(true);
        timer = kLostSerial1us;
    } else if (queued) {
        timer = 1;
    }

    // The network may count more nodes than the list holds: the refresh ends with the list full.
    const size_t nodes = nodesToAsk();
    if (mFlagArray.test(eFlagRefreshActive) && !mFlagArray.test(eFlagNetworkCommandQueued) && node >= nodes) {
        mFieldEntryCount = nodes;
        node = 0;
        ++mCountArray[eCountValidRefreshes];
        mFlagArray.set(eFlagConnected);
        mFlagArray.set(eFlagFieldDataValid, nodes != 0);
        mFlagArray.reset(eFlagUpdating);
        mFlagArray.reset(eFlagRefreshActive);
        timer = kIdleCheck1us;
        mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemPartList);
    }
}

void KelvaneDasPartList::parseResponse(uint32_t serial) {
    uint16_t& node = mValueArray[eValueMessageNetworkNode];
    uint32_t size = 0;
    const uint8_t* frame = mMain.GetSystemClientResponse(serial, &size);
    const uint8_t own = mMain.GetNetworkNodeID(mData.mNetworkLink);
    if (frame == nullptr || size <= 3 || node >= PartList::kEntries || !mFlagArray.test(eFlagRefreshActive))
        return;
    // Another node's answer, or one to another address or command, is left to time out.
    if (frame[1] != std::min<uint16_t>(node, 255) || frame[2] != own || frame[3] != kCommandTable) return;
    ++mCountArray[eCountReceivedMessages];
    const size_t pairs = std::min<size_t>((size - 4) / 4, kMaxPairs);
    for (size_t f = 0; f < PartList::eFields; ++f) {
        uint16_t value = sConstantArray[f].DefaultValue;
        for (size_t p = 0; p < pairs; ++p) {
            if (le16(frame + 4 + 4 * p) == sConstantArray[f].FieldToken) {
                value = le16(frame + 6 + 4 * p);
                break;
            }
        }
        mFieldArray[node][f].Field.ui16 = value;
    }
    ResetNetworkCommandRequest(false);
    ++node;
    mCountArray[eCountCommandRequestTimer1us] = kQueryGap1us;
}

void KelvaneDasPartList::ResetNetworkCommandRequest(bool all) {
    mMain.FlushSystemClient(mCountArray[eCountCommandRequestSerial]);
    if (all) {
        mValueArray[eValueMessageNetworkNode] = 0;
        mFieldEntryCount = 0;
        mFlagArray.reset(eFlagUpdating);
        mFlagArray.reset(eFlagFieldDataValid);
        mFlagArray.reset(eFlagRefreshActive);
    }
    mFlagArray.reset(eFlagNetworkCommandQueued);
    mCountArray[eCountCommandRequestSerial] = 0;
    mCountArray[eCountCommandRequestTimer1us] = kIdleCheck1us;
}

void KelvaneDasPartList::Reset(uint16_t /*argument*/) {
    if (mFlagArray.test(eFlagDataValid)) ResetNetworkCommandRequest(true);
    mFlagArray.reset();
    std::fill(std::begin(mCountArray), std::end(mCountArray), 0u);
    mValueArray[eValueMessageNetworkNode] = 0;
    mFieldEntryCount = 0;
    for (auto& entry : mFieldArray)
        for (auto& field : entry) field.Field.ui16 = 0;
    mFlagArray.set(eFlagDataValid);
}

void KelvaneDasPartList::SignalEvent(uint8_t event, uint16_t argument) {
    if (event == DAS_EVENT_ID_INIT || event == DAS_EVENT_ID_RESET) Reset(argument);
}

bool KelvaneDasPartList::RequestRefresh() {
    if (mFlagArray.test(eFlagRefreshActive)) return true;
    if (!mFlagArray.test(eFlagFieldDataValid)) return false;
    mFlagArray.set(eFlagRequestRefresh);
    return true;
}

bool KelvaneDasPartList::GetPartList(PartList& list) const {
    const size_t n = std::min<size_t>(mFieldEntryCount, PartList::kEntries);
    list.mFieldEntryCount = n;
    if (mFlagArray.test(eFlagFieldDataValid)) {
        for (size_t e = 0; e < n; ++e) {
            std::copy(std::begin(mFieldArray[e]), std::end(mFieldArray[e]), std::begin(list.mFieldArray[e]));
            PartList::InfoStruct& info = list.mInformationArray[e];
            info.PartNumber = static_cast<uint32_t>(mFieldArray[e][PartList::eFieldFirmwareHigh].Field.ui16)
                                  << 16 |
                              mFieldArray[e][PartList::eFieldFirmwareLow].Field.ui16;
            info.PartRevision = mFieldArray[e][PartList::eFieldFirmwareRevision].Field.ui16;
            info.DeviceClass = mFieldArray[e][PartList::eFieldDeviceClass].Field.ui16;
        }
    }
    return n != 0;
}

bool KelvaneDasPartList::GetField(size_t entry, size_t field, PartList::FieldStruct& out) const {
    if (!mFlagArray.test(eFlagFieldDataValid) || entry >= PartList::kEntries || field >= PartList::eFields)
        return false;
    out = mFieldArray[entry][field];
    return true;
}

bool KelvaneDasPartList::GetField(size_t entry, PartList::FieldEnum field, PartList::FieldStruct& out) const {
    return GetField(entry, static_cast<size_t>(field), out);
}

uint16_t KelvaneDasPartList::GetField(size_t entry, PartList::FieldEnum field) const {
    PartList::FieldStruct out{};
    if (GetField(entry, field, out)) return out.Field.ui16;
    return field < PartList::eFields ? sConstantArray[field].DefaultValue : 0;
}

bool KelvaneDasPartList::GetNodePartNumber(size_t entry, uint32_t& part_number, uint16_t& revision) const {
    PartList::FieldStruct low{}, high{}, rev{};
    if (!GetField(entry, PartList::eFieldFirmwareLow, low) ||
        !GetField(entry, PartList::eFieldFirmwareHigh, high) ||
        !GetField(entry, PartList::eFieldFirmwareRevision, rev)) {
        return false;
    }
    part_number = static_cast<uint32_t>(high.Field.ui16) << 16 | low.Field.ui16;
    revision = rev.Field.ui16;
    return true;
}

bool KelvaneDasPartList::SetField(size_t entry, size_t field, uint16_t value) {
    if (entry >= PartList::kEntries || field >= PartList::eFields) return false;
    mFieldArray[entry][field].Field.ui16 = value;
    return true;
}

const KelvaneDasPartList::ConstantStruct* KelvaneDasPartList::GetFieldConstant(size_t field) {
    return field < PartList::eFields ? &sConstantArray[field] : nullptr;
}

}  // namespace KelvaneDasApi
