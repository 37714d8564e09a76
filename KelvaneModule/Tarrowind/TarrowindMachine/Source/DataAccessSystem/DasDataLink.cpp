/*
 * Runs one network link: it hands out serial numbers for the link and its nodes, and finds out
 * what sits at each node address. A link must be opened before its nodes can be, and closing it
 * keeps the old nodes so that the next opening can take over their configuration. Discovery is a
 * state machine: ticks reach TickEvent through SignalEvent and send queries, and
 * ProcessQueryResponse stores the answers and moves the state on. Both sides share mState,
 * mTimer1ms, mRetries, mQueryNode and mCommandTag.
 */
#include "DataAccessSystem/DasDataLink.h"

#include <cstring>
#include <utility>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasText.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientLoop.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainSystem/MainSystem.h"

namespace DasApi {

// One mutex for all links; it guards the serial counter and each link's mEventLevel.
DasMutex DasDataLink::sMutex;
DAS_SERIAL_T DasDataLink::mNextSerial = 1;

namespace {

// A receiving engine whose timer has run out no longer counts as waiting.
bool engineIsWaiting(const DAS_MAIN_SYSTEM_T* record) {
    return record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING && record->Timer1ms != 0;
}

}  // namespace

DasDataLink::DasDataLink() { mLastTimerTick1ms = GetDasUpCounter1ms(); }

DasDataLink::~DasDataLink() { Clear(); }

// True only while the DasData instance holds this very object under the given link number.
bool DasDataLink::isModelLink(AN_LINK_T networkLink) const {
    return DasData::sInstance.GetNetworkLink(networkLink) == this;
}

DAS_SERIAL_T DasDataLink::OpenLink(AN_LINK_T networkLink) {
    // An open link has a nonzero serial and is refused until it is closed.
    if (networkLink > 1 || mSerialNumber != 0 || !isModelLink(networkLink)) return 0;
    DasMutexGuard lock(sMutex);
    if (!lock.Locked()) return 0;
    // Serial 0 means closed or failed, so the counter skips it after wrapping.
    if (mNextSerial == 0) mNextSerial = 1;
    mSerialNumber = mNextSerial++;
    mNetworkLink = networkLink;
    return mSerialNumber;
}

bool DasDataLink::CloseLink(DAS_SERIAL_T serial) {
    if (serial == 0 || serial != mSerialNumber) return false;
    // The object that serves as link 0 cannot be closed here.
    if (isModelLink(0) || !isModelLink(mNetworkLink)) return false;
    // The route is read first: releasing the link resets its record, route included.
    uint8_t route = AN_ROUTE_NONE;
    if (mNetworkLink < MAIN_NETWORK_LINK_COUNT) route = MainNetworkData[mNetworkLink].Route;
    ReleaseMainNetworkLink(mNetworkLink);
    // The client the link's route used starts over.
    if (route == AN_ROUTE_CLIENT_UNET) ResetNetClientUNet(mNetworkLink);
    if (route == AN_ROUTE_CLIENT_LOOP) ResetNetClientLoop(mNetworkLink);
    ResetMainNetworkLink(mNetworkLink, true);
    // The nodes move aside for OpenLinkNode, replacing any kept from an earlier close. Clear must
    // come last, since the calls above still need mNetworkLink.
    mFormerNode = std::exchange(mNode, {});
    Clear();
    return true;
}

// Leaves mNode and mFormerNode alone; only the link's own state and the query results go.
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
    // A count of 0 differs from that of any usable network, so the first tick on one registers as
    // a change and starts discovery.
    mLastNodeCount = 0;
    mNodeInfo.clear();
}

