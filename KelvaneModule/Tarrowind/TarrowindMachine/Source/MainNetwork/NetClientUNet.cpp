/*
 * Joins link 0 to a router over UDP and then carries system frames both ways. UpdateNetClientUNet
 * steps a state machine that announces the node, waits for a router status, requests an address,
 * then a system ID, and stays active while statuses keep coming. NetClientUNetRx does not run
 * those steps itself: it stores what arrives in NetClientUNetData, NetClientUNetStatus and
 * MainNetworkData[0], where the state machine finds it. One command at a time may await its
 * response. PeriodicNetClientUNetTask must run as well, since the retries and time-outs depend on
 * its countdowns.
 */
#include "MainNetwork/NetClientUNet.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "Hardware/ENet.h"
#include "Hardware/MainNetworkIp.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"

NET_CLIENT_UNET_STATISTICS_T NetClientUNetStatistics;
uint32_t NetClientUNetRouterIp;
uint8_t NetClientUNetRouterMac[6];
// Either 0 or 1, and it is what routerKnown() tests. The router's IP and MAC keep their old values
// when this returns to 0, so check it before using them.
uint8_t NetClientUNetRouterCount;

namespace {

// The three Response fields describe the single pending command, and Response1ms is nonzero only
// while its answer is still awaited. RouterStatus1ms is the time left before a silent router is
// given up; 0 means that none is being timed.
struct {
    NC_UNET_STATE_ENUM State;
    uint16_t Timer1ms;
    uint16_t Response1ms;
    uint16_t Status1ms;
    uint16_t RouterStatus1ms;
    uint8_t Flags;
    uint8_t LocalNode;
    uint8_t ResponseType;
    uint8_t ResponseCommand;
    uint8_t ResponseSource;
} NetClientUNetData;

// {Flags, Class, NodeCount, ParentNodeID}
uint8_t NetClientUNetStatus[4];
// The next status from the router fixes its parent (and flags and count): set by a class change.
bool gFirstStatusAfterClass;

// The same order holds on the wire: sendStatus fills its four payload bytes this way and
// takeRouterStatus reads them so.
enum { kStatusFlags = 0, kStatusClass = 1, kStatusCount = 2, kStatusParent = 3 };

constexpr uint16_t kResponse1ms = 150;
constexpr uint16_t kAddressRetry1ms = 50;
constexpr uint16_t kSystemIdRetry1ms = 200;
constexpr uint16_t kLinkingStatus1ms = 500;
constexpr uint16_t kActiveStatus1ms = 1000;
constexpr uint16_t kEchoPayload = 60;
constexpr uint32_t kDatagram = ENET_DATAGRAM_OFFSET;  // datagram offset in a frame

// Datagram offsets.
constexpr uint32_t kPayloadSize = 16;
// Type, Source, Target and Command take bytes 18 to 21, directly before the payload.
// NetClientUNetRx relies on this when it passes the header pointer on as a complete system frame.
constexpr uint32_t kHeader = 18;
constexpr uint32_t kPayload = 22;

// Stops at 0 instead of wrapping: 30 ms left with 50 ms elapsed gives 0, not 65516.
void countDown(uint16_t* timer, uint16_t elapsed1ms) {
    *timer = *timer > elapsed1ms ? static_cast<uint16_t>(*timer - elapsed1ms) : 0;
}

// No response can match these values: 0x80 lacks the response bit, and takeResponse refuses
// everything while Response1ms is 0.
void clearPending() {
    NetClientUNetData.ResponseType = 0x80;
    NetClientUNetData.ResponseCommand = 255;
    NetClientUNetData.ResponseSource = 255;
    NetClientUNetData.Response1ms = 0;
}

bool routerKnown() { return NetClientUNetRouterCount == 1; }

bool linkUsable() { return ENetData.State == ENET_STATE_READY && MainNetworkIpAddressIsValid(); }

// The link 0 reset depends on Route still naming this client, so UpdateNetClientUNet calls this
// before it clears Route.
void forgetRouter() {
    NetClientUNetStatus[kStatusFlags] = 0;
    NetClientUNetStatus[kStatusClass] = 0;
    NetClientUNetStatus[kStatusCount] = 0;
    NetClientUNetStatus[kStatusParent] = AN_NODE_NONE;
    NetClientUNetData.RouterStatus1ms = 0;
    NetClientUNetRouterCount = 0;
    gFirstStatusAfterClass = false;
    if (MainNetworkData[0].Route == AN_ROUTE_CLIENT_UNET) {
        ResetMainNetwork(0, true);
    }
}

// Builds a datagram in the next transmit frame and queues it. False when the ring has no room.
bool sendDatagram(const uint8_t* networkSerial, uint32_t targetIp, uint8_t type, uint8_t source,
                  uint8_t target, uint8_t command, const uint8_t* payload, uint16_t size) {
    ENET_REF_T ref;
    if (!GetENetTx(&ref, kDatagram + kPayload + size)) {
        return false;
    }
    uint8_t* frame = ref.Frame;
    // The serial serves twice, as the Ethernet destination here and as the first six bytes of the
    // datagram below. In received datagrams the same six bytes are compared with the router's MAC.
    std::memcpy(frame, networkSerial, 6);
    CopyENetMac(frame + 6, ENetData.LocalMac);
    MainNetworkIpHeader(frame);
    uint8_t* ip = frame + ENET_FRAME_IP_OFFSET;
    PutIpAddress(ip + ENET_IP_TARGET, targetIp);
    MainNetworkIpDatagramHeader(ip);
    uint8_t* datagram = frame + kDatagram;
    std::memcpy(datagram, networkSerial, 6);
    PutU16Le(datagram + kPayloadSize, size);
    datagram[kHeader + 0] = type;
    datagram[kHeader + 1] = source;
    datagram[kHeader + 2] = target;
    datagram[kHeader + 3] = command;
    // A command without data passes a null payload with size 0, so the copy must be skipped.
    if (size > 0) {
        std::memcpy(datagram + kPayload, payload, size);
    }
    // Both finish calls come after the header and payload bytes have been written, and they take
    // different lengths: the payload alone here, then the IP header, UDP header, datagram header
    // and payload together.
    MainNetworkIpDatagramFinish(ip, size);
    MainNetworkIpFinish(ip,
                        static_cast<uint16_t>(ENET_IP_HEADER_SIZE + ENET_UDP_HEADER_SIZE + kPayload + size));
    return PushENetTx(&ref);
}

uint8_t broadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Sends the node's own class, while flags, count and parent repeat what the router last reported.
// The IP target is the broadcast address even for a known router; only the serial, and with it the
// Ethernet destination, narrows to that router. The type is an untagged 0x80, so no response is
// awaited.
void sendStatus() {
    const uint8_t status[4] = {NetClientUNetStatus[kStatusFlags], MainNetworkData[0].NodeClass,
                               NetClientUNetStatus[kStatusCount], NetClientUNetStatus[kStatusParent]};
    const uint8_t* serial = routerKnown() ? NetClientUNetRouterMac : broadcastMac;
    if (sendDatagram(serial, GetMainNetworkIpBroadcast(), AN_SYS_TYPE_ROUTER, NetClientUNetData.LocalNode, 0,
                     AN_ENET_COMMAND_STATUS, status, sizeof(status))) {
        NetClientUNetStatistics.StatusTxCounter++;
        NetClientUNetStatistics.InternalTxCounter++;
    }
}

// A command to the router with the next route tag; the response is awaited for 150 ms.
bool sendCommand(uint8_t command, const uint8_t* payload, uint16_t size) {
    const uint8_t tag = GetNetSystemRouteTag(AN_ROUTE_CLIENT_UNET);
    const bool known = routerKnown();
    if (!sendDatagram(known ? NetClientUNetRouterMac : broadcastMac,
                      known ? NetClientUNetRouterIp : GetMainNetworkIpBroadcast(),
                      static_cast<uint8_t>(AN_SYS_TYPE_ROUTER | tag), NetClientUNetData.LocalNode, 0, command,
                      payload, size)) {
        return false;
    }
    // With tag 5 the command leaves as 0x85 and only a response of type 0xC5 answers it. These
    // fields are written after the frame is queued, so a failed send leaves no false wait. A
    // second command would overwrite them, which is why the callers first check that Response1ms
    // is 0.
    NetClientUNetData.ResponseType = static_cast<uint8_t>(0xC0 | tag);
    NetClientUNetData.ResponseCommand = command;
    NetClientUNetData.ResponseSource = 0;
    NetClientUNetData.Response1ms = kResponse1ms;
    NetClientUNetStatistics.InternalTxCounter++;
    return true;
}

void ownSerial(uint32_t* low, uint16_t* high) {
    *low = MainStatusData.SerialLow;
    *high = MainStatusData.SerialHigh;
}

// The payload is the serial in little-endian order, then the parent. Low 0x00112233, high 0x0200
// and parent 1 go out as 33 22 11 00 00 02 01.
bool sendSystemId(uint32_t low, uint16_t high, uint8_t parent) {
    uint8_t payload[7];
    PutU32Le(payload, low);
    PutU16Le(payload + 4, high);
    payload[6] = parent;
    if (!sendCommand(AN_ENET_COMMAND_SYSTEM_ID, payload, sizeof(payload))) {
        return false;
    }
    NetClientUNetStatistics.SystemIdTxCounter++;
    return true;
}

void takeRouterStatus(const uint8_t* datagram, const uint8_t* payload) {
    const uint8_t flags = payload[0];
    const uint8_t routerClass = payload[1];
    const uint8_t storedClass = NetClientUNetStatus[kStatusClass];
    // A lower class number wins. With class 3 stored, a status of class 2 restarts the join and
    // one of class 4 does not; a stored 0 means no class yet, so any class from 1 up is taken. The
    // stored parent and count belong to the old class and are dropped with it.
    if ((flags & AN_STATUS_FLAG_UP) != 0 && routerClass >= 1 &&
        (storedClass == 0 || routerClass < storedClass)) {
        MainNetworkData[0].Route = AN_ROUTE_CLIENT_UNET;
        ResetMainNetwork(0, false);
        if (NetClientUNetData.State > NC_UNET_STATE_STATUS_BROADCAST) {
            NetClientUNetData.State = NC_UNET_STATE_LINKING;
        }
        NetClientUNetStatus[kStatusClass] = routerClass;
        NetClientUNetStatus[kStatusCount] = 0;
        NetClientUNetStatus[kStatusParent] = AN_NODE_NONE;
        gFirstStatusAfterClass = true;
    }
    if (!routerKnown() || !ENetMacsAreEqual(datagram, NetClientUNetRouterMac)) {
        return;
    }
    NetClientUNetStatistics.StatusRxCounter++;
    NetClientUNetData.RouterStatus1ms = NC_UNET_ROUTER_TIMEOUT_1MS;
    if ((flags & AN_STATUS_FLAG_UP) == 0) {
        // Only marks the reset. The next UpdateNetClientUNet call does the clearing, so the
        // router's data stays in place until then.
        NetClientUNetData.State = NC_UNET_STATE_RESET;
        return;
    }
    // The first status after a class change supplies the parent, and later ones must repeat both
    // parent and class. If parent 1 is stored and a status names 2, the whole join starts over,
    // because the system ID was requested under the old parent. Flags and node count may change
    // freely.
    if (gFirstStatusAfterClass) {
        gFirstStatusAfterClass = false;
        NetClientUNetStatus[kStatusParent] = payload[3];
    } else if (payload[3] != NetClientUNetStatus[kStatusParent] ||
               routerClass != NetClientUNetStatus[kStatusClass]) {
        NetClientUNetData.State = NC_UNET_STATE_RESET;
        return;
    }
    NetClientUNetStatus[kStatusFlags] = flags;
    NetClientUNetStatus[kStatusCount] = payload[2];
}

void takeSystemId(const uint8_t* payload, uint16_t size) {
    NetClientUNetStatistics.SystemIdRxCounter++;
    if (size < 7 || MainNetworkData[0].Route != AN_ROUTE_CLIENT_UNET) {
        return;
    }
    AN_SYS_ID_REQUEST_T entry;
    entry.SerialLow = GetU32Le(payload);
    entry.SerialHigh = GetU16Le(payload + 4);
    // Gives 0x0100: route 1 in the high byte and node 0 in the low byte.
    entry.RouteNodePair = static_cast<uint16_t>(AN_ROUTE_CLIENT_UNET << 8);
    entry.ParentNodeID = AN_NODE_NONE;
    entry.Link = 0;
    const uint8_t assigned = payload[6];
    uint32_t low;
    uint16_t high;
    ownSerial(&low, &high);
    // An answer for another serial concerns a different node. It can only add a table entry, with
    // no parent given, and must not touch link 0's own ID.
    if (entry.SerialLow != low || entry.SerialHigh != high) {
        if (assigned < AN_NODE_NONE) {
            SetNetSystemID(assigned, &entry);
        }
        return;
    }
    entry.ParentNodeID = NetClientUNetStatus[kStatusParent];
    // A repeat of the ID the link already has sets the table entry again without resetting the
    // link.
    if (assigned == MainNetworkData[0].SystemNodeID) {
        SetNetSystemID(assigned, &entry);
        return;
    }
    // A changed ID, say 7 in place of 5, resets the link before the new ID and parent are set.
    if (MainNetworkData[0].SystemNodeID != AN_NODE_NONE) {
        ResetMainNetworkLink(0, false);
    }
    if (assigned < AN_NODE_NONE) {
        SetMainNetworkLinkNodeID(0, assigned, entry.ParentNodeID);
        SetNetSystemID(assigned, &entry);
    } else {
        // The router refuses the node an ID: start the join again from the beginning.
        ResetMainNetworkLink(0, true);
        ResetMainNetwork(0, true);
    }
}

// A response is taken only when it answers the pending command.
void takeResponse(const uint8_t* datagram, const uint8_t* header, const uint8_t* payload, uint16_t size) {
    const uint8_t type = header[0], source = header[1], target = header[2], command = header[3];
    if (type != NetClientUNetData.ResponseType || command != NetClientUNetData.ResponseCommand ||
        source != NetClientUNetData.ResponseSource || (type & AN_SYS_TYPE_TAG_MASK) == 0 ||
        NetClientUNetData.Response1ms == 0) {
        return;
    }
    // An address response is exempt because its target byte is the address being assigned, which
    // LocalNode cannot hold yet. The other responses must be aimed at the address already
    // obtained.
    if (command != AN_ENET_COMMAND_ADDRESS && target != NetClientUNetData.LocalNode) {
        return;
    }
    switch (command) {
        case AN_ENET_COMMAND_ADDRESS:
            if (!routerKnown() || !ENetMacsAreEqual(datagram, NetClientUNetRouterMac) || source != 0) {
                return;
            }
            NetClientUNetStatistics.AddressRxCounter++;
            // 0 is the router's own address and 255 means none, so neither can be given to the
            // node.
            if (target >= 1 && target <= 254) {
                NetClientUNetData.LocalNode = target;
            } else {
                NetClientUNetData.State = NC_UNET_STATE_RESET;
            }
            break;
        case AN_ENET_COMMAND_SYSTEM_ID:
            takeSystemId(payload, size);
            break;
        case AN_ENET_COMMAND_ECHO:
            NetClientUNetStatistics.EchoRxCounter++;
            break;
        default:
            break;
    }
    // Ends the wait at once instead of after the full 150 ms. The returns above skip this, so a
    // datagram that does not fit leaves the command pending and the right answer can still arrive.
    clearPending();
}

// Echoes are answered only once the node has an address and the request names it. The tag survives
// in the reply: a request of type 0x85 is answered with 0xC5, with the payload returned as it
// came. A source of 255 is refused since it is no address to answer.
void answerEcho(const uint8_t* datagram, uint32_t sourceIp, const uint8_t* header, const uint8_t* payload,
                uint16_t size) {
    const uint8_t source = header[1];
    if (header[3] != AN_ENET_COMMAND_ECHO || source >= AN_NODE_NONE ||
        NetClientUNetData.LocalNode == AN_NODE_NONE || header[2] != NetClientUNetData.LocalNode) {
        return;
    }
    NetClientUNetStatistics.EchoRxCounter++;
    if (sendDatagram(datagram, sourceIp, static_cast<uint8_t>(header[0] | 0xC0), NetClientUNetData.LocalNode,
                     source, AN_ENET_COMMAND_ECHO, payload, size)) {
        NetClientUNetStatistics.EchoTxCounter++;
        NetClientUNetStatistics.InternalTxCounter++;
    }
}

}  // namespace

