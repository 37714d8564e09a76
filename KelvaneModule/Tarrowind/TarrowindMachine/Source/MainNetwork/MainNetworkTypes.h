#pragma once
// Constants and records shared by the router client, the loop client and the system layer.
//
// A system frame is handled as bytes: {Type, Source (or slot Index), Target (or the sender's
// Class in a broadcast), Command} followed by the payload. Sizes passed between the layers are
// payload sizes.

#include <cstdint>

// Routes: how a link reaches the network.
enum : uint8_t {
    AN_ROUTE_NONE = 0,
    AN_ROUTE_CLIENT_UNET = 1,  // the router client, over UDP
    AN_ROUTE_CLIENT_LOOP = 2,  // the loop to the local data-access host
};
constexpr uint8_t AN_ROUTE_COUNT = 3;

// Status flags of a route (AN_STATUS_T).
enum : uint8_t {
    AN_STATUS_FLAG_UP = 0x01,
    AN_STATUS_FLAG_ACTIVE = 0x02,
};

constexpr uint8_t AD_SYS_CLASS_MONITOR = 47;
constexpr uint8_t AN_NODE_NONE = 255;
constexpr uint8_t AN_NODE_TABLE_SIZE = 32;
constexpr uint16_t AN_ENET_PAYLOAD_MAX = 544;

// System frame header.
constexpr uint32_t AN_SYS_FRAME_TYPE = 0;
constexpr uint32_t AN_SYS_FRAME_SOURCE = 1;
constexpr uint32_t AN_SYS_FRAME_TARGET = 2;  // Class in a broadcast
constexpr uint32_t AN_SYS_FRAME_COMMAND = 3;
constexpr uint32_t AN_SYS_FRAME_HEADER = 4;
constexpr uint8_t AN_SYS_TYPE_BROADCAST = 0x00;
constexpr uint8_t AN_SYS_TYPE_SLOT = 0x40;
constexpr uint8_t AN_SYS_TYPE_RESPONSE = 0x40;  // bit 6 of a tagged type
constexpr uint8_t AN_SYS_TYPE_TAG_MASK = 0x3F;
constexpr uint8_t AN_SYS_TYPE_ROUTER = 0x80;  // bit 7: the router protocol

enum : uint8_t {
    AN_SYS_COMMAND_SYSTEM = 1,
    AN_SYS_COMMAND_QUERY = 2,
    AN_SYS_COMMAND_CONTROL16 = 96,
    AN_SYS_COMMAND_DISPLAY16 = 97,
    AN_SYS_COMMAND_FEEDBACK16 = 98,
    AN_SYS_COMMAND_BURST_FIRST = 99,
    AN_SYS_COMMAND_BURST_LAST = 119,
};

enum : uint8_t {
    AN_SYS_QUERY_PING = 0,
    AN_SYS_QUERY_SERIAL = 1,
    AN_SYS_QUERY_INFORMATION = 2,
};

// Router protocol commands (Type 0x80 | tag, response 0xC0 | tag).
enum : uint8_t {
    AN_ENET_COMMAND_ECHO = 0,
    AN_ENET_COMMAND_STATUS = 1,
    AN_ENET_COMMAND_ADDRESS = 2,
    AN_ENET_COMMAND_SYSTEM_ID = 3,
};

// A node-table request: the serial (MAC), where the node is reached and its parent.
typedef struct {
    uint32_t SerialLow;
    uint16_t SerialHigh;
    uint16_t RouteNodePair;  // route in the high byte, node in the low byte
    uint8_t ParentNodeID;
    uint8_t Link;
} AN_SYS_ID_REQUEST_T;

// True for a tagged (direct) frame type: neither broadcast nor slot.
inline bool AnSysTypeIsDirect(uint8_t type) {
    return type != AN_SYS_TYPE_BROADCAST && type != AN_SYS_TYPE_SLOT;
}

// The serial of a MAC: high = bytes 0-1, low = bytes 2-5, both as big-endian numbers.
inline void AnSerialFromMac(const uint8_t* mac, uint32_t* low, uint16_t* high) {
    *high = static_cast<uint16_t>((mac[0] << 8) | mac[1]);
    *low = (static_cast<uint32_t>(mac[2]) << 24) | (static_cast<uint32_t>(mac[3]) << 16) |
           (static_cast<uint32_t>(mac[4]) << 8) | mac[5];
}
