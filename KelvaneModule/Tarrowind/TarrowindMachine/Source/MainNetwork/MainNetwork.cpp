/*
 * Holds the state of each network link, forwards calls to the client of a route through a function
 * table, and admits the module's UDP datagrams from the Ethernet receiver. Initialization clears
 * the links before it starts the system layer and the clients. Link 1 is the one that can be bound
 * to a route: SetMainNetworkLink claims it, and ReleaseMainNetworkLink frees it for the next
 * claim. Received frames pass MainNetworkENetRx, which checks and pads them before the UNet client
 * sees them.
 */
#include "MainNetwork/MainNetwork.h"

#include <cstring>

#include "DataAccessSystem/DasData.h"
#include "Functions/ByteOrder.h"
#include "Hardware/ENet.h"
#include "Hardware/MainNetworkIp.h"
#include "MainNetwork/NetClientLoop.h"
#include "MainNetwork/NetClientUNet.h"
#include "MainNetwork/NetSystem.h"
#include "MainNetwork/NetSystemRouter.h"
#include "MainSystem/MainSystem.h"

MAIN_NETWORK_DATA_T MainNetworkData[MAIN_NETWORK_LINK_COUNT];
uint16_t MainNetworkClientMask;
uint16_t MainNetworkRouterMask;

namespace {

typedef struct {
    void (*Initialize)(void);
    void (*Reset)(uint8_t link);
    void (*Update)(void);
    void (*Task)(uint16_t elapsed1ms);
    uint8_t (*GetStatus)(uint8_t link);
    uint8_t (*GetNodes)(uint8_t link);
    bool (*TxSysId)(const AN_SYS_ID_REQUEST_T* request);
    bool (*TxMessage)(uint8_t link, uint8_t* frame, uint16_t size);
} MAIN_NETWORK_FUNCTIONS_T;

// Indexed by route, so the rows must stay in the order of the route numbers. A null entry means
// the route lacks that operation, and the wrappers below supply the default: status 0, one node,
// or false for a send.
const MAIN_NETWORK_FUNCTIONS_T MainNetworkFunction[AN_ROUTE_COUNT] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {InitializeNetClientUNet, ResetNetClientUNet, UpdateNetClientUNet, PeriodicNetClientUNetTask,
     GetNetClientUNetStatus, nullptr, TxNetClientUNetSysId, TxNetClientUNetMessage},
    {InitializeNetClientLoop, ResetNetClientLoop, UpdateNetClientLoop, nullptr, GetNetClientLoopStatus,
     nullptr, nullptr, TxNetClientLoopMessage},
};

// Holds only for IPv4 headers without options, which the 0x45 check in MainNetworkENetRx ensures.
constexpr uint16_t kDatagramOffset = ENET_IP_HEADER_SIZE + ENET_UDP_HEADER_SIZE;  // inside the IPv4 payload

}  // namespace

void InitializeMainNetwork(void) {
    for (uint8_t link = 0; link < MAIN_NETWORK_LINK_COUNT; link++) {
        ResetMainNetworkLink(link, true);
    }
    InitializeNetSystem();
    InitializeNetSystemRouter();
    // Each mask has one bit per route. The loop client's bits are added only after both clients
    // have been initialized.
    MainNetworkClientMask = 1u << AN_ROUTE_CLIENT_UNET;
    MainNetworkRouterMask = 0;
    InitializeNetClientUNet();
    InitializeNetClientLoop();
    MainNetworkClientMask = (1u << AN_ROUTE_CLIENT_UNET) | (1u << AN_ROUTE_CLIENT_LOOP);
    MainNetworkRouterMask = 1u << AN_ROUTE_CLIENT_LOOP;
    // Hooked up last, after the client that receives the frames has been initialized.
    ENetData.RxFrameFunction = MainNetworkENetRx;
}

void ResetMainNetworkLink(uint8_t link, bool full) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
    data.StatusCounter = 0;
    data.Status1ms = 0;
    data.MediaFlagsNodePair = 255;
    data.State = 0;
    data.Flags = 0;
    data.RouteBurstAllMask = 0;
    data.SystemNodeCount = 0;
    data.SystemNodeID = AN_NODE_NONE;
    data.ParentNodeID = AN_NODE_NONE;
    data.LockNodeID = AN_NODE_NONE;
    data.SystemClass = 0;
    std::memset(data.SystemSerial, 0, sizeof(data.SystemSerial));
    // A partial reset keeps the route, its index and serial, the node class and the reset counter,
    // so a bound link stays bound. A full reset also frees the link.
    if (full) {
        data.ResetCounter = 0;
        data.NodeClass = AD_SYS_CLASS_MONITOR;
        data.Route = AN_ROUTE_NONE;
        data.RouteIndex = 0;
        std::memset(data.RouteSerial, 0, sizeof(data.RouteSerial));
    }
}