void InitializeNetClientUNet(void) {
    std::memset(&NetClientUNetStatistics, 0, sizeof(NetClientUNetStatistics));
    std::memset(&NetClientUNetData, 0, sizeof(NetClientUNetData));
    NetClientUNetRouterIp = 0;
    std::memset(NetClientUNetRouterMac, 0, sizeof(NetClientUNetRouterMac));
    NetClientUNetRouterCount = 0;
    // Replaces the zeros from the memset where 0 would mislead: LocalNode must read 255 until an
    // address is assigned. It leaves the router status bytes alone, so these are set separately
    // below.
    ResetNetClientUNet(0);
    NetClientUNetStatus[kStatusFlags] = 0;
    NetClientUNetStatus[kStatusClass] = 0;
    NetClientUNetStatus[kStatusCount] = 0;
    NetClientUNetStatus[kStatusParent] = AN_NODE_NONE;
    gFirstStatusAfterClass = false;
}

// Clears the progress of the join but not the known router or its last status; forgetRouter does
// that. Leaving RESET takes both.
void ResetNetClientUNet(uint8_t link) {
    if (link != 0) {
        return;
    }
    NetClientUNetData.Timer1ms = 0;
    NetClientUNetData.Status1ms = 0;
    NetClientUNetData.State = NC_UNET_STATE_RESET;
    NetClientUNetData.Flags = 0;
    NetClientUNetData.LocalNode = AN_NODE_NONE;
    clearPending();
}

