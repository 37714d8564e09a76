/*
 * Keeps the process-wide table of network links and the text logs. Link and node calls look a link
 * number up in the shared deque and pass the work to that entry, while opening, trimming and the
 * adapter watch act only on the root instance. UpdateAutoConnect opens link 0 once and then ties
 * link 1 to the own node having an address; PeriodicTask updates each link before it looks at the
 * adapter. Log lines are composed first and then appended under sMutex, which GetLog also takes to
 * copy them.
 */
#include "DataAccessSystem/DasData.h"

#include <cstring>
#include <utility>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "Hardware/ENet.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientLoop.h"

namespace DasApi {

// In this order: the root's constructor may already use the lock and the link vector.
DasMutex DasData::sMutex;
// Growing or trimming a deque at its end leaves pointers to the remaining entries valid, so a
// pointer from GetNetworkLink survives until its own link is trimmed off.
std::deque<DasDataLink> DasData::sLinkVector;
DasData DasData::sInstance;

namespace {

constexpr uint8_t kCrLf[] = {'\r', '\n'};

bool containsCrLf(const CxString& text) { return text.find(kCrLf, 0, sizeof(kCrLf)) != CxString::npos; }

// Lines to the firmware, library, assembly and trace logs all land in the trace log.
uint32_t targetLog(uint32_t log) {
    switch (log) {
        case DAS_LOG_FIRMWARE:
        case DAS_LOG_LIBRARY:
        case DAS_LOG_ASSEMBLY:
            return DAS_LOG_TRACE;
        default:
            return log;
    }
}

}  // namespace

DasData::DasData() { mLastUsbOpenAttempt = GetDasUpCounter1ms(); }

DasData::~DasData() = default;

// ---- Links -------------------------------------------------------------------------------------

uint8_t DasData::GetNetworkLinkCount() const {
    // With the count capped at 255 the highest valid index is 254, which keeps 255 free to mean
    // "no link" in GetNetworkLinkIndex.
    return static_cast<uint8_t>(sLinkVector.size() < 255 ? sLinkVector.size() : 255);
}

DasDataLink* DasData::GetNetworkLink(AN_LINK_T link) {
    return link < GetNetworkLinkCount() ? &sLinkVector[link] : nullptr;
}

DasDataNode* DasData::GetSystemNode(AN_LINK_T link, AD_ADDRESS_T node) {
    DasDataLink* owner = GetNetworkLink(link);
    return owner != nullptr ? owner->GetNode(node) : nullptr;
}

bool DasData::ExternalLinkIsOpen(AN_LINK_T link, DAS_SERIAL_T serial) {
    // Link 0 is the own node's link and never counts as external. Serial 0 asks whether the link
    // is open at all; another serial must match the one the link was opened with.
    if (link == 0 || link >= GetNetworkLinkCount()) return false;
    DAS_SERIAL_T own = sLinkVector[link].GetSerialNumber();
    return serial == 0 ? own != 0 : own == serial;
}

AN_LINK_T DasData::OpenExternalLink(AN_LINK_T link, DAS_SERIAL_T& serial) {
    serial = 0;
    if (!isRoot()) return 0;
    // At most links 0 and 1 can be opened here. With one entry and link 0 asked for, the number
    // becomes 1, the deque grows to two and the open goes ahead; link 2 fails the range check
    // below and gives 0.
    size_t usable = sLinkVector.size() < 2 ? sLinkVector.size() : 2;
    if (link == 0) {
        if (sLinkVector.size() >= 2 && sLinkVector[1].GetSerialNumber() != 0) return 0;
        link = 1;
    }
    if (link == 1 && sLinkVector.size() < 2) {
        sLinkVector.resize(2);
        usable = 2;
    }
    if (link >= usable) return 0;
    serial = sLinkVector[link].OpenLink(link);
    // The exchange moves the kept nodes into the link and leaves the root's store empty. After a
    // failed open they stay in the root for the next attempt.
    if (serial != 0 && link == 1) sLinkVector[link].SetFormerNodes(std::exchange(mFormerNodes, {}));
    return serial != 0 ? link : 0;
}

void DasData::CloseExternalLink(AN_LINK_T link, DAS_SERIAL_T serial) {
    if (serial == 0 || link >= GetNetworkLinkCount()) return;
    if (!sLinkVector[link].CloseLink(serial)) return;
    // Taken out before the resize below, which may destroy the link object together with its
    // nodes.
    if (link == 1) mFormerNodes = sLinkVector[link].TakeFormerNodes();
    // Starting from 0 keeps link 0 whatever its state. If link 1 was the only external link,
    // highestOpen stays 0 and the deque shrinks to one entry.
    size_t highestOpen = 0;
    for (size_t i = 1; i < sLinkVector.size(); ++i) {
        if (sLinkVector[i].GetSerialNumber() != 0) highestOpen = i;
    }
    if (isRoot() && highestOpen + 1 < sLinkVector.size()) sLinkVector.resize(highestOpen + 1);
}

bool DasData::OpenSystemNode(AN_LS_ID_T linkSystemId, DAS_SERIAL_T& serial) {
    serial = 0;
    DasDataLink* link = GetNetworkLink(GetDasLinkOf(linkSystemId));
    if (link == nullptr) return false;
    return link->OpenLinkNode(GetDasNodeOf(linkSystemId), serial) != kDasIndex8None;
}

bool DasData::CloseSystemNode(AN_LS_ID_T linkSystemId, DAS_SERIAL_T serial) {
    DasDataLink* link = GetNetworkLink(GetDasLinkOf(linkSystemId));
    return link != nullptr && link->CloseLinkNode(GetDasNodeOf(linkSystemId), serial);
}

bool DasData::SystemNodeIsOpen(AN_LS_ID_T linkSystemId, DAS_SERIAL_T serial) {
    DasDataLink* link = GetNetworkLink(GetDasLinkOf(linkSystemId));
    return link != nullptr && link->LinkNodeIsOpen(GetDasNodeOf(linkSystemId), serial);
}

bool DasData::AnyNodeIsReceiving() const {
    for (const DasDataLink& link : sLinkVector) {
        if (link.AnyLinkNodeIsReceiving()) return true;
    }
    return false;
}

bool DasData::AnyNodeActionIsQueued() const {
    for (const DasDataLink& link : sLinkVector) {
        if (link.AnyLinkActionIsQueued()) return true;
    }
    return false;
}

uint8_t DasData::GetNetworkLinkIndex(DAS_SERIAL_T serial) const {
    // A closed link has serial 0, so a search for 0 is skipped and cannot match one.
    for (size_t i = 0; serial != 0 && i < GetNetworkLinkCount(); ++i) {
        if (sLinkVector[i].GetSerialNumber() == serial) return static_cast<uint8_t>(i);
    }
    return kDasIndex8None;
}

bool DasData::UpdateAutoConnect() {
    if (!isRoot()) return false;
    // Runs on the first call only: the flag is set before the open, so link 0 is not opened again
    // here even if that attempt fails.
    if (!mInitialized) {
        if (sLinkVector.empty()) sLinkVector.resize(1);
        mInitialized = true;
        sLinkVector[0].OpenLink(0);
    }
    const uint8_t ownAddress = MainNetworkData[0].SystemNodeID;
    // An open link 1 needs no work except when the own node has lost its address; then it is
    // closed, and a later call opens it again once an address is back.
    if (sLinkVector.size() > 1 && sLinkVector[1].GetSerialNumber() != 0) {
        if (ownAddress == AN_NODE_NONE) CloseExternalLink(1, sLinkVector[1].GetSerialNumber());
        return false;
    }
    if (ownAddress == AN_NODE_NONE) return false;
    DAS_SERIAL_T serial = 0;
    AN_LINK_T opened = OpenExternalLink(1, serial);
    if (opened == 1 && serial != 0) {
        // Without a route the link is of no use, so it is closed again and the next call starts
        // over from the open.
        if (SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0)) {
            ResetNetClientLoop(1);
        } else {
            CloseExternalLink(1, serial);
        }
    } else if (opened != 0) {
        CloseExternalLink(opened, serial);
    }
    return false;
}

