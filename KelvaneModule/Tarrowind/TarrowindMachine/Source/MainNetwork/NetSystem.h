#pragma once
// The system layer: the machine network's node table (32 addresses with serial, proxy, route and
// parent), the system master's status, the routing of system frames between the routes and the
// node, and the network query. Frames are passed as bytes (4-byte header + payload) with their
// payload size. On the UpdateMain thread only.

#include <cstdint>

#include "MainNetwork/MainNetworkTypes.h"

enum : uint8_t {
    NET_SYS_STATE_RESET = 0,
    NET_SYS_STATE_SERIAL = 1,
    NET_SYS_STATE_IDLE = 2,
};

constexpr uint16_t NET_SYS_MASTER_TIMEOUT_1MS = 5250;
// Time-outs are not advanced by a batch this long or longer, so a stalled caller keeps its network.
constexpr uint16_t NET_SYS_LONG_BATCH_1MS = 66;

void InitializeNetSystem(void);
void ResetNetSystem(void);
void PeriodicNetSystemTask(uint16_t elapsed1ms);
void UpdateNetSystem(void);

uint16_t GetNetSystemRouteNodePair(uint8_t link, uint8_t node);
bool SetNetSystemID(uint8_t node, const AN_SYS_ID_REQUEST_T* request);
bool GetNetSystemID(uint8_t node, AN_SYS_ID_REQUEST_T* request);
void ResetNetSystemRoute(uint8_t route);
bool SetNetSystemENetProxy(uint8_t node, const uint8_t* mac);
bool GetNetSystemENetMac(uint8_t node, uint8_t* mac);
// Whether a system frame from the router with this network serial may be taken.
bool CheckNetSystemENetFrame(const uint8_t* networkSerial, const uint8_t* header);
uint8_t GetNetSystemRouteTag(uint8_t route);
uint8_t GetNetSystemLinkTag(uint8_t link, bool advance);

// A frame arriving on `link` from `route` (0: the own side, 1: the router, 2: the loop).
void NetSystemRx(uint8_t link, uint8_t* frame, uint16_t size, uint8_t route);
// Routes and queues a frame; false only for a null frame, a router-protocol type, a route above 2
// or a full queue.
bool NetSystemTx(uint8_t link, uint8_t* frame, uint16_t size, uint8_t route);
void NetSystemTxQuery(uint8_t link, uint8_t requester, uint8_t query, uint8_t tag);