void PeriodicNetClientUNetTask(uint16_t elapsed1ms) {
    countDown(&NetClientUNetData.Timer1ms, elapsed1ms);
    countDown(&NetClientUNetData.Status1ms, elapsed1ms);
    if (NetClientUNetData.Response1ms != 0) {
        countDown(&NetClientUNetData.Response1ms, elapsed1ms);
        // Clearing the command on time-out makes a late answer fail the match in takeResponse. The
        // wait states see Response1ms at 0 and schedule the retry.
        if (NetClientUNetData.Response1ms == 0) {
            clearPending();
        }
    }
    uint16_t& router = NetClientUNetData.RouterStatus1ms;
    if (router == 0) {
        return;
    }
    // While the hold flag is set the router's time-out stays at its full 5000 ms, so silence
    // during the hold does not end the join. A call covering a long batch of time is not charged
    // to the router either; the count resumes with the next shorter one.
    if (MainStatusFlagIsSet(MAIN_STATUS_FLAG_NETWORK_HOLD)) {
        router = NC_UNET_ROUTER_TIMEOUT_1MS;
    } else if (elapsed1ms < NET_SYS_LONG_BATCH_1MS) {
        countDown(&router, elapsed1ms);
        if (router == 0) {
            NetClientUNetData.State = NC_UNET_STATE_RESET;
        }
    }
}

