/*
 * Keeps the node table of link 0 in parallel arrays indexed by node ID and decides where each
 * system frame goes. An arriving frame enters NetSystemRx, which checks its source, lets a master
 * broadcast update the link state, and delivers the frame through MainSystemRx or passes it to
 * NetSystemTx. NetSystemTx turns the route table into a mask of routes and picks one of the
 * router's queues. A master status loads the shared Status1ms timer, PeriodicNetSystemTask counts
 * it down, and at zero ResetNetSystem empties the table. InitializeNetSystem must run before the
 * rest, since it clears the tags and arrays.
 */
#include "MainNetwork/NetSystem.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystemRouter.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace {

// A node's 48-bit serial is split into the low 32 and high 16 bits. Both parts zero mark an empty
// entry, and the same convention holds for the proxy arrays.
uint32_t NetSystemSerialLow[AN_NODE_TABLE_SIZE];
uint16_t NetSystemSerialHigh[AN_NODE_TABLE_SIZE];
uint32_t NetSystemProxyLow[AN_NODE_TABLE_SIZE];
uint16_t NetSystemProxyHigh[AN_NODE_TABLE_SIZE];
// The high byte is the route and the low byte the node on that route, so 0x0203 means route 2,
// node 3.
uint16_t NetSystemRouteNode[AN_NODE_TABLE_SIZE];
uint8_t NetSystemParentNodeID[AN_NODE_TABLE_SIZE];
// The last tag handed out per route and per link; 0 means none yet. ResetNetSystem leaves both
// arrays alone, so numbering continues across a network reset.
uint8_t route_tag_array[AN_ROUTE_COUNT];
uint8_t link_tag_array[MAIN_NETWORK_LINK_COUNT];

// The master's status payload.
constexpr uint16_t kStatusShort = 10;
// Media flags and media node sit at bytes 10 and 11, past the short form, so followMasterStatus
// reads them only from this size up.
constexpr uint16_t kStatusExtended = 20;

// SystemNodeCount is capped here because callers compare a node ID with the result before indexing
// the arrays. The link itself is not checked and must be in range.
uint8_t knownNodes(uint8_t link) {
    const uint8_t count = MainNetworkData[link].SystemNodeCount;
    return count < AN_NODE_TABLE_SIZE ? count : AN_NODE_TABLE_SIZE;
}

// Tags run from 1 to 63 and skip 0, which NetSystemTxQuery rejects as no tag: 0 gives 1, 62 gives
// 63, and 63 gives 1 again.
uint8_t nextTag(uint8_t tag) { return static_cast<uint8_t>(tag >= 63 ? 1 : tag + 1); }

// The count only grows here; a lower value leaves it as it is.
void raiseNodeCount(uint8_t link, uint8_t count) {
    if (MainNetworkData[link].SystemNodeCount < count) {
        MainNetworkData[link].SystemNodeCount = count;
    }
}