void ResetMainNetwork(uint8_t link, bool full) {
    if (link == 0) {
        ResetNetSystem();
        ResetNetSystemRouter();
        if (full) {
            ResetMainSystem();
        }
    } else if (link == 1 && full) {
        // Even a full network reset clears link 1 only partially; its route must survive because
        // it is read just below.
        ResetMainNetworkLink(1, false);
    }
    const uint8_t route =
        link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].Route : static_cast<uint8_t>(AN_ROUTE_NONE);
    // A partial reset leaves the client of the link's own route alone and resets the other one. A
    // full reset, a link without a route or a link number out of range resets both.
    if (!full && route == AN_ROUTE_CLIENT_UNET) {
        ResetNetClientLoop(link);
    } else if (!full && route == AN_ROUTE_CLIENT_LOOP) {
        ResetNetClientUNet(link);
    } else {
        ResetNetClientUNet(link);
        ResetNetClientLoop(link);
    }
}

// The loop client has no periodic task, as its null table entry shows.
void PeriodicMainNetworkTask(uint16_t elapsed1ms) {
    PeriodicNetSystemTask(elapsed1ms);
    PeriodicNetSystemRouterTask(elapsed1ms);
    PeriodicNetClientUNetTask(elapsed1ms);
}

void UpdateMainNetwork(void) {
    UpdateNetClientUNet();
    UpdateNetClientLoop();
    UpdateNetSystem();
    UpdateNetSystemRouter();
}

uint8_t GetMainNetworkStatus(uint8_t link, uint8_t route) {
    if (route == AN_ROUTE_NONE || route >= AN_ROUTE_COUNT ||
        MainNetworkFunction[route].GetStatus == nullptr) {
        return 0;
    }
    return MainNetworkFunction[route].GetStatus(link);
}

uint8_t GetMainNetworkNodes(uint8_t link, uint8_t route) {
    if (route >= AN_ROUTE_COUNT || MainNetworkFunction[route].GetNodes == nullptr) {
        return 1;
    }
    return MainNetworkFunction[route].GetNodes(link);
}

bool TxMainNetworkMessage(uint8_t link, uint8_t route, uint8_t* frame, uint16_t size) {
    if (frame == nullptr || route >= AN_ROUTE_COUNT || MainNetworkFunction[route].TxMessage == nullptr) {
        return false;
    }
    return MainNetworkFunction[route].TxMessage(link, frame, size);
}

// The link number is ignored; the route alone picks the sender, and only the UNet row has one.
bool TxMainNetworkSysId(uint8_t, uint8_t route, const AN_SYS_ID_REQUEST_T* request) {
    if (request == nullptr || route >= AN_ROUTE_COUNT || MainNetworkFunction[route].TxSysId == nullptr) {
        return false;
    }
    return MainNetworkFunction[route].TxSysId(request);
}

void SetMainNetworkLinkNodeID(uint8_t link, uint8_t id, uint8_t parent) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
    data.SystemNodeID = id;
    data.ParentNodeID = parent;
    // The count only grows here: ID 4 raises it to at least 5, and a lower ID later leaves it
    // there. ResetMainNetworkLink sets it back to 0. IDs beyond the node table are stored but not
    // counted.
    if (id < AN_NODE_TABLE_SIZE && data.SystemNodeCount < id + 1) {
        data.SystemNodeCount = static_cast<uint8_t>(id + 1);
    }
}

void SetMainNetworkLinkSystemSerial(uint8_t link, const uint8_t* serial) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    if (serial == nullptr) {
        std::memset(MainNetworkData[link].SystemSerial, 0, 6);
    } else {
        std::memcpy(MainNetworkData[link].SystemSerial, serial, 6);
    }
}

