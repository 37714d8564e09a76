/*
 * Sorts the system's incoming frames to their handlers and sends the node's own. MainSystemRx
 * decides by type, target and command, and a request that cannot finish at once is polled by
 * UpdateMainSystem on later passes. To send, a caller reserves a frame with QueueMainSystemTx,
 * fills it in place and passes it to FlushMainSystemTx, which delivers frames for the own node
 * straight back to MainSystemRx. UpdateMainSystem also sends the periodic status and control
 * frames. The active flag follows whether link 0 has a node ID.
 */
#include "MainSystem/MainSystem.h"

#include <cstring>

#include "DataAccessSystem/Das.h"
#include "Functions/ByteOrder.h"
#include "Hardware/Rtc.h"
#include "MainClass/Base/MainDataControl.h"
#include "MainFile/MainFile.h"
#include "MainFile/MainSystemFile.h"
#include "MainInterface/MainInterface.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"
#include "MainSystem/MainStatus.h"

MAIN_SYSTEM_DATA_T MainSystemData;

namespace {

struct {
    // A microsecond countdown for control frames, run down by UpdateMainSystemControl itself and
    // not by the periodic task.
    uint32_t Timer1us;
    uint8_t State;
    uint8_t Flags;  // bit 0: active
} MainSystemControlData;

constexpr uint32_t kControl1us = 200;
constexpr uint16_t kControlFrame = 120;
constexpr uint16_t kStatusPeriod1ms = 1000;
constexpr uint8_t kStatusTag = 63;
constexpr uint8_t AN_SYS_COMMAND_STATUS = 10;
constexpr uint8_t AN_SYS_COMMAND_GET_DISPLAY = 29;
constexpr uint8_t AN_SYS_COMMAND_SCOPE_DATA_BROADCAST = 120;
constexpr uint16_t kMainRevision = 448;
constexpr uint32_t kMainPart = 268507;

bool isInterfaceCommand(uint8_t command) {
    return command == 29 || command == 30 || command == 31 || command == 36 || command == 97;
}

// Responses the client, and when it does not take them the data-access engine, may be waiting for.
bool isClientResponse(uint8_t command) {
    return command == 0 || (command >= 2 && command <= 9) || (command >= 16 && command <= 19) ||
           (command >= 24 && command <= 28) || (command >= 32 && command <= 35) || command == 37 ||
           command == 120 || command == 121;
}

void sendNodeStatus() {
    for (uint8_t link = 0; link < MAIN_NETWORK_LINK_COUNT; link++) {
        const MAIN_NETWORK_DATA_T& data = MainNetworkData[link];
        const uint8_t id = data.SystemNodeID;
        // Without an ID in this range the node does not report on the link.
        if (id < 1 || id > 254) {
            continue;
        }
        const uint8_t mediaFlags = static_cast<uint8_t>(data.MediaFlagsNodePair >> 8);
        const uint8_t mediaNode = static_cast<uint8_t>(data.MediaFlagsNodePair);
        // Only the media node reports, unless the top media flag lets others report too. With the
        // pair 0x0005 node 7 stays silent; with 0x8005 it sends.
        if (mediaNode != id && (mediaFlags & 0x80) == 0) {
            continue;
        }
        AN_SYS_TX_T* record = nullptr;
        uint8_t* frame = QueueMainSystemTx(link, kStatusTag, 0, AN_SYS_COMMAND_STATUS, 16, &record);
        // No free entry: this link is left out until the next status round.
        if (frame == nullptr) {
            continue;
        }
        // The header takes the first 4 bytes; the sizes passed to queue and flush count the
        // payload alone.
        uint8_t* payload = frame + 4;
        payload[0] = 0;    // MediaFlags
        payload[1] = 255;  // FileSystemID
        payload[2] = 0;
        payload[3] = 0;
        PutU32Le(payload + 4, 0);  // FileHandle
        payload[8] = data.NodeClass;
        payload[9] = static_cast<uint8_t>(GetMainFileBootState());
        PutU16Le(payload + 10, kMainRevision);
        PutU32Le(payload + 12, kMainPart);
        FlushMainSystemTx(record, frame, 16);
        MainSystemData.TxCounterStatus++;
    }
}

}  // namespace