// Follows one master while its status keeps matching what was stored. The caller has checked that
// the payload has at least 10 bytes, which covers the flags, count, reset counter, lock and the 6
// serial bytes at offset 4.
void followMasterStatus(uint8_t link, const uint8_t* frame, uint16_t size) {
    MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
    const uint8_t* status = frame + AN_SYS_FRAME_HEADER;
    const uint8_t up = status[0] & 0x01;
    const uint8_t idCount = status[1] < AN_NODE_TABLE_SIZE ? status[1] : AN_NODE_TABLE_SIZE;
    const uint8_t resetCount = status[2];
    const uint8_t* serial = status + 4;
    // A zero timer means no master is being followed, so the first status with the up bit set is
    // adopted whole: class, reset counter and serial become the reference for later ones. Node
    // count, lock and media fields wait for the next status.
    if (data.Status1ms == 0 && up != 0) {
        data.SystemClass = frame[AN_SYS_FRAME_TARGET];
        data.ResetCounter = resetCount;
        std::memcpy(data.SystemSerial, serial, 6);
        data.MediaFlagsNodePair = 255;
        data.StatusCounter++;
        data.Status1ms = NET_SYS_MASTER_TIMEOUT_1MS;
        return;
    }
    // Another serial, a cleared up bit or a changed reset counter means the known table no longer
    // describes this network. So does a shrinking count: with 5 nodes known, a status listing 4
    // resets the link. This must come before raiseNodeCount, which would hide the difference.
    if (std::memcmp(data.SystemSerial, serial, 6) != 0 || up == 0 || resetCount != data.ResetCounter ||
        data.SystemNodeCount > idCount) {
        ResetNetSystem();
        return;
    }
    raiseNodeCount(link, idCount);
    // A short status carries no media fields, so the values of an earlier extended one are
    // withdrawn instead of staying in force.
    if (size < kStatusExtended) {
        ClearMainStatusFlag(MAIN_STATUS_FLAG_SYSTEM_UPDATING);
        data.LockNodeID = AN_NODE_NONE;
        data.MediaFlagsNodePair = 255;
    } else {
        const uint8_t lock = status[3];
        const uint8_t mediaFlags = status[10];
        const uint8_t mediaNode = status[11];
        // A lock holder outside the known nodes is stored as none.
        data.LockNodeID = lock < idCount && lock < data.SystemNodeCount ? lock : AN_NODE_NONE;
        // The node counts only when flag 0x02 is set and the node is known; otherwise 255 stands
        // for none. Flags 0x83 with known node 3 give the pair 0x8303, while flags 0x81 give
        // 0x81FF.
        const uint8_t node = (mediaFlags & 0x02) != 0 && mediaNode < data.SystemNodeCount ? mediaNode : 255;
        data.MediaFlagsNodePair = static_cast<uint16_t>((mediaFlags << 8) | node);
        // Both bits are needed: 0x80 or 0x01 alone clears the updating flag.
        if ((mediaFlags & 0x81) == 0x81) {
            SetMainStatusFlag(MAIN_STATUS_FLAG_SYSTEM_UPDATING);
        } else {
            ClearMainStatusFlag(MAIN_STATUS_FLAG_SYSTEM_UPDATING);
        }
    }
    data.StatusCounter++;
    data.Status1ms = NET_SYS_MASTER_TIMEOUT_1MS;
}

}  // namespace

void InitializeNetSystem(void) {
    std::memset(NetSystemSerialLow, 0, sizeof(NetSystemSerialLow));
    std::memset(NetSystemSerialHigh, 0, sizeof(NetSystemSerialHigh));
    std::memset(NetSystemProxyLow, 0, sizeof(NetSystemProxyLow));
    std::memset(NetSystemProxyHigh, 0, sizeof(NetSystemProxyHigh));
    std::memset(NetSystemRouteNode, 0, sizeof(NetSystemRouteNode));
    std::memset(NetSystemParentNodeID, 0, sizeof(NetSystemParentNodeID));
    std::memset(route_tag_array, 0, sizeof(route_tag_array));
    std::memset(link_tag_array, 0, sizeof(link_tag_array));
    ResetNetSystem();
}

// Returns link 0 to a state without nodes. The link reset comes first because the loop below reads
// the link's Route, and each entry then starts with that default route and node 0. It also sets
// the reset state, so the next UpdateNetSystem runs the reset once more and zeroes the timer.
void ResetNetSystem(void) {
    ResetMainNetworkLink(0, false);
    MainNetworkData[0].State = NET_SYS_STATE_RESET;
    for (uint8_t node = 0; node < AN_NODE_TABLE_SIZE; node++) {
        NetSystemSerialLow[node] = 0;
        NetSystemSerialHigh[node] = 0;
        NetSystemProxyLow[node] = 0;
        NetSystemProxyHigh[node] = 0;
        NetSystemRouteNode[node] = static_cast<uint16_t>(MainNetworkData[0].Route << 8);
        NetSystemParentNodeID[node] = AN_NODE_NONE;
    }
}

