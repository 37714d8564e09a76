/*
 * Attaches link 1 to the node by lending it link 0's node ID and moves frames between the two
 * links by handing them straight to the system layer as received on the other side.
 * UpdateNetClientLoop polls both records in MainNetworkData and steps link 1 through reset,
 * linking and active. TxNetClientLoopMessage does not look at that state; it decides from the
 * links' node IDs, link 1's Route and the frame's header.
 */
#include "MainNetwork/NetClientLoop.h"

#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"

namespace {

struct {
    uint8_t State;
    uint8_t StatusFlags;
} NetClientLoopData[MAIN_NETWORK_LINK_COUNT];

// A frame's Source that the loop never carries.
constexpr uint8_t kNoLoopSource = 252;

}  // namespace

void InitializeNetClientLoop(void) {
    for (uint8_t link = 0; link < MAIN_NETWORK_LINK_COUNT; link++) {
        ResetNetClientLoop(link);
    }
}

void ResetNetClientLoop(uint8_t link) {
    if (link < MAIN_NETWORK_LINK_COUNT) {
        NetClientLoopData[link].State = NC_LOOP_STATE_RESET;
        NetClientLoopData[link].StatusFlags = 0;
    }
}

// Does nothing until link 1's Route is the loop. Each call makes at most one state change, so
// after a reset the ID is copied on a later call at the earliest.
void UpdateNetClientLoop(void) {
    MAIN_NETWORK_DATA_T& link1 = MainNetworkData[1];
    const MAIN_NETWORK_DATA_T& link0 = MainNetworkData[0];
    if (link1.Route != AN_ROUTE_CLIENT_LOOP) {
        return;
    }
    auto& loop = NetClientLoopData[1];
    switch (loop.State) {
        case NC_LOOP_STATE_RESET:
            link1.SystemNodeID = AN_NODE_NONE;
            link1.ParentNodeID = AN_NODE_NONE;
            link1.SystemNodeCount = 0;
            link1.SystemClass = 0;
            link1.Status1ms = 0;
            loop.StatusFlags = 0;
            loop.State = NC_LOOP_STATE_LINKING;
            break;
        case NC_LOOP_STATE_LINKING:
            if (link0.SystemNodeCount > 0 && link0.SystemNodeID < AN_NODE_NONE) {
                SetMainNetworkLinkNodeID(1, link0.SystemNodeID, link0.ParentNodeID);
                loop.StatusFlags |= AN_STATUS_FLAG_UP;
                loop.State = NC_LOOP_STATE_ACTIVE;
            }
            break;
        case NC_LOOP_STATE_ACTIVE:
            // Link 1 has no ID of its own to fall back on, so losing link 0's ID sends it through
            // RESET, which wipes the borrowed one.
            if (link0.SystemNodeID == AN_NODE_NONE || link0.SystemNodeCount == 0 ||
                (loop.StatusFlags & AN_STATUS_FLAG_UP) == 0) {
                loop.State = NC_LOOP_STATE_RESET;
            }
            break;
        default:
            loop.State = NC_LOOP_STATE_RESET;
            break;
    }
}

uint8_t GetNetClientLoopStatus(uint8_t link) {
    if (link != 1) {
        return 0;
    }
    uint8_t flags = NetClientLoopData[1].StatusFlags;
    if (NetClientLoopData[1].State == NC_LOOP_STATE_ACTIVE) {
        flags |= AN_STATUS_FLAG_ACTIVE;
    }
    return flags;
}

bool TxNetClientLoopMessage(uint8_t link, uint8_t* frame, uint16_t size) {
    if (frame == nullptr || frame[AN_SYS_FRAME_SOURCE] == kNoLoopSource) {
        return true;
    }
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    if (link == 1) {
        const MAIN_NETWORK_DATA_T& link1 = MainNetworkData[1];
        if (link1.Route != AN_ROUTE_CLIENT_LOOP || source != link1.SystemNodeID) {
            return true;
        }
        if (AnSysTypeIsDirect(type) && target == link1.SystemNodeID) {
            return true;
        }
        NetSystemRx(0, frame, size, AN_ROUTE_CLIENT_LOOP);
    } else if (link == 0) {
        const uint8_t own = MainNetworkData[0].SystemNodeID;
        // Both links share one node ID, so a frame with this source is not handed to link 1. With
        // own ID 5, a direct frame from 9 to 5 passes and one from 9 to 7 is dropped; a broadcast
        // passes whatever its third byte, which holds a class there.
        if (source == own) {
            return true;
        }
        if (AnSysTypeIsDirect(type) && target != own) {
            return true;
        }
        if (MainNetworkData[1].Route == AN_ROUTE_CLIENT_LOOP) {
            NetSystemRx(1, frame, size, AN_ROUTE_CLIENT_LOOP);
        }
    }
    return true;
}