void UpdateMainSystemControl(void) {
    auto& s = MainSystemControlData;
    const uint32_t elapsed = MainStatusData.ElapsedTime1us;
    s.Timer1us = s.Timer1us > elapsed ? s.Timer1us - elapsed : 0;
    s.Flags = MainSystemIsActive() ? 1 : 0;
    // At most one control frame goes out per pass, however many 200 us periods have gone by.
    if (s.Flags == 0 || s.Timer1us != 0) {
        return;
    }
    // Restarted before the frame is reserved, so a pass that finds no entry or has nothing to send
    // also waits a full period.
    s.Timer1us = kControl1us;
    AN_SYS_TX_T* record = nullptr;
    // Reserves the largest size because the number of pairs is not known yet; the flush below
    // gives the real one. For this broadcast the target field carries the node class.
    uint8_t* frame =
        QueueMainSystemTx(0, AN_SYS_TYPE_BROADCAST, MainNetworkData[0].NodeClass, 0, kControlFrame, &record);
    if (frame == nullptr) {
        return;
    }
    uint8_t pairs = 0;
    const uint8_t command = UpdateMainDataControl16(frame + 4, AD_SYS_CONTROL16_PAIRS, &pairs);
    // Command 0 means there is nothing to send.
    if (command == 0) {
        return;  // the reserved entry stays free
    }
    frame[AN_SYS_FRAME_COMMAND] = command;
    FlushMainSystemTx(record, frame, static_cast<uint16_t>(AD_SYS_CONTROL16_STEP_SIZE + 4u * pairs));
}

void MainSystemControlRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    // Drops frames too short to hold the fixed part, and the node's own broadcasts.
    if (size < AD_SYS_CONTROL16_STEP_SIZE || link >= MAIN_NETWORK_LINK_COUNT ||
        frame[AN_SYS_FRAME_SOURCE] == MainNetworkData[link].SystemNodeID) {
        return;
    }
    // A pair takes 4 bytes and an incomplete one is ignored: 10 bytes after the fixed part give 2
    // pairs. The count is then capped at AD_SYS_CONTROL16_PAIRS.
    const uint16_t pairs = static_cast<uint16_t>((size - AD_SYS_CONTROL16_STEP_SIZE) / 4);
    MainDataControl16Rx(
        link, frame[AN_SYS_FRAME_COMMAND], frame[AN_SYS_FRAME_SOURCE], frame[AN_SYS_FRAME_TARGET], frame + 4,
        static_cast<uint8_t>(pairs < AD_SYS_CONTROL16_PAIRS ? pairs : AD_SYS_CONTROL16_PAIRS));
}

void InitializeMainSystem(void) {
    std::memset(&MainSystemData, 0, sizeof(MainSystemData));
    std::memset(&MainSystemControlData, 0, sizeof(MainSystemControlData));
    // 255 stands for no node and 448 is the lowest access ID, so no node starts with raised
    // access.
    MainSystemData.AccessNode = 255;
    MainSystemData.AccessID = 448;
    InitializeMainSystemFile();
    InitializeMainSystemClient();
    InitializeMainSystemInterface();
    InitializeMainSystemDas();
}

// Only marks the state; the work is done by the next UpdateMainSystem, not inside the caller.
void ResetMainSystem(void) { MainSystemData.State = MAIN_SYSTEM_STATE_RESET; }