// Watches for the master falling silent. A timer of 0 means none is followed, so there is nothing
// to time out.
void PeriodicNetSystemTask(uint16_t elapsed1ms) {
    uint16_t& timer = MainNetworkData[0].Status1ms;
    if (timer == 0) {
        return;
    }
    // While the hold flag is set the full time is reloaded on each call, so the countdown starts
    // afresh once the flag clears.
    if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_NETWORK_HOLD)) {
        timer = NET_SYS_MASTER_TIMEOUT_1MS;
        return;
    }
    if (elapsed1ms >= NET_SYS_LONG_BATCH_1MS) {
        return;
    }
    // The subtraction stops at 0 rather than wrapping: with 50 ms left and 60 elapsed, the timer
    // becomes 0 and the network is reset.
    timer = timer > elapsed1ms ? static_cast<uint16_t>(timer - elapsed1ms) : 0;
    if (timer == 0) {
        ResetNetSystem();
    }
}

// Steps the link 0 state. A reset runs straight on into the serial check, so it reaches idle in
// the same call if the serial number flag is already set; otherwise each call checks again. An
// unknown state value goes back to reset.
void UpdateNetSystem(void) {
    uint8_t& state = MainNetworkData[0].State;
    switch (state) {
        case NET_SYS_STATE_RESET:
            ResetNetSystem();
            MainNetworkData[0].Status1ms = 0;
            [[fallthrough]];
        case NET_SYS_STATE_SERIAL:
            state =
                MainStateFlagIsSet(MAIN_STATE_FLAG_SERIAL_NUMBER) ? NET_SYS_STATE_IDLE : NET_SYS_STATE_SERIAL;
            break;
        case NET_SYS_STATE_IDLE:
            break;
        default:
            state = NET_SYS_STATE_RESET;
            break;
    }
}

// Only link 0 has a table. For another link, or a node not yet known, the answer is the link's
// default route with node 0; a link out of range gives no route.
uint16_t GetNetSystemRouteNodePair(uint8_t link, uint8_t node) {
    if (link == 0 && node < knownNodes(0)) {
        return NetSystemRouteNode[node];
    }
    const uint8_t route =
        link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].Route : static_cast<uint8_t>(AN_ROUTE_NONE);
    return static_cast<uint16_t>(route << 8);
}

// Records what is learned about a node. True means the request was well formed, not that it was
// stored: a request whose serial differs from the one held leaves the entry unchanged.
bool SetNetSystemID(uint8_t node, const AN_SYS_ID_REQUEST_T* request) {
    if (request == nullptr || node >= AN_NODE_TABLE_SIZE || request->Link != 0) {
        return false;
    }
    // The count grows before the entry is examined, so a zero or conflicting serial still makes
    // the node and its parent known. It also lets a parent ID within the table pass the count
    // checks below.
    raiseNodeCount(0, static_cast<uint8_t>(node + 1));
    if (request->ParentNodeID < AN_NODE_TABLE_SIZE) {
        raiseNodeCount(0, static_cast<uint8_t>(request->ParentNodeID + 1));
    }
    const uint8_t count = MainNetworkData[0].SystemNodeCount;
    // A zero serial empties the entry and takes away its route. The proxy is kept.
    if (request->SerialLow == 0 && request->SerialHigh == 0) {
        NetSystemSerialLow[node] = 0;
        NetSystemSerialHigh[node] = 0;
        NetSystemRouteNode[node] = 0;
        NetSystemParentNodeID[node] = AN_NODE_NONE;
        return true;
    }
    const bool filled = NetSystemSerialLow[node] != 0 || NetSystemSerialHigh[node] != 0;
    if (filled) {
        const bool conflict = NetSystemSerialLow[node] != request->SerialLow ||
                              (NetSystemSerialLow[node] == 0 && request->SerialLow != 0) ||
                              NetSystemSerialHigh[node] != request->SerialHigh;
        if (conflict) {
            return true;
        }
        // For a node already held, a zero pair or an unknown parent means no news, so the stored
        // value stays.
        if (request->RouteNodePair != 0) {
            NetSystemRouteNode[node] = request->RouteNodePair;
        }
        if (request->ParentNodeID < count) {
            NetSystemParentNodeID[node] = request->ParentNodeID;
        }
        return true;
    }
    NetSystemSerialLow[node] = request->SerialLow;
    NetSystemSerialHigh[node] = request->SerialHigh;
    NetSystemRouteNode[node] = request->RouteNodePair;
    NetSystemParentNodeID[node] = request->ParentNodeID < count ? request->ParentNodeID : AN_NODE_NONE;
    return true;
}

