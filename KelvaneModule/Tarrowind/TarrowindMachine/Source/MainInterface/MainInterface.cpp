/*
 * Passes the node runtime's initialize, reset, update and periodic calls on to the interface and
 * display roles, and routes received system frames to the role that handles them. Routing goes by
 * frame type first (broadcast, response, command) and then by command number. Nothing is kept here
 * between calls; the roles hold all state.
 */
#include "MainInterface/MainInterface.h"

#include "MainInterface/MainAdvancedElementClient.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

void InitializeMainInterface(void) {
    InitializeMainAdvancedElementClient();
    InitializeMainBasicInterfaceHost();
    InitializeMainBasicInterfaceClient();
    InitializeMainBasicDisplayClient();
    InitializeMainTextDisplayHost();
}

void ResetMainInterface(void) {
    ResetMainAdvancedElementClient();
    ResetMainBasicInterfaceHost();
    ResetMainBasicInterfaceClient();
    ResetMainBasicDisplayClient();
    ResetMainTextDisplayHost();
}

void UpdateMainInterface(void) {
    UpdateMainAdvancedElementClient();
    UpdateMainBasicInterfaceClient();
    UpdateMainBasicDisplayClient();
    UpdateMainTextDisplayHost();
}

void PeriodicMainInterfaceTask(uint16_t elapsed1ms) {
    PeriodicMainAdvancedElementClientTask(elapsed1ms);
    PeriodicMainBasicInterfaceClientTask(elapsed1ms);
    PeriodicMainBasicDisplayClientTask(elapsed1ms);
    PeriodicMainTextDisplayHostTask(elapsed1ms);
}

void InitializeMainSystemInterface(void) { ResetMainSystemInterface(); }

void ResetMainSystemInterface(void) {}

void UpdateMainSystemInterface(void) {}

void PeriodicMainSystemInterfaceTask(uint16_t) {}

void MainSystemInterfaceRx(uint8_t link, uint8_t* frame, uint16_t size) {
    if (frame == nullptr || link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    const uint8_t own = GetMainSystemLinkNodeID(link);
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t command = frame[AN_SYS_FRAME_COMMAND];
    // Until the link has a node ID there is nothing to match a target against. Frames carrying the
    // node's own ID as source are dropped too, so its own traffic is not handled as a peer's.
    if (own == AN_NODE_NONE || frame[AN_SYS_FRAME_SOURCE] == own || type == AN_SYS_TYPE_SLOT) {
        return;
    }
    if (type == AN_SYS_TYPE_BROADCAST) {
        if (command == AN_SYS_COMMAND_DISPLAY16) {
            MainBasicDisplayClientRx(link, frame, size);
        }
        return;
    }
    // Past the broadcasts, a frame must carry a tag and name this node as its target.
    if ((type & AN_SYS_TYPE_TAG_MASK) == 0 || frame[AN_SYS_FRAME_TARGET] != own) {
        return;
    }
    // The response bit decides the direction of Interface16: an answer goes to the client that
    // sent the event, a command goes to the host.
    if ((type & AN_SYS_TYPE_RESPONSE) != 0) {
        if (command == AN_SYS_COMMAND_INTERFACE16) {
            MainBasicInterfaceClientRx(link, frame, size);
        } else if (command == AN_SYS_COMMAND_GET_ELEMENT || command == AN_SYS_COMMAND_SET_ELEMENT) {
            MainAdvancedElementClientRx(link, frame, size);
        }
        return;
    }
    if (command == AN_SYS_COMMAND_GET_DISPLAY) {
        MainTextDisplayHostRx(link, frame, size);
    } else if (command == AN_SYS_COMMAND_INTERFACE16) {
        MainBasicInterfaceHostRx(link, frame, size);
    }
}