void UpdateMainSystem(void) {
    MAIN_SYSTEM_DATA_T& d = MainSystemData;
    switch (d.State) {
        case MAIN_SYSTEM_STATE_RESET:
            d.PollState = MAIN_SYSTEM_POLL_NONE;
            d.TaskResult = 0;
            // Also clears the active flag, so MainSystemIsActive is false until the idle state
            // next finds a node ID.
            d.Flags = 0;
            d.FramePaySize = 0;
            d.AccessNode = 255;
            d.AccessID = 448;
            ResetMainSystemInterface();
            ResetMainInterface();
            ResetMainSystemFile();
            ResetMainSystemClient();
            d.State = MAIN_SYSTEM_STATE_IDLE;
            break;
        case MAIN_SYSTEM_STATE_IDLE:
            if (MainNetworkData[0].SystemNodeID != AN_NODE_NONE) {
                d.Flags |= MAIN_SYSTEM_FLAG_ACTIVE;
                // Status is sent only from idle, so it waits while a command is being polled.
                if (d.Timer1ms == 0) {
                    d.State = MAIN_SYSTEM_STATE_NODE_STATUS;
                }
            } else {
                d.Flags &= static_cast<uint8_t>(~MAIN_SYSTEM_FLAG_ACTIVE);
            }
            break;
        case MAIN_SYSTEM_STATE_NODE_STATUS:
            sendNodeStatus();
            d.Timer1ms = kStatusPeriod1ms;
            d.State = MAIN_SYSTEM_STATE_IDLE;
            break;
        case MAIN_SYSTEM_STATE_POLLING:
            // Keeps polling, one call per pass, until the command reports that it is finished.
            if (!PollMainSystemCommand()) {
                d.State = MAIN_SYSTEM_STATE_IDLE;
            }
            break;
        default:
            d.State = MAIN_SYSTEM_STATE_RESET;
            break;
    }
    UpdateMainSystemFile();
    UpdateMainSystemClient();
    UpdateMainSystemControl();
    UpdateMainSystemInterface();
    // An idle node whose timer ran out sends its next command now, not on the next tick.
    PeriodicMainSystemDasTask(0);
}

void PeriodicMainSystemTask(uint16_t elapsed1ms) {
    MainSystemData.Timer1ms = MainSystemData.Timer1ms > elapsed1ms
                                  ? static_cast<uint16_t>(MainSystemData.Timer1ms - elapsed1ms)
                                  : 0;
    PeriodicMainSystemFileTask(elapsed1ms);
    PeriodicMainSystemClientTask(elapsed1ms);
    PeriodicMainSystemInterfaceTask(elapsed1ms);
    PeriodicMainSystemDasTask(elapsed1ms);
}