bool GetNetSystemID(uint8_t node, AN_SYS_ID_REQUEST_T* request) {
    if (request == nullptr || node >= AN_NODE_TABLE_SIZE ||
        (NetSystemSerialLow[node] == 0 && NetSystemSerialHigh[node] == 0)) {
        return false;
    }
    request->SerialLow = NetSystemSerialLow[node];
    request->SerialHigh = NetSystemSerialHigh[node];
    request->RouteNodePair = NetSystemRouteNode[node];
    request->ParentNodeID = NetSystemParentNodeID[node];
    request->Link = 0;
    return true;
}

// Forgets the node part of the pairs on this route but keeps the route: for route 2, 0x0207
// becomes 0x0200. Node 0 is left out.
void ResetNetSystemRoute(uint8_t route) {
    const uint8_t count = knownNodes(0);
    for (uint8_t node = 1; node < count; node++) {
        if ((NetSystemRouteNode[node] >> 8) == route) {
            NetSystemRouteNode[node] = static_cast<uint16_t>(route << 8);
        }
    }
}

// Sets a proxy only where none is stored. An address with the group bit (bit 0 of the first byte)
// is refused, as it cannot name a single sender.
bool SetNetSystemENetProxy(uint8_t node, const uint8_t* mac) {
    if (node >= AN_NODE_TABLE_SIZE || mac == nullptr || (mac[0] & 0x01) != 0 ||
        NetSystemProxyLow[node] != 0 || NetSystemProxyHigh[node] != 0) {
        return false;
    }
    AnSerialFromMac(mac, &NetSystemProxyLow[node], &NetSystemProxyHigh[node]);
    return true;
}

// The proxy takes precedence and the node's own serial is the fallback. The bytes are written high
// part first, so bit 0x0100 of the high part is the group bit of the first address byte, and such
// an address is refused.
bool GetNetSystemENetMac(uint8_t node, uint8_t* mac) {
    if (node >= AN_NODE_TABLE_SIZE || mac == nullptr) {
        return false;
    }
    uint32_t low = NetSystemProxyLow[node];
    uint16_t high = NetSystemProxyHigh[node];
    if (low == 0 && high == 0) {
        low = NetSystemSerialLow[node];
        high = NetSystemSerialHigh[node];
    }
    if ((low == 0 && high == 0) || (high & 0x0100) != 0) {
        return false;
    }
    PutU16Be(mac, high);
    PutU32Be(mac + 2, low);
    return true;
}

bool CheckNetSystemENetFrame(const uint8_t* networkSerial, const uint8_t* header) {
    if (networkSerial == nullptr || header == nullptr || MainNetworkData[0].SystemNodeID == AN_NODE_NONE ||
        (networkSerial[0] & 0x01) != 0) {
        return false;
    }
    // Slot frames pass without a look at their source, and no proxy is learned from them.
    if (header[AN_SYS_FRAME_TYPE] == AN_SYS_TYPE_SLOT) {
        return true;
    }
    const uint8_t source = header[AN_SYS_FRAME_SOURCE];
    if (source >= knownNodes(0)) {
        return false;
    }
    uint32_t low;
    uint16_t high;
    AnSerialFromMac(networkSerial, &low, &high);
    const bool isNodeSerial = low == NetSystemSerialLow[source] && high == NetSystemSerialHigh[source];
    const bool noProxy = NetSystemProxyLow[source] == 0 && NetSystemProxyHigh[source] == 0;
    // The sender's address is learned as the proxy when the node has none, or when it is the
    // node's own serial, which replaces an earlier proxy. After that, another address is accepted
    // only if it equals the stored proxy.
    if (isNodeSerial || noProxy) {
        NetSystemProxyLow[source] = low;
        NetSystemProxyHigh[source] = high;
        return true;
    }
    return low == NetSystemProxyLow[source] && high == NetSystemProxyHigh[source];
}