// Opens the given slot, or the first free one for kDasIndex8None. On failure serial is 0 and the
// result is kDasIndex8None.
AD_ADDRESS_T DasDataLink::OpenLinkNode(AD_ADDRESS_T address, DAS_SERIAL_T& serial) {
    serial = 0;
    if (mSerialNumber == 0) return kDasIndex8None;
    size_t index = address;
    if (address == kDasIndex8None) {
        index = 0;
        while (index < mNode.size() && mNode[index].NodeIsOpen()) ++index;
    }
    // The table grows to reach the index, up to 254 nodes (0 to 253).
    if (index < 254 && index >= mNode.size()) mNode.resize(index + 1);
    if (index >= GetNodeCount()) return kDasIndex8None;
    serial = mNode[index].OpenNode(MakeDasLinkSystemId(mNetworkLink, static_cast<AD_ADDRESS_T>(index)));
    // A node reopened at its old index takes the configuration it had before the link closed.
    // Clearing the former node's flag marks that configuration as handed over.
    if (serial != 0 && index < mFormerNode.size()) {
        mNode[index].TakeConfiguration(mFormerNode[index]);
        mFormerNode[index].ClearNodeValidFlags(DAS_VALID_CONFIG);
    }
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

// Counts a link as busy for an engine awaiting an answer, a queued or running action, waiting host
// requests, or activity in any of the low 17 bits of the mask.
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

// Closed nodes are skipped, so a link without open nodes yields true.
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

// Relies on QUERY_FINISH sizing mNodeInfo to the node count. It also holds right after Clear, when
// both counts are 0.
bool DasDataLink::AllLinkNodesAreQueried() const {
    return mState == DAS_DATA_LINK_STATE_NONE && mLastNodeCount == mNodeInfo.size();
}

void DasDataLink::Update() {
    bool loaderBusy = false;
    for (size_t i = 0; i < GetNodeCount(); ++i) {
        mNode[i].Update();
        // The short circuit skips only the loader check; each node is still updated.
        loaderBusy = loaderBusy || mNode[i].GetHost().AnyLoaderIsBusy();
    }
    // While a loader works the router's silence is not held against the link.
    SuspendMainNetworkLinkStatus(mNetworkLink, loaderBusy);
}

bool DasDataLink::GetNodeInfo(AD_ADDRESS_T address, DAS_DATA_NODE_INFO_T& info) const {
    info = DAS_DATA_NODE_INFO_T{};
    if (address >= GetNodeInfoCount()) return false;
    info = mNodeInfo[address];
    // False while the class is unknown, yet info is filled in by then. ProcessQueryResponse uses
    // this to get back a serial stored before the class arrived.
    return info.Class != 0;
}

void DasDataLink::SetNodeInfo(AD_ADDRESS_T address, const DAS_DATA_NODE_INFO_T& info) {
    // Entries skipped over by the growth are zero, and so read as unknown.
    if (address >= mNodeInfo.size()) mNodeInfo.resize(address + 1u, DAS_DATA_NODE_INFO_T{});
    mNodeInfo[address] = info;
}

uint8_t DasDataLink::GetCommandTag() {
    // Tags run from 1 to 63 and then return to 1, which fits the six tag bits of a frame and
    // leaves out 0.
    mCommandTag = mCommandTag >= 63 ? 1 : static_cast<uint8_t>(mCommandTag + 1);
    return mCommandTag;
}

void DasDataLink::Broadcast(uint8_t event, uint16_t value) {
    for (DasDataNode& node : mNode) node.GetHost().SignalEvent(event, value);
    // After the nodes' hosts, the event goes out once for the link itself, with kDasIndex8None in
    // place of a node.
    SignalDasEvent(MakeDasLinkSystemId(mNetworkLink, kDasIndex8None), event, value);
}

// ---- Node discovery (nothing in the system sends the tick that runs it) -------------------------

namespace {

// What the network layer knows of a link: its master's status timer and reset count, its node
// count and the own address on it. Only links 0 and 1 have a network record.
struct NetworkView {
    uint16_t statusTimer1ms = 0;
    uint8_t resetCount = 0;
    uint8_t nodeCount = 0;
    uint8_t ownAddress = 255;
    uint8_t route = 0;
};

NetworkView networkViewOf(AN_LINK_T link) {
    NetworkView view;
    // A link without a record keeps the defaults, whose address 255 and node count 0 make it
    // unusable to TickEvent.
    if (link < MAIN_NETWORK_LINK_COUNT) {
        const MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
        view.statusTimer1ms = data.Status1ms;
        view.resetCount = data.ResetCounter;
        view.nodeCount = data.SystemNodeCount;
        view.ownAddress = data.SystemNodeID;
        view.route = data.Route;
    }
    return view;
}

constexpr uint8_t kQueryCommand = 2;
constexpr uint8_t kQuerySerial = 1;
constexpr uint8_t kQueryInformation = 2;
// Repeats after the first try: a silent node is asked six times, about 3 seconds at 500 ms each,
// before discovery passes on.
constexpr uint16_t kQueryRetries = 5;

}  // namespace

// mEventLevel is the gate against reentry. The mutex is not held while the tick runs, so a nested
// or concurrent call finds the level at 1 and returns; its event is dropped, not queued.
void DasDataLink::SignalEvent(uint8_t event, uint16_t value) {
    {
        DasMutexGuard lock(sMutex);
        if (!lock.Locked() || mEventLevel != 0) return;
        mEventLevel = 1;
    }
    // An exception must not escape, or the level would stay at 1 and the link would ignore all
    // later events.
    try {
        if (event == DAS_EVENT_ID_TICK) TickEvent(value);
    } catch (...) {
        LogDasText(MakeDasLinkSystemId(mNetworkLink, kDasIndex8None), DAS_LOG_FRAME, "Link Exception Caught");
    }
    DasMutexGuard lock(sMutex);
    if (lock.Locked()) mEventLevel = 0;
}

void DasDataLink::TickEvent(uint16_t /*value*/) {
    uint32_t now = GetDasUpCounter1ms();
    // Unsigned subtraction stays right when the counter wraps past zero.
    uint32_t elapsed = now - mLastTimerTick1ms;
    // A late tick counts for 65 ms at most, so a stall cannot use up a whole wait at once: 500 ms
    // takes at least 8 ticks.
    if (elapsed > 65) elapsed = 65;
    mTimer1ms = mTimer1ms > elapsed ? static_cast<uint16_t>(mTimer1ms - elapsed) : 0;
    mLastTimerTick1ms = now;
    // The timer has been brought up to date by now, even for a link that takes no part in
    // discovery, as link 0 does not.
    if (mSerialNumber == 0 || mNetworkLink == 0 || !isModelLink(mNetworkLink)) return;

    const NetworkView network = networkViewOf(mNetworkLink);
    const size_t known = GetNodeInfoCount();
    const bool usable =
        network.ownAddress < network.nodeCount && network.statusTimer1ms != 0 && network.nodeCount >= 2;
    // A range test, so it depends on the numeric order of the query states.
    const bool querying =
        mState >= DAS_DATA_LINK_STATE_QUERY_INIT && mState <= DAS_DATA_LINK_STATE_QUERY_FINISH;
    bool restarted = false;
    // Adopts the network's present figures, so that the same change is not seen again on the next
    // tick, and drops the old answers.
    auto remember = [&](uint16_t timer1ms) {
        mLastResetCount = network.resetCount;
        mLastSystemID = network.ownAddress;
        mLastNodeCount = network.nodeCount;
        mNodeInfo.clear();
        mTimer1ms = timer1ms;
        mState = DAS_DATA_LINK_STATE_NONE;
        restarted = true;
    };
    // An error or a network lost in the middle of a query waits 1000 ms before starting over; a
    // changed network starts without delay.
    if (mState == DAS_DATA_LINK_STATE_ERROR || (querying && !usable)) {
        remember(1000);
    } else if (network.resetCount != mLastResetCount || network.ownAddress != mLastSystemID ||
               network.nodeCount != mLastNodeCount || known > network.nodeCount) {
        remember(0);
    }
    if (restarted) {
        if (network.ownAddress == 255 || network.nodeCount <= 1) return;  // no usable network
        Broadcast(DAS_EVENT_ID_NETWORK_RESET, mNetworkLink);
    }

    switch (mState) {
        case DAS_DATA_LINK_STATE_NONE:
            // known was read before any restart above. If the table was complete then, the new
            // round begins one tick later.
            if (usable && known != network.nodeCount) mState = DAS_DATA_LINK_STATE_QUERY_INIT;
            break;
        case DAS_DATA_LINK_STATE_QUERY_INIT:
            if (mTimer1ms == 0) {
                // Starts behind the entries already present, which is node 0 after a restart.
                mQueryNode = static_cast<uint8_t>(GetNodeInfoCount());
                mRetries = 0;
                mState = DAS_DATA_LINK_STATE_QUERY_SERIAL;
            }
            break;
        case DAS_DATA_LINK_STATE_QUERY_SERIAL:
        case DAS_DATA_LINK_STATE_QUERY_INFO: {
            bool serial = mState == DAS_DATA_LINK_STATE_QUERY_SERIAL;
            // Tested only for the serial query, since the information query goes to the node that
            // has just answered.
            if (serial && mQueryNode >= network.nodeCount) {
                mState = DAS_DATA_LINK_STATE_QUERY_FINISH;
                break;
            }
            if (mRetries > 0) {
                CxString line;
                DasData::APrint(line, serial ? "[%u.%u] Query Serial #%u" : "[%u.%u] Query Information #%u",
                                mNetworkLink, mQueryNode, mRetries);
                LogDasText(MakeDasLinkSystemId(mNetworkLink, mQueryNode), DAS_LOG_FRAME,
                           reinterpret_cast<const char*>(line.c_str()));
            }
            // When no frame can be queued the state stays, and the next tick tries again without
            // using up a retry.
            if (QueryCommandTx(MakeDasLinkSystemId(mNetworkLink, mQueryNode),
                               serial ? kQuerySerial : kQueryInformation)) {
                mState = serial ? DAS_DATA_LINK_STATE_WAIT_SERIAL : DAS_DATA_LINK_STATE_WAIT_INFO;
                mTimer1ms = MainSystemDasRouteIsHighSpeed(network.route) ? 150 : 500;
            }
            break;
        }
        case DAS_DATA_LINK_STATE_WAIT_SERIAL:
        case DAS_DATA_LINK_STATE_WAIT_INFO:
            // Reached only if ProcessQueryResponse has not moved the state on; the same query is
            // then repeated until its retries are spent.
            if (mTimer1ms == 0) {
                bool serial = mState == DAS_DATA_LINK_STATE_WAIT_SERIAL;
                if (mRetries >= kQueryRetries) {
                    nextQueryNode();
                } else {
                    ++mRetries;
                    mState = serial ? DAS_DATA_LINK_STATE_QUERY_SERIAL : DAS_DATA_LINK_STATE_QUERY_INFO;
                }
            }
            break;
        case DAS_DATA_LINK_STATE_QUERY_FINISH:
            // Trailing nodes that never answered get zero entries. The full size also keeps the
            // NONE state from starting another round.
            mNodeInfo.resize(network.nodeCount, DAS_DATA_NODE_INFO_T{});
            mState = DAS_DATA_LINK_STATE_NONE;
            mTimer1ms = 1000;
            Broadcast(DAS_EVENT_ID_NETWORK_LINK_QUERY, mNetworkLink);
            break;
        default:
            mState = DAS_DATA_LINK_STATE_NONE;
            break;
    }
}

// Does not check for the last node; the QUERY_SERIAL state does that on the next tick.
void DasDataLink::nextQueryNode() {
    ++mQueryNode;
    mRetries = 0;
    mState = DAS_DATA_LINK_STATE_QUERY_SERIAL;
}

bool DasDataLink::QueryCommandTx(AN_LS_ID_T linkSystemId, uint8_t query) {
    const AN_LINK_T link = GetDasLinkOf(linkSystemId);
    const uint8_t tag = GetDasCommandTag(linkSystemId) & AN_SYS_TYPE_TAG_MASK;
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame = QueueMainSystemTx(link, tag, GetDasNodeOf(linkSystemId), kQueryCommand, 1, &record);
    if (frame == nullptr) return false;
    frame[AN_SYS_FRAME_HEADER] = query;
    // Kept before the frame is flushed, because a response is accepted only if it carries this
    // tag.
    mCommandTag = tag;
    FlushMainSystemTx(record, frame, 1);
    return true;
}

// A frame holds type and tag, source, target and command, followed by the payload; size counts the
// payload alone.
void DasDataLink::ProcessQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size) {
    // With the timer at 0 the wait is over, and a late answer is dropped in favour of the retry.
    if (frame == nullptr || size == 0 || mTimer1ms == 0) return;
    const uint8_t type = frame[0], source = frame[1], target = frame[2], command = frame[3];
    const uint8_t ownAddress = networkViewOf(link).ownAddress;
    // Accepts only a frame with bit 0x80 clear and 0x40 set, from the node being asked, to the own
    // address and with the tag last sent.
    if ((type & 0x80) != 0 || (type & 0x40) == 0 || command != kQueryCommand || source != mQueryNode ||
        target != ownAddress || (type & 0x3F) != mCommandTag) {
        return;
    }
    const uint8_t* payload = frame + 4;
    // Seven bytes are the echoed query code and six of serial number.
    if (mState == DAS_DATA_LINK_STATE_WAIT_SERIAL && size >= 7 && payload[0] == kQuerySerial) {
        DAS_DATA_NODE_INFO_T info{};
        memcpy(info.Serial, payload + 1, sizeof(info.Serial));
        SetNodeInfo(mQueryNode, info);
        mState = DAS_DATA_LINK_STATE_QUERY_INFO;
        // The information query gets its own full set of retries.
        mRetries = 0;
    } else if (mState == DAS_DATA_LINK_STATE_WAIT_INFO && size > 2 && payload[0] == kQueryInformation) {
        DAS_DATA_NODE_INFO_T info{};
        // The result is ignored on purpose: it is false while the class is 0, but the serial has
        // been copied and must survive the store below.
        GetNodeInfo(mQueryNode, info);
        info.Class = payload[1];
        info.Flags = payload[2];
        SetNodeInfo(mQueryNode, info);
        CxString line;
        DasData::APrint(line, "[%u.%u] Query: %.02X%.02X%.02X%.02X%.02X%.02X \"%s\":%u 0x%.02X", mNetworkLink,
                        mQueryNode, info.Serial[5], info.Serial[4], info.Serial[3], info.Serial[2],
                        info.Serial[1], info.Serial[0], GetDasClassText(info.Class), info.Class, info.Flags);
        LogDasText(MakeDasLinkSystemId(mNetworkLink, mQueryNode), DAS_LOG_FRAME,
                   reinterpret_cast<const char*>(line.c_str()));
        nextQueryNode();
    }
}

}  // namespace DasApi