void MainSystemRx(uint8_t link, uint8_t* frame, uint16_t size) {
    if (frame == nullptr) {
        return;
    }
    // The size is cut before the frame is logged or handed on, so the handlers never see more than
    // the maximum payload.
    if (size > AN_ENET_PAYLOAD_MAX) {
        size = AN_ENET_PAYLOAD_MAX;
    }
    // Logged before any filtering, so frames that are then dropped or meant for other nodes are
    // passed to the log as well.
    LogMainSystemDasFrame(link, frame, size);
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    const uint8_t own = MainNetworkData[link].SystemNodeID;
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    const uint8_t command = frame[AN_SYS_FRAME_COMMAND];
    // A link without a node ID takes no frames, and a frame without a valid source has nobody to
    // answer.
    if (own == AN_NODE_NONE || source == AN_NODE_NONE || type == AN_SYS_TYPE_SLOT) {
        return;
    }
    // Must come before the target check, because the target of a broadcast need not be a node ID;
    // control frames put the node class there.
    if (type == AN_SYS_TYPE_BROADCAST) {
        if (command == AN_SYS_COMMAND_FAULT16 || command == AN_SYS_COMMAND_STATUS16 || command == 96 ||
            command == 98) {
            MainSystemControlRx(link, frame, size);
        } else if (isInterfaceCommand(command)) {
            MainSystemInterfaceRx(link, frame, size);
        } else if (command == AN_SYS_COMMAND_SCOPE_DATA_BROADCAST) {
            MainSystemDasRxBroadcast(link, frame, size);
        }
        return;
    }
    if (target != own) {
        return;
    }
    // The response bit has to be tested before requests are handled, since the same command
    // numbers, such as 30, occur in both directions.
    if ((type & AN_SYS_TYPE_RESPONSE) != 0) {
        if (command == 30 || command == 31 || command == 36 || command == 97) {
            MainSystemInterfaceRx(link, frame, size);
        } else if (command == AN_SYS_COMMAND_FILE_ACCESS) {
            MainSystemFileRxResponse(link, frame, size);
        } else if (command == AN_SYS_COMMAND_GET_DISPLAY) {
            MainSystemDasRxResponse(link, frame, size);
        } else if (isClientResponse(command) && !MainSystemClientRx(link, frame, size)) {
            MainSystemDasRxResponse(link, frame, size);
        }
        return;
    }
    if (isInterfaceCommand(command)) {
        MainSystemInterfaceRx(link, frame, size);
        return;
    }
    // These commands are dropped here without a response when they come as requests.
    if (command == AN_SYS_COMMAND_SYSTEM || command == AN_SYS_COMMAND_STATUS ||
        command == AN_SYS_COMMAND_FILE_ACCESS) {
        return;
    }
    if (command == AN_SYS_COMMAND_QUERY) {
        if (size > 0) {
            NetSystemTxQuery(link, source, frame[AN_SYS_FRAME_HEADER], type & AN_SYS_TYPE_TAG_MASK);
        }
        return;
    }
    // One command at a time: one that arrives while the previous is still served is dropped.
    if (MainSystemData.State == MAIN_SYSTEM_STATE_POLLING) {
        return;
    }
    // Set only for a command that is really taken up; one dropped because of polling does not
    // count as a message.
    MainSystemData.Flags |= MAIN_SYSTEM_FLAG_MESSAGE;
    MainSystemData.TaskResult = 0;
    ProcessMainSystemCommand(link, frame, size);
    // A poll state left behind by ProcessMainSystemCommand means the work is not finished. The
    // first poll follows at once, so a quick command ends here without waiting for the next pass.
    if (MainSystemData.PollState != MAIN_SYSTEM_POLL_NONE) {
        MainSystemData.State = MAIN_SYSTEM_STATE_POLLING;
        if (!PollMainSystemCommand()) {
            MainSystemData.State = MAIN_SYSTEM_STATE_IDLE;
        }
    }
}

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
    // Without a node ID, or with the router bit set in the type, the frame is not sent.
    if (data.SystemNodeID == AN_NODE_NONE || (type & AN_SYS_TYPE_ROUTER) != 0) {
        return;
    }
    const bool direct = AnSysTypeIsDirect(type);
    const uint8_t target = frame[AN_SYS_FRAME_TARGET];
    if (target == data.SystemNodeID) {
        // Keeps the entry reserved while the own node handles it.
        record->RouteMask = 6;
        // This may recurse: handling a request can queue a response to the own node, which comes
        // back through this function with another entry. The reserved mask stops that response
        // from taking this one.
        MainSystemRx(record->NetworkLink, frame, size);
        record->RouteMask = 0;
        // A direct frame to the own node is done now. A broadcast whose target field merely equals
        // the own ID still has to reach the other nodes.
        if (direct) {
            return;
        }
    }
    // Sends only when another node is present and the source ID is below the node count: with a
    // count of 3, source 2 passes and source 3 does not.
    if (data.SystemNodeCount > 1 && frame[AN_SYS_FRAME_SOURCE] < data.SystemNodeCount) {
        // Frames that are not direct are routed with 255 in place of a node.
        FlushNetSystemRouterTx(record, direct ? target : static_cast<uint8_t>(255), size);
        LogMainSystemDasFrame(record->NetworkLink, frame, size);
    }
}