void UpdateNetClientUNet(void) {
    auto& d = NetClientUNetData;
    MAIN_NETWORK_DATA_T& link0 = MainNetworkData[0];
    // Must come before the time-out check below: a suspended link gets its full 5000 ms back on
    // every call, so it does not lose the router for being silent. The checks compare states by
    // number, so the order of the enum values matters.
    if ((link0.Flags & MAIN_NETWORK_LINK_FLAG_SUSPEND) != 0 && d.State >= NC_UNET_STATE_ADDRESS_REQUEST) {
        d.RouterStatus1ms = NC_UNET_ROUTER_TIMEOUT_1MS;
    }
    if (d.State >= NC_UNET_STATE_STATUS_WAIT && !linkUsable()) {
        d.State = NC_UNET_STATE_RESET;
    }
    // From the address request onward the join rests on a router that is up and still heard.
    // Without either, everything obtained from it is dropped.
    if (d.State >= NC_UNET_STATE_ADDRESS_REQUEST &&
        !(d.RouterStatus1ms != 0 && (NetClientUNetStatus[kStatusFlags] & AN_STATUS_FLAG_UP) != 0)) {
        d.State = NC_UNET_STATE_RESET;
    }
    switch (d.State) {
        case NC_UNET_STATE_RESET:
            ResetNetClientUNet(0);
            forgetRouter();
            if (link0.Route == AN_ROUTE_CLIENT_UNET) {
                link0.Route = AN_ROUTE_NONE;
            }
            // Set last, because ResetNetClientUNet above writes RESET into State.
            d.State = NC_UNET_STATE_LINKING;
            [[fallthrough]];
        case NC_UNET_STATE_LINKING:
            // Only a usable link is awaited: the node announces itself until a router answers.
            if (linkUsable()) {
                d.State = NC_UNET_STATE_STATUS_WAIT;
                d.Status1ms = 0;
            }
            break;
        case NC_UNET_STATE_STATUS_WAIT:
            // A router already heard takes priority over another announcement. Otherwise one goes
            // out at once, since LINKING left Status1ms at 0, and then about every 500 ms.
            if (NetClientUNetStatus[kStatusClass] != 0 && routerKnown() &&
                (NetClientUNetStatus[kStatusFlags] & AN_STATUS_FLAG_UP) != 0) {
                d.State = NC_UNET_STATE_ADDRESS_REQUEST;
            } else if (d.Status1ms == 0) {
                d.State = NC_UNET_STATE_STATUS_BROADCAST;
            }
            break;
        case NC_UNET_STATE_STATUS_BROADCAST:
            sendStatus();
            d.State = NC_UNET_STATE_STATUS_WAIT;
            d.Status1ms = kLinkingStatus1ms;
            break;
        case NC_UNET_STATE_ADDRESS_REQUEST:
            // When the transmit ring is full sendCommand returns false, the state stays as it is,
            // and the next call tries again without a delay.
            if (d.Timer1ms == 0 && d.Response1ms == 0 && MainStateFlagIsSet(MAIN_STATE_FLAG_SERIAL_NUMBER) &&
                sendCommand(AN_ENET_COMMAND_ADDRESS, nullptr, 0)) {
                NetClientUNetStatistics.AddressTxCounter++;
                d.State = NC_UNET_STATE_ADDRESS_WAIT;
            }
            break;
        case NC_UNET_STATE_ADDRESS_WAIT:
            if (d.LocalNode != AN_NODE_NONE) {
                d.State = NC_UNET_STATE_SYSTEM_ID_REQUEST;
            } else if (d.Response1ms == 0) {
                // An unanswered request waits 150 ms and then pauses 50 ms, so attempts are about
                // 200 ms apart. For the system ID below the pause is 200 ms, which makes about 350
                // ms.
                d.State = NC_UNET_STATE_ADDRESS_REQUEST;
                d.Timer1ms = kAddressRetry1ms;
            }
            break;
        case NC_UNET_STATE_SYSTEM_ID_REQUEST:
            if (link0.SystemNodeID != AN_NODE_NONE) {
                d.State = NC_UNET_STATE_ACTIVE;
                // The request names the parent, so it waits until the router's status has supplied
                // one.
                d.Timer1ms = 0;
            } else if (link0.Route == AN_ROUTE_CLIENT_UNET &&
                       NetClientUNetStatus[kStatusParent] != AN_NODE_NONE && d.Timer1ms == 0 &&
                       d.Response1ms == 0) {
                uint32_t low;
                uint16_t high;
                ownSerial(&low, &high);
                if (sendSystemId(low, high, NetClientUNetStatus[kStatusParent])) {
                    d.State = NC_UNET_STATE_SYSTEM_ID_WAIT;
                }
            }
            break;
        case NC_UNET_STATE_SYSTEM_ID_WAIT:
            if (link0.SystemNodeID != AN_NODE_NONE) {
                d.State = NC_UNET_STATE_ACTIVE;
                d.Timer1ms = 0;
            } else if (d.Response1ms == 0) {
                d.State = NC_UNET_STATE_SYSTEM_ID_REQUEST;
                d.Timer1ms = kSystemIdRetry1ms;
            }
            break;
        case NC_UNET_STATE_ACTIVE:
            // The ID can vanish while active, for instance when takeSystemId handles a refusal;
            // the join then restarts.
            if (link0.SystemNodeID == AN_NODE_NONE) {
                d.State = NC_UNET_STATE_RESET;
            } else if ((d.Flags & NC_UNET_FLAG_ECHO) != 0 && d.Timer1ms == 0 && d.Response1ms == 0) {
                const uint8_t zeros[kEchoPayload] = {};
                if (sendCommand(AN_ENET_COMMAND_ECHO, zeros, kEchoPayload)) {
                    NetClientUNetStatistics.EchoTxCounter++;
                    d.Timer1ms = 500;
                }
            } else if (d.Status1ms == 0) {
                d.State = NC_UNET_STATE_ACTIVE_BROADCAST;
            }
            break;
        // Numbered above ACTIVE, so the tests for State >= ACTIVE still hold and messages keep
        // flowing during this one-call step.
        case NC_UNET_STATE_ACTIVE_BROADCAST:
            sendStatus();
            d.State = NC_UNET_STATE_ACTIVE;
            d.Status1ms = kActiveStatus1ms;
            break;
        default:
            d.State = NC_UNET_STATE_RESET;
            break;
    }
}

