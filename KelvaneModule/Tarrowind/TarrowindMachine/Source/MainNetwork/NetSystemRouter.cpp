/*
 * Holds outgoing system frames in four fixed queues until their routes accept them. A frame comes
 * in either as a copy, through the NetSystemRouterTx functions, or built in place between
 * QueueNetSystemRouterTx and FlushNetSystemRouterTx. UpdateNetSystemRouter then offers the waiting
 * frames to TxMainNetworkMessage. The route mask in each record is the shared state: a nonzero
 * mask marks a waiting entry, and serving clears it bit by bit until the entry is free again.
 */
#include "MainNetwork/NetSystemRouter.h"

#include <cstring>

#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"

namespace {

constexpr uint16_t kHeader = AN_SYS_FRAME_HEADER;
// Routes 1 and 2 give 0b110. Masks are limited to these bits because serve clears no others than
// these and bit 0, so a stray higher bit would hold its entry forever.
constexpr uint16_t kRoutes = (1u << AN_ROUTE_CLIENT_UNET) | (1u << AN_ROUTE_CLIENT_LOOP);

uint8_t NetSystemRouterTxBroadcastFrame[NET_SYS_ROUTER_BROADCAST_COUNT]
                                       [kHeader + NET_SYS_ROUTER_BROADCAST_PAYLOAD];
AN_SYS_TX_T NetSystemRouterTxBroadcastMask[NET_SYS_ROUTER_BROADCAST_COUNT];
uint8_t NetSystemRouterTxSlotFrame[NET_SYS_ROUTER_SLOT_COUNT][kHeader + NET_SYS_ROUTER_SLOT_PAYLOAD];
AN_SYS_TX_T NetSystemRouterTxSlotMask[NET_SYS_ROUTER_SLOT_COUNT];
uint8_t NetSystemRouterTxMiniFrame[NET_SYS_ROUTER_MINI_COUNT][kHeader + NET_SYS_ROUTER_MINI_PAYLOAD];
AN_SYS_TX_T NetSystemRouterTxMiniMask[NET_SYS_ROUTER_MINI_COUNT];
uint8_t NetSystemRouterTxFullFrame[NET_SYS_ROUTER_FULL_COUNT][kHeader + NET_SYS_ROUTER_FULL_PAYLOAD];
AN_SYS_TX_T NetSystemRouterTxFullMask[NET_SYS_ROUTER_FULL_COUNT];

struct {
    uint8_t State;
    uint16_t Timer1ms;
} NetSystemRouterData;

// One queue: its frames, records, entry count and payload limit.
struct Queue {
    uint8_t* frames;
    uint16_t frameSize;
    AN_SYS_TX_T* records;
    uint16_t count;
    uint16_t payload;
    // Entries lie back to back: a mini frame takes 4 + 16 = 20 bytes, so entry 2 starts at byte
    // 40.
    uint8_t* frame(uint16_t i) const { return frames + static_cast<uint32_t>(i) * frameSize; }
};

const Queue kBroadcast{&NetSystemRouterTxBroadcastFrame[0][0], kHeader + NET_SYS_ROUTER_BROADCAST_PAYLOAD,
                       NetSystemRouterTxBroadcastMask, NET_SYS_ROUTER_BROADCAST_COUNT,
                       NET_SYS_ROUTER_BROADCAST_PAYLOAD};
const Queue kSlot{&NetSystemRouterTxSlotFrame[0][0], kHeader + NET_SYS_ROUTER_SLOT_PAYLOAD,
                  NetSystemRouterTxSlotMask, NET_SYS_ROUTER_SLOT_COUNT, NET_SYS_ROUTER_SLOT_PAYLOAD};
const Queue kMini{&NetSystemRouterTxMiniFrame[0][0], kHeader + NET_SYS_ROUTER_MINI_PAYLOAD,
                  NetSystemRouterTxMiniMask, NET_SYS_ROUTER_MINI_COUNT, NET_SYS_ROUTER_MINI_PAYLOAD};
const Queue kFull{&NetSystemRouterTxFullFrame[0][0], kHeader + NET_SYS_ROUTER_FULL_PAYLOAD,
                  NetSystemRouterTxFullMask, NET_SYS_ROUTER_FULL_COUNT, NET_SYS_ROUTER_FULL_PAYLOAD};

// Returns the lowest free index, or -1 when every entry is still waiting for a route.
int firstFree(const Queue& queue) {
    for (uint16_t i = 0; i < queue.count; i++) {
        if (queue.records[i].RouteMask == 0) {
            return i;
        }
    }
    return -1;
}

// Fills an entry, whether free or being replaced. A payload above the queue's limit is cut to fit,
// so a slot frame of 12 bytes keeps its first 8.
void store(const Queue& queue, int entry, uint8_t link, const uint8_t* frame, uint16_t size,
           uint16_t routeMask) {
    const uint16_t payload = size < queue.payload ? size : queue.payload;
    std::memcpy(queue.frame(static_cast<uint16_t>(entry)), frame, kHeader + payload);
    AN_SYS_TX_T& record = queue.records[entry];
    // The new routes are added to those still waiting. If the old frame waits for route 2 (mask 4)
    // and the new one is for route 1 (mask 2), the mask becomes 6 and both routes get the new
    // frame.
    record.RouteMask = static_cast<uint16_t>(record.RouteMask | routeMask);
    record.PayloadSize = payload;
    record.NetworkLink = link;
}

// Offers each waiting frame to its remaining routes. Entries go by index, not by age, so a newer
// frame in a low entry can leave before an older one.
void serve(const Queue& queue) {
    for (uint16_t i = 0; i < queue.count; i++) {
        AN_SYS_TX_T& record = queue.records[i];
        if (record.RouteMask == 0) {
            continue;
        }
        // Bit 0 is the own side, which is not served here; left set, it would keep the entry from
        // ever becoming free.
        record.RouteMask &= static_cast<uint16_t>(~1u);
        for (uint8_t route = AN_ROUTE_CLIENT_UNET; route <= AN_ROUTE_CLIENT_LOOP; route++) {
            const uint16_t bit = static_cast<uint16_t>(1u << route);
            if ((record.RouteMask & bit) == 0) {
                continue;
            }
            const bool taken =
                TxMainNetworkMessage(record.NetworkLink, route, queue.frame(i), record.PayloadSize);
            // A route that is down gives up its claim, so a dead link cannot fill the queue. A
            // route that is up but did not take the frame keeps its bit for the next pass. With
            // mask 6, route 1 taking the frame and route 2 down leave 0.
            if (taken || (GetMainNetworkStatus(record.NetworkLink, route) & AN_STATUS_FLAG_UP) == 0) {
                record.RouteMask &= static_cast<uint16_t>(~bit);
            }
        }
    }
}

}  // namespace