void SendMainSystemErrorResponse(uint8_t link, const uint8_t* request, uint8_t error, uint16_t value) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    const uint8_t own = MainNetworkData[link].SystemNodeID;
    const uint8_t source = request[AN_SYS_FRAME_SOURCE];
    // Done before the response is queued, so access is lowered even if no entry is free.
    DropMainSystemAccessOnError(source, error);
    // If the request carries the own node as its source, the response is addressed to the
    // request's target instead.
    const uint8_t to = source == own ? request[AN_SYS_FRAME_TARGET] : source;
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame = QueueMainSystemTx(
        link,
        static_cast<uint8_t>((request[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_TAG_MASK) | AN_SYS_TYPE_RESPONSE), to,
        0, 4, &record);
    if (frame == nullptr) {
        return;
    }
    // An error response has command 0 and carries the failed command, the error and a
    // little-endian value: 0x1234 is sent as 0x34, 0x12.
    frame[4] = request[AN_SYS_FRAME_COMMAND];
    frame[5] = error;
    PutU16Le(frame + 6, value);
    FlushMainSystemTx(record, frame, 4);
}

void SendMainSystemEmptyResponse(uint8_t link, const uint8_t* request) {
    if (link >= MAIN_NETWORK_LINK_COUNT) {
        return;
    }
    const uint8_t own = MainNetworkData[link].SystemNodeID;
    const uint8_t source = request[AN_SYS_FRAME_SOURCE];
    AN_SYS_TX_T* record = nullptr;
    // Repeats the request's tag and command, so the receiver can match the response to its
    // request; there is no payload.
    uint8_t* frame = QueueMainSystemTx(
        link,
        static_cast<uint8_t>((request[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_TAG_MASK) | AN_SYS_TYPE_RESPONSE),
        source == own ? request[AN_SYS_FRAME_TARGET] : source, request[AN_SYS_FRAME_COMMAND], 0, &record);
    if (frame != nullptr) {
        FlushMainSystemTx(record, frame, 0);
    }
}

uint8_t GetMainSystemLinkNodeID(uint8_t link) {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeID : AN_NODE_NONE;
}

bool MainSystemIsActive(void) { return (MainSystemData.Flags & MAIN_SYSTEM_FLAG_ACTIVE) != 0; }

uint16_t GetMainSystemResetCount(void) { return MainSystemData.ResetCounter; }

uint8_t GetMainSystemLinkTag(uint8_t link, bool advance) { return GetNetSystemLinkTag(link, advance); }

uint16_t GetMainSystemAccessID(uint8_t node) {
    // Asking for 255 returns the current ID whichever node holds it; a node other than the stored
    // one gets 448.
    return node == 255 || node == MainSystemData.AccessNode ? MainSystemData.AccessID : 448;
}

void DropMainSystemAccessOnError(uint8_t node, uint8_t error) {
    // Error 0, error 4 and busy leave the access as it is; another error from the stored node
    // takes it back to 448.
    if (node == MainSystemData.AccessNode && error != 0 && error != 4 && error != AD_SYS_ERROR_BUSY) {
        MainSystemData.AccessID = 448;
    }
}

void SetMainSystemAccessID(uint8_t node, uint16_t id) {
    if (node == 255) {
        return;
    }
    // Only one node is remembered, so a new one replaces the previous holder, which then reads as
    // 448.
    MainSystemData.AccessNode = node;
    // Kept within 448 to 511: 300 becomes 448 and 600 becomes 511.
    MainSystemData.AccessID = id < 448 ? 448 : id > 511 ? 511 : id;
}

AD_TIME_T GetMainSystemTime(void) {
    const RTC_TIME_T now = GetRealTime(false);
    return AD_TIME_T{now.CountMinutes, now.Milliseconds, now.ZoneOffset};
}

bool MainSystemTimeIsValid(void) { return RtcData.RealTimeClock == RTC_STATUS_VALID; }

bool CheckMainSystemMessage(void) {
    const bool message = (MainSystemData.Flags & MAIN_SYSTEM_FLAG_MESSAGE) != 0;
    // Reading clears the flag, so a second call returns false until another command has been taken
    // up.
    MainSystemData.Flags &= static_cast<uint8_t>(~MAIN_SYSTEM_FLAG_MESSAGE);
    return message;
}