uint8_t GetNetSystemRouteTag(uint8_t route) {
    if (route >= AN_ROUTE_COUNT) {
        return 0;
    }
    route_tag_array[route] = nextTag(route_tag_array[route]);
    return route_tag_array[route];
}

// Without advance this only previews the next tag, so repeated calls return the same value until
// one call advances.
uint8_t GetNetSystemLinkTag(uint8_t link, bool advance) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return 0;
    }
    const uint8_t tag = nextTag(link_tag_array[link]);
    if (advance) {
        link_tag_array[link] = tag;
    }
    return tag;
}

void NetSystemRx(uint8_t link, uint8_t* frame, uint16_t size, uint8_t route) {
    if (frame == nullptr || (frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_ROUTER) != 0 ||
        link >= MAIN_NETWORK_LINK_COUNT || route >= AN_ROUTE_COUNT) {
        return;
    }
    MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    if (data.SystemNodeID == AN_NODE_NONE || source >= knownNodes(link)) {
        return;
    }
    // A node without a route cannot be a sender here. Frames from the own node are exempt, which
    // lets NetSystemTxQuery feed its responses through this method.
    if (source != data.SystemNodeID && (GetNetSystemRouteNodePair(link, source) >> 8) == AN_ROUTE_NONE) {
        return;
    }
    if (type == AN_SYS_TYPE_BROADCAST) {
        const uint8_t masterClass = frame[AN_SYS_FRAME_TARGET];
        // Only node 0 speaks as master, and a lower class number outranks a higher one. While
        // class 3 is followed, a status of class 5 is ignored, but one of class 2 goes to
        // followMasterStatus, where a different serial resets the link.
        if (source == 0 && frame[AN_SYS_FRAME_COMMAND] == AN_SYS_COMMAND_SYSTEM && masterClass != 0 &&
            (data.SystemClass == 0 || masterClass <= data.SystemClass) && size >= kStatusShort) {
            followMasterStatus(link, frame, size);
        }
    }
    if (type == AN_SYS_TYPE_BROADCAST || type == AN_SYS_TYPE_SLOT) {
        // Link 1 handles what arrives on it; what link 0 takes from the router reaches link 1
        // over the loop, as direct frames do (handled here as well, it would count twice). The
        // loop, whose only route this is, is served at once: in the broadcast queue a frame
        // replaces a waiting one with its header, and a burst of them (a Control16 step and its
        // pairs in several frames) would reach link 1 as its last frame.
        if (link == 1) {
            MainSystemRx(1, frame, size);
        } else if (route == AN_ROUTE_CLIENT_UNET) {
            TxMainNetworkMessage(0, AN_ROUTE_CLIENT_LOOP, frame, size);
            return;
        }
        NetSystemTx(link, frame, size, route);
        return;
    }
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    if (target == data.SystemNodeID && link == 1) {
        MainSystemRx(1, frame, size);
        return;
    }
    // A direct frame for node 0 from a client route goes on only if that route's bit is set in the
    // router mask.
    if (target == 0 && (route == AN_ROUTE_CLIENT_UNET || route == AN_ROUTE_CLIENT_LOOP) &&
        (MainNetworkRouterMask & (1u << route)) == 0) {
        return;
    }
    NetSystemTx(link, frame, size, route);
}