void InitializeNetSystemRouter(void) {
    std::memset(NetSystemRouterTxBroadcastFrame, 0, sizeof(NetSystemRouterTxBroadcastFrame));
    std::memset(NetSystemRouterTxSlotFrame, 0, sizeof(NetSystemRouterTxSlotFrame));
    std::memset(NetSystemRouterTxMiniFrame, 0, sizeof(NetSystemRouterTxMiniFrame));
    std::memset(NetSystemRouterTxFullFrame, 0, sizeof(NetSystemRouterTxFullFrame));
    NetSystemRouterData.Timer1ms = 0;
    ResetNetSystemRouter();
}

// Clearing the records is enough to drop all waiting frames, as an entry with mask 0 is free
// whatever bytes it holds.
void ResetNetSystemRouter(void) {
    NetSystemRouterData.State = NS_ROUTER_STATE_RESET;
    std::memset(NetSystemRouterTxBroadcastMask, 0, sizeof(NetSystemRouterTxBroadcastMask));
    std::memset(NetSystemRouterTxSlotMask, 0, sizeof(NetSystemRouterTxSlotMask));
    std::memset(NetSystemRouterTxMiniMask, 0, sizeof(NetSystemRouterTxMiniMask));
    std::memset(NetSystemRouterTxFullMask, 0, sizeof(NetSystemRouterTxFullMask));
}

void PeriodicNetSystemRouterTask(uint16_t elapsed1ms) {
    NetSystemRouterData.Timer1ms = NetSystemRouterData.Timer1ms > elapsed1ms
                                       ? static_cast<uint16_t>(NetSystemRouterData.Timer1ms - elapsed1ms)
                                       : 0;
}

// The first pass after a reset clears the records again, so frames queued in between are dropped.
void UpdateNetSystemRouter(void) {
    if (NetSystemRouterData.State == NS_ROUTER_STATE_RESET) {
        ResetNetSystemRouter();
        NetSystemRouterData.State = NS_ROUTER_STATE_IDLE;
    }
    // Direct frames go out ahead of slot and broadcast frames, and short ones ahead of long ones.
    serve(kMini);
    serve(kFull);
    serve(kSlot);
    serve(kBroadcast);
}