void DasData::PeriodicTask() {
    for (DasDataLink& link : sLinkVector) link.Update();
    CheckENet();
}

// ---- The UDP adapter ---------------------------------------------------------------------------

void DasData::CheckENet() {
    if (!isRoot()) return;
    uint32_t resetCount = GetENetResetCount();
    uint32_t localIp = GetMainNetworkIpAddress();
    // Set when the known address is dropped. It ends this pass early, so the address is logged
    // again on a later call, and without the "new network adapter" line because mLastLocalIp is
    // then 0.
    bool forgotten = false;
    auto forgetAddress = [&]() {
        LogDasText(kDasLinkSystemIdNone, DAS_LOG_FRAME, "IP network reset.");
        mLastLocalIp = 0;
        forgotten = true;
    };
    if (ENetData.RxSinceReset) {
        mRxSinceReset = true;
        if (resetCount != mLastENetReset) {
            forgetAddress();
            mLastENetReset = resetCount;
            mRxSinceReset = false;
        }
    } else if (resetCount != mLastENetReset) {
        // A reset is reported only if something had been received since the previous one; repeated
        // resets on a silent adapter just update the stored count.
        if (mRxSinceReset) forgetAddress();
        mLastENetReset = resetCount;
        mRxSinceReset = false;
    }
    if (forgotten || localIp == 0 || localIp == mLastLocalIp) return;
    if (mLastLocalIp != 0)
        LogDasText(kDasLinkSystemIdNone, DAS_LOG_FRAME, "IP detected new network adapter.");
    mLastLocalIp = localIp;
    CxString line;
    if (ENetData.InterfaceName[0] != '\0') {
        // The precision bounds the read to the array, so a name that fills it without a
        // terminating zero is still printed correctly.
        APrint(line, "IP adapter: %.*s", static_cast<int>(sizeof(ENetData.InterfaceName)),
               ENetData.InterfaceName);
        LogDasText(kDasLinkSystemIdNone, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
    }
    line.clear();
    // The address is kept first octet in the lowest byte.
    APrint(line, "IP address: %u.%u.%u.%u", localIp & 0xFF, localIp >> 8 & 0xFF, localIp >> 16 & 0xFF,
           localIp >> 24);
    LogDasText(kDasLinkSystemIdNone, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
}

// ---- Text logs ---------------------------------------------------------------------------------

void DasData::LogText(AN_LS_ID_T linkSystemId, uint32_t log, const char* text) {
    if (text == nullptr) return;
    LogText(linkSystemId, log, CxString(reinterpret_cast<const uint8_t*>(text), strlen(text)));
}

void DasData::LogText(AN_LS_ID_T /*linkSystemId*/, uint32_t log, const CxString& text) {
    if (log >= DAS_LOGS) return;
    // Empty text is the request to empty a log. It acts on exactly the log named, without the
    // redirection of targetLog, so the trace log must be named itself.
    if (text.empty()) {
        // Under the lock, like every other change: a reader copies the log under it.
        DasMutexGuard lock(sMutex);
        if (lock.Locked() && !mLog[log].empty()) {
            mLog[log].clear();
            ++mLogCounter[log];
        }
        return;
    }
    CxString line;
    uint32_t target = targetLog(log);
    if (target != DAS_LOG_FRAME) {
        GetSystemTimeText(line, false, false);
        line.push_back(' ');
    }
    line += text;
    if (!containsCrLf(text)) line.append(kCrLf, sizeof(kCrLf));

    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return;
    // The size is tested before the append, so a log can pass the limit by one line; the next line
    // then starts an empty log.
    if (mLog[target].size() > kLogLimit) mLog[target].clear();
    mLog[target] += line;
    ++mLogCounter[target];
}

void DasData::GetLog(uint32_t log, CxString& text, bool clear) {
    text.clear();
    if (log >= DAS_LOGS) return;
    DasMutexGuard lock(sMutex);
    // When the lock is not obtained the caller gets empty text, and the log and its counter stay
    // as they were.
    if (!lock.Locked()) return;
    text = mLog[log];
    if (clear && !mLog[log].empty()) {
        mLog[log].clear();
        ++mLogCounter[log];
    }
}

}  // namespace DasApi

void ReleaseDasNetworkLink(uint8_t link) {
    SignalDasEvent(MakeDasLinkSystemId(link, kDasIndex8None), DAS_EVENT_ID_NETWORK_LINK_CLOSE, link);
}