// Builds a mask with one bit per route, trims it, and then picks the queue by type and size. An
// empty mask counts as success, because there is nothing left to send.
bool NetSystemTx(uint8_t link, uint8_t* frame, uint16_t size, uint8_t route) {
    if (frame == nullptr || (frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_ROUTER) != 0 || route >= AN_ROUTE_COUNT ||
        link >= MAIN_NETWORK_LINK_COUNT) {
        return false;
    }
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    const bool direct = AnSysTypeIsDirect(type);
    if (link == 1 && direct && target == MainNetworkData[1].SystemNodeID) {
        MainSystemRx(1, frame, size);
        return true;
    }
    uint16_t mask = 0;
    // Broadcast and slot frames from the own side go to both client routes; one that arrived on a
    // client route goes only to the other, so it does not echo back.
    if (!direct) {
        mask = route == AN_ROUTE_NONE          ? (1u << AN_ROUTE_CLIENT_UNET) | (1u << AN_ROUTE_CLIENT_LOOP)
               : route == AN_ROUTE_CLIENT_UNET ? (1u << AN_ROUTE_CLIENT_LOOP)
                                               : (1u << AN_ROUTE_CLIENT_UNET);
    } else if (link == 0) {
        uint8_t to = MainNetworkData[0].Route;
        if (target == MainNetworkData[0].SystemNodeID) {
            to = AN_ROUTE_CLIENT_LOOP;
        } else {
            // The table decides only when it names a client route; otherwise the link's default
            // route stands. A pair of 0x0203 gives route 2 and so mask 4.
            const uint8_t tableRoute = static_cast<uint8_t>(GetNetSystemRouteNodePair(0, target) >> 8);
            if (tableRoute == AN_ROUTE_CLIENT_UNET || tableRoute == AN_ROUTE_CLIENT_LOOP) {
                to = tableRoute;
            }
        }
        mask = static_cast<uint16_t>(1u << to);
    } else {
        mask = static_cast<uint16_t>(1u << MainNetworkData[1].Route);
    }
    // A direct frame from the router may continue only to the loop, never back to the router.
    if (direct && route == AN_ROUTE_CLIENT_UNET) {
        mask &= 1u << AN_ROUTE_CLIENT_LOOP;
    }
    if (direct && source == target) {
        mask &= static_cast<uint16_t>(~(1u << route));
    }
    mask &= (1u << AN_ROUTE_CLIENT_UNET) | (1u << AN_ROUTE_CLIENT_LOOP);
    if (mask == 0) {
        return true;
    }
    if (type == AN_SYS_TYPE_BROADCAST) {
        return NetSystemRouterTxBroadcast(link, frame, size, mask);
    }
    if (type == AN_SYS_TYPE_SLOT) {
        return NetSystemRouterTxSlot(link, frame, size, mask);
    }
    if (size <= NET_SYS_ROUTER_MINI_PAYLOAD) {
        return NetSystemRouterTxMini(link, frame, size, mask);
    }
    if (size > AN_ENET_PAYLOAD_MAX) {
        return true;
    }
    return NetSystemRouterTxFull(link, frame, size, mask);
}

// Answers a network query. The payload is the query code, followed by 6 serial bytes (7 in all) or
// by class and one more byte (3 in all).
void NetSystemTxQuery(uint8_t link, uint8_t requester, uint8_t query, uint8_t tag) {
    if (link >= MAIN_NETWORK_LINK_COUNT || requester == AN_NODE_NONE ||
        MainNetworkData[link].SystemNodeID == AN_NODE_NONE || tag == 0 || query > AN_SYS_QUERY_INFORMATION) {
        return;
    }
    uint8_t response[AN_SYS_FRAME_HEADER + 7] = {};
    response[AN_SYS_FRAME_TYPE] = static_cast<uint8_t>((tag & AN_SYS_TYPE_TAG_MASK) | AN_SYS_TYPE_RESPONSE);
    response[AN_SYS_FRAME_SOURCE] = MainNetworkData[link].SystemNodeID;
    response[AN_SYS_FRAME_TARGET] = requester;
    response[AN_SYS_FRAME_COMMAND] = AN_SYS_COMMAND_QUERY;
    uint8_t* payload = response + AN_SYS_FRAME_HEADER;
    payload[0] = query;
    uint16_t size = 1;
    if (query == AN_SYS_QUERY_SERIAL) {
        PutU32Le(payload + 1, MainStatusData.SerialLow);
        PutU16Le(payload + 5, MainStatusData.SerialHigh);
        size = 7;
    } else if (query == AN_SYS_QUERY_INFORMATION) {
        payload[1] = MainNetworkData[link].NodeClass;
        payload[2] = 0x20;
        size = 3;
    }
    // Entering as a received frame from the own side applies the usual checks and routing,
    // including direct delivery when the requester is this node on link 1.
    NetSystemRx(link, response, size, AN_ROUTE_NONE);
}