// Hands out a frame to be filled in place. The mask stays 0 until the flush, so serve skips the
// unfinished frame, but firstFree still sees the entry as free. Each frame must therefore be
// flushed before the next one is queued of the same kind.
uint8_t* QueueNetSystemRouterTx(uint8_t link, uint8_t type, uint8_t target, uint8_t command, uint16_t size,
                                AN_SYS_TX_T** record) {
    if (record == nullptr || (type & AN_SYS_TYPE_ROUTER) != 0) {
        return nullptr;
    }
    const Queue* queue = type == AN_SYS_TYPE_BROADCAST         ? &kBroadcast
                         : type == AN_SYS_TYPE_SLOT            ? &kSlot
                         : size <= NET_SYS_ROUTER_MINI_PAYLOAD ? &kMini
                                                               : &kFull;
    const int entry = firstFree(*queue);
    // An oversized frame is refused here, not cut as in store, because the caller would write past
    // the entry.
    if (entry < 0 || size > queue->payload) {
        return nullptr;
    }
    AN_SYS_TX_T& chosen = queue->records[entry];
    chosen.RouteMask = 0;
    chosen.PayloadSize = size;
    chosen.NetworkLink = link;
    uint8_t* frame = queue->frame(static_cast<uint16_t>(entry));
    frame[AN_SYS_FRAME_TYPE] = type;
    frame[AN_SYS_FRAME_SOURCE] =
        link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeID : AN_NODE_NONE;
    frame[AN_SYS_FRAME_TARGET] = target;
    frame[AN_SYS_FRAME_COMMAND] = command;
    *record = &chosen;
    return frame;
}

// Completes a reserved frame by giving it its routes, from which moment serve sends it. The size
// can only shrink: 16 reserved and 10 given sends 10, while a larger value is ignored.
void FlushNetSystemRouterTx(AN_SYS_TX_T* record, uint8_t target, uint16_t size) {
    if (record == nullptr) {
        return;
    }
    if (record->PayloadSize > size) {
        record->PayloadSize = size;
    }
    const uint8_t link = record->NetworkLink < MAIN_NETWORK_LINK_COUNT ? record->NetworkLink : 0;
    // A known target gets one route, from the table or else the link's default. If that is not a
    // client route, the mask is 0 and the entry is free again, unsent. An unknown target is tried
    // on both routes.
    if (target < MainNetworkData[link].SystemNodeCount) {
        uint8_t route = static_cast<uint8_t>(GetNetSystemRouteNodePair(link, target) >> 8);
        if (route != AN_ROUTE_CLIENT_UNET && route != AN_ROUTE_CLIENT_LOOP) {
            route = MainNetworkData[link].Route;
        }
        record->RouteMask = static_cast<uint16_t>((1u << route) & kRoutes);
    } else {
        record->RouteMask = kRoutes;
    }
}

// An empty payload or a mask without client routes counts as done and queues nothing. False for a
// valid frame means that no waiting frame had this header and no entry was free.
bool NetSystemRouterTxBroadcast(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask) {
    routeMask &= kRoutes;
    if (frame == nullptr || routeMask == 0 || size == 0) {
        return frame != nullptr;
    }
    for (uint16_t i = 0; i < kBroadcast.count; i++) {
        // A newer broadcast with the same header replaces the waiting one, so repeated status
        // broadcasts never fill the queue.
        if (kBroadcast.records[i].RouteMask != 0 && std::memcmp(kBroadcast.frame(i), frame, kHeader) == 0) {
            store(kBroadcast, i, link, frame, size, routeMask);
            return true;
        }
    }
    const int entry = firstFree(kBroadcast);
    if (entry < 0) {
        return false;
    }
    store(kBroadcast, entry, link, frame, size, routeMask);
    return true;
}

// Keeps one waiting frame per source, the newest, whatever the rest of its header says. With two
// entries, a third source gets false while both are waiting.
bool NetSystemRouterTxSlot(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask) {
    routeMask &= kRoutes;
    if (frame == nullptr || routeMask == 0 || size == 0) {
        return frame != nullptr;
    }
    int entry = -1;
    for (uint16_t i = 0; i < kSlot.count && entry < 0; i++) {
        if (kSlot.records[i].RouteMask != 0 &&
            kSlot.frame(i)[AN_SYS_FRAME_SOURCE] == frame[AN_SYS_FRAME_SOURCE]) {
            entry = i;
        }
    }
    if (entry < 0) {
        entry = firstFree(kSlot);
    }
    if (entry < 0) {
        return false;
    }
    store(kSlot, entry, link, frame, size, routeMask);
    return true;
}

// Every frame takes an entry of its own, since direct frames must not replace each other. Unlike
// broadcast and slot frames, one without payload is queued too, as its header alone can carry a
// command.
bool NetSystemRouterTxMini(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask) {
    routeMask &= kRoutes;
    if (frame == nullptr || routeMask == 0) {
        return frame != nullptr;
    }
    const int entry = firstFree(kMini);
    if (entry < 0) {
        return false;
    }
    store(kMini, entry, link, frame, size, routeMask);
    return true;
}

// Works like the mini queue, with fewer and larger entries; NetSystemTx sends direct frames here
// once their payload exceeds 16 bytes.
bool NetSystemRouterTxFull(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask) {
    routeMask &= kRoutes;
    if (frame == nullptr || routeMask == 0) {
        return frame != nullptr;
    }
    const int entry = firstFree(kFull);
    if (entry < 0) {
        return false;
    }
    store(kFull, entry, link, frame, size, routeMask);
    return true;
}