void NetClientUNetRx(uint8_t* frame, uint8_t* ip) {
    uint8_t* datagram = ip + ENET_IP_HEADER_SIZE + ENET_UDP_HEADER_SIZE;
    uint8_t* header = datagram + kHeader;
    uint8_t* payload = datagram + kPayload;
    const uint16_t size = GetU16Le(datagram + kPayloadSize);
    const uint8_t type = header[0];
    const uint32_t sourceIp = GetIpAddress(ip + ENET_IP_SOURCE);
    (void)frame;

    // The first router-protocol datagram from source 0 with a real serial fixes the router, and
    // others are ignored until forgetRouter runs. This comes before the dispatch so that the very
    // status that reveals the router can also be accepted by takeRouterStatus.
    if (!routerKnown() && MainNetworkIpAddressIsValid() && !ENetMacIsBroadcast(datagram) &&
        (type & AN_SYS_TYPE_ROUTER) != 0 && header[1] == 0) {
        NetClientUNetRouterIp = sourceIp;
        CopyENetMac(NetClientUNetRouterMac, datagram);
        NetClientUNetRouterCount = 1;
    }
    // Without bit 7 it is a system frame, taken only when fully joined and only from the known
    // router. A frame whose source is the node's own ID is dropped, so the node does not receive
    // its own messages.
    if ((type & AN_SYS_TYPE_ROUTER) == 0) {
        MAIN_NETWORK_DATA_T& link0 = MainNetworkData[0];
        if (NetClientUNetData.State < NC_UNET_STATE_ACTIVE || link0.Route != AN_ROUTE_CLIENT_UNET ||
            !routerKnown() || link0.SystemNodeID == AN_NODE_NONE ||
            !ENetMacsAreEqual(datagram, NetClientUNetRouterMac) || header[1] == link0.SystemNodeID ||
            !CheckNetSystemENetFrame(datagram, header)) {
            return;
        }
        NetSystemRx(0, header, size, AN_ROUTE_CLIENT_UNET);
        NetClientUNetStatistics.MessageRxCounter++;
        return;
    }
    // Type 0x80 carries no tag and is a status, 0xC5 is a response with tag 5, and 0x85 is a
    // request from the other side. The exact match must come first, as 0x80 would otherwise fall
    // through to the echo branch.
    if (type == AN_SYS_TYPE_ROUTER) {
        if (header[3] == AN_ENET_COMMAND_STATUS && header[1] == 0 && size >= 4 &&
            GetMainModeIndex() != MAIN_MODE_SHUTDOWN) {
            takeRouterStatus(datagram, payload);
        }
    } else if ((type & AN_SYS_TYPE_RESPONSE) != 0) {
        takeResponse(datagram, header, payload, size);
    } else {
        answerEcho(datagram, sourceIp, header, payload, size);
    }
    NetClientUNetStatistics.InternalRxCounter++;
}