void SuspendMainNetworkLinkStatus(uint8_t link, bool on) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    if (on) {
        MainNetworkData[link].Flags |= MAIN_NETWORK_LINK_FLAG_SUSPEND;
    } else {
        MainNetworkData[link].Flags &= static_cast<uint8_t>(~MAIN_NETWORK_LINK_FLAG_SUSPEND);
    }
}

bool SetMainNetworkLink(uint8_t link, uint8_t route, uint8_t index, const uint8_t* serial, uint8_t length) {
    // A bound link is not taken over; it must be released first, even to bind the same route
    // again.
    if (link != 1 || MainNetworkData[1].Route != AN_ROUTE_NONE ||
        (route != AN_ROUTE_CLIENT_UNET && route != AN_ROUTE_CLIENT_LOOP)) {
        return false;
    }
    ResetMainNetworkLink(1, false);
    MAIN_NETWORK_DATA_T& data = MainNetworkData[1];
    data.Route = route;
    data.RouteIndex = index;
    // Clearing first pads a short serial with zeros; a longer one is cut to the size of the field.
    std::memset(data.RouteSerial, 0, sizeof(data.RouteSerial));
    if (serial != nullptr) {
        std::memcpy(data.RouteSerial, serial,
                    length < sizeof(data.RouteSerial) ? length : sizeof(data.RouteSerial));
    }
    return true;
}

void ReleaseMainNetworkLink(uint8_t link) {
    if (link >= MAIN_NETWORK_LINK_COUNT || MainNetworkData[link].Route == AN_ROUTE_NONE) {
        return;
    }
    // The data access side lets go while the link's route data is still intact; the full reset
    // then wipes it. A second release returns early because the route is already none.
    ReleaseDasNetworkLink(link);
    ResetMainNetworkLink(link, true);
}

bool GetMainNetworkLink(uint8_t route, uint8_t index) {
    return MainNetworkData[1].Route == route && MainNetworkData[1].RouteIndex == index;
}

bool FindMainNetworkLink(uint8_t route, const uint8_t* serial, uint8_t length) {
    if (MainNetworkData[1].Route != route || serial == nullptr) {
        return false;
    }
    // Compares at most 12 bytes and only as many as the caller gives, so a shorter serial matches
    // as a prefix.
    return std::memcmp(MainNetworkData[1].RouteSerial, serial, length < 12 ? length : 12) == 0;
}

bool MainNetworkENetRx(uint16_t, uint16_t etherType, uint8_t* frame, uint8_t* ip, uint32_t length) {
    // The length is tested before any header byte is read. 0x45 means IPv4 with a 20-byte header,
    // and a nonzero fragment offset is refused because such a fragment does not begin with a UDP
    // header. The port compared is the destination port. IP and UDP fields are big-endian, while
    // the datagram's own fields below are little-endian.
    if (etherType != 0x0800 || frame == nullptr || ip == nullptr || length < ENET_IP_HEADER_SIZE ||
        ip[0] != 0x45 || (GetU16Be(ip + 6) & 0x1FFF) != 0 ||
        length < kDatagramOffset + MAIN_NETWORK_DATAGRAM_HEAD_SIZE ||
        ip[ENET_IP_PROTOCOL] != ENET_IP_PROTOCOL_UDP ||
        GetU16Be(ip + ENET_IP_HEADER_SIZE + 2) != MAIN_NETWORK_UDP_PORT) {
        return false;
    }
    uint8_t* datagram = ip + kDatagramOffset;
    if (GetU32Le(datagram + 6) != MAIN_NETWORK_DATAGRAM_ID) {
        return false;
    }
    uint16_t payloadSize = GetU16Le(datagram + 16);
    // The limit is written back into the datagram, so later readers of the frame see the same size
    // as the padding below.
    if (payloadSize > AN_ENET_PAYLOAD_MAX) {
        payloadSize = AN_ENET_PAYLOAD_MAX;
        PutU16Le(datagram + 16, payloadSize);
    }
    // The frame is a whole ring buffer: what a short datagram did not fill reads as 0.
    const uint32_t received = length - kDatagramOffset;
    // With 100 payload bytes declared and 60 received, the last 40 are zeroed. Bytes received
    // beyond the declared size are left as they are.
    const uint32_t declared = MAIN_NETWORK_DATAGRAM_HEAD_SIZE + payloadSize;
    if (received < declared) {
        std::memset(datagram + received, 0, declared - received);
    }
    NetClientUNetRx(frame, ip);
    return true;
}
