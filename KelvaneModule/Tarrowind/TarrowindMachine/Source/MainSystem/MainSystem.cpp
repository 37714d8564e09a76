#include "MainSystem/MainSystem.h"

#include "Hardware/Rtc.h"
#include "MainFile/MainSystemFile.h"
#include "MainInterface/MainInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"

// The command server, the broadcasts and the request client join here; until then the node
// joins the network, keeps its time and hands the file and interface frames to their clients.

namespace {
bool gResetPending = true;
}

void InitializeMainSystem(void) {
    InitializeMainSystemFile();
    InitializeMainSystemInterface();
    gResetPending = true;
}

void ResetMainSystem(void) { gResetPending = true; }

void UpdateMainSystem(void) {
    if (gResetPending) {
        gResetPending = false;
        ResetMainSystemInterface();
        ResetMainSystemFile();
    }
    UpdateMainSystemFile();
    UpdateMainSystemInterface();
}

void PeriodicMainSystemTask(uint16_t elapsed1ms) {
    PeriodicMainSystemFileTask(elapsed1ms);
    PeriodicMainSystemInterfaceTask(elapsed1ms);
}

void MainSystemRx(uint8_t link, uint8_t* frame, uint16_t size) {
    if (frame == nullptr || link >= MAIN_NETWORK_LINK_COUNT ||
        MainNetworkData[link].SystemNodeID == AN_NODE_NONE || frame[AN_SYS_FRAME_SOURCE] == AN_NODE_NONE ||
        frame[AN_SYS_FRAME_TYPE] == AN_SYS_TYPE_SLOT) {
        return;
    }
    if (size > AN_ENET_PAYLOAD_MAX) {
        size = AN_ENET_PAYLOAD_MAX;
    }
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t command = frame[AN_SYS_FRAME_COMMAND];
    const bool interfaceCommand = command == 29 || command == 30 || command == 31 || command == 36 ||
                                  command == AN_SYS_COMMAND_DISPLAY16;
    if (type == AN_SYS_TYPE_BROADCAST) {
        if (interfaceCommand) {
            MainSystemInterfaceRx(link, frame, size);
        }
        return;
    }
    if (frame[AN_SYS_FRAME_TARGET] != MainNetworkData[link].SystemNodeID) {
        return;
    }
    if ((type & AN_SYS_TYPE_RESPONSE) != 0) {
        if (command == 38) {
            MainSystemFileRxResponse(link, frame, size);
        } else if (command == 30 || command == 31 || command == 36 || command == AN_SYS_COMMAND_DISPLAY16) {
            MainSystemInterfaceRx(link, frame, size);
        }
        return;
    }
    if (interfaceCommand) {
        MainSystemInterfaceRx(link, frame, size);
    }
}

bool MainSystemIsActive(void) { return MainNetworkData[0].SystemNodeID != AN_NODE_NONE; }

AD_TIME_T GetMainSystemTime(void) {
    const RTC_TIME_T now = GetRealTime(false);
    return AD_TIME_T{now.CountMinutes, now.Milliseconds, now.ZoneOffset};
}

uint8_t GetMainSystemLinkNodeID(uint8_t link) {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeID : AN_NODE_NONE;
}

uint8_t GetMainSystemLinkTag(uint8_t link, bool advance) { return GetNetSystemLinkTag(link, advance); }

uint8_t* QueueMainSystemTx(uint8_t link, uint8_t type, uint8_t target, uint8_t command, uint16_t size,
                           AN_SYS_TX_T** record) {
    return QueueNetSystemRouterTx(link, type, target, command, size, record);
}

void FlushMainSystemTx(AN_SYS_TX_T* record, uint8_t* frame, uint16_t size) {
    if (record == nullptr || frame == nullptr || record->NetworkLink >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    const MAIN_NETWORK_DATA_T& data = MainNetworkData[record->NetworkLink];
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    if (data.SystemNodeID == AN_NODE_NONE || (type & AN_SYS_TYPE_ROUTER) != 0) {
        return;
    }
    const bool direct = AnSysTypeIsDirect(type);
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    if (direct && target == data.SystemNodeID) {
        record->RouteMask = 6;
        MainSystemRx(record->NetworkLink, frame, size);
        record->RouteMask = 0;
        return;
    }
    if (data.SystemNodeCount > 1 && frame[AN_SYS_FRAME_SOURCE] < data.SystemNodeCount) {
        FlushNetSystemRouterTx(record, direct ? target : AN_NODE_NONE, size);
    }
}

void SendMainSystemEmptyResponse(uint8_t link, const uint8_t* request) {
    if (request == nullptr) {
        return;
    }
    const uint8_t own = GetMainSystemLinkNodeID(link);
    const uint8_t to =
        request[AN_SYS_FRAME_SOURCE] == own ? request[AN_SYS_FRAME_TARGET] : request[AN_SYS_FRAME_SOURCE];
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame = QueueMainSystemTx(
        link,
        static_cast<uint8_t>((request[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_TAG_MASK) | AN_SYS_TYPE_RESPONSE), to,
        request[AN_SYS_FRAME_COMMAND], 0, &record);
    if (frame != nullptr) {
        FlushMainSystemTx(record, frame, 0);
    }
}