// Returns true for frames this route does not carry, so callers see them as done. False means only
// that the datagram could not be queued.
bool TxNetClientUNetMessage(uint8_t link, uint8_t* frame, uint16_t size) {
    const MAIN_NETWORK_DATA_T& link0 = MainNetworkData[0];
    if (link != 0 || frame == nullptr || link0.Route != AN_ROUTE_CLIENT_UNET ||
        (frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_ROUTER) != 0 ||
        NetClientUNetData.State < NC_UNET_STATE_ACTIVE || !routerKnown()) {
        return true;
    }
    const uint8_t command = frame[AN_SYS_FRAME_COMMAND];
    // Route 1 is bit 1, so burst commands 99 to 119 pass only if RouteBurstAllMask contains
    // 0x0002.
    if (command >= AN_SYS_COMMAND_BURST_FIRST && command <= AN_SYS_COMMAND_BURST_LAST &&
        (link0.RouteBurstAllMask & (1u << AN_ROUTE_CLIENT_UNET)) == 0) {
        return true;
    }
    // Longer payloads are cut: a size of 600 goes out as 544 bytes.
    const uint16_t payload = size < AN_ENET_PAYLOAD_MAX ? size : AN_ENET_PAYLOAD_MAX;
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    // Masking out bit 6 leaves 0 for both 0x00 and 0x40, so broadcast and slot frames go to the
    // broadcast address. A tagged 0x05 or 0x45 keeps its tag bits and goes to the router's IP.
    const uint32_t targetIp =
        (type & ~AN_SYS_TYPE_RESPONSE) != 0 ? NetClientUNetRouterIp : GetMainNetworkIpBroadcast();
    if (!sendDatagram(NetClientUNetRouterMac, targetIp, type, frame[AN_SYS_FRAME_SOURCE],
                      frame[AN_SYS_FRAME_TARGET], command, frame + AN_SYS_FRAME_HEADER, payload)) {
        return false;
    }
    NetClientUNetStatistics.MessageTxCounter++;
    return true;
}

// Refuses while another command is pending, since sending would overwrite the awaited response.
// After a false the caller has to ask again. Only the serial and parent are sent; the answer
// arrives later through takeSystemId.
bool TxNetClientUNetSysId(const AN_SYS_ID_REQUEST_T* request) {
    if (request == nullptr || request->Link != 0 || MainNetworkData[0].Route != AN_ROUTE_CLIENT_UNET ||
        NetClientUNetData.State < NC_UNET_STATE_ACTIVE || NetClientUNetData.Response1ms != 0) {
        return false;
    }
    return sendSystemId(request->SerialLow, request->SerialHigh, request->ParentNodeID);
}

uint8_t GetNetClientUNetStatus(uint8_t link) {
    if (link != 0) {
        return 0;
    }
    // Starts from the flags the router last reported, so UP here means that the router is up;
    // ACTIVE is added once the node has joined.
    uint8_t flags = NetClientUNetStatus[kStatusFlags];
    if (NetClientUNetData.State >= NC_UNET_STATE_ACTIVE) {
        flags |= AN_STATUS_FLAG_ACTIVE;
    }
    return flags;
}

uint8_t GetNetClientUNetAddress(uint8_t link) {
    return link == 0 ? NetClientUNetData.LocalNode : AN_NODE_NONE;
}

NC_UNET_STATE_ENUM GetNetClientUNetState(void) { return NetClientUNetData.State; }

// Points at the live bytes, not a copy, so the contents change with later statuses and resets.
const uint8_t* GetNetClientUNetRouterStatus(void) { return NetClientUNetStatus; }
