#pragma once
// The system layer's transmit queues: fixed entries per frame kind, each with the routes still
// to serve. The sender offers every waiting frame to its routes on every pass until each route
// took it or went down. On the UpdateMain thread only.

#include <cstdint>

typedef struct {
    uint16_t RouteMask;  // bit n: route n still to be served; 0 = the entry is free
    uint16_t PayloadSize;
    uint8_t NetworkLink;
} AN_SYS_TX_T;

constexpr uint16_t NET_SYS_ROUTER_BROADCAST_COUNT = 16;
constexpr uint16_t NET_SYS_ROUTER_BROADCAST_PAYLOAD = 120;
constexpr uint16_t NET_SYS_ROUTER_SLOT_COUNT = 2;
constexpr uint16_t NET_SYS_ROUTER_SLOT_PAYLOAD = 8;
constexpr uint16_t NET_SYS_ROUTER_MINI_COUNT = 32;
constexpr uint16_t NET_SYS_ROUTER_MINI_PAYLOAD = 16;
constexpr uint16_t NET_SYS_ROUTER_FULL_COUNT = 8;
constexpr uint16_t NET_SYS_ROUTER_FULL_PAYLOAD = 544;

enum : uint8_t {
    NS_ROUTER_STATE_RESET = 0,
    NS_ROUTER_STATE_IDLE = 1,
};

void InitializeNetSystemRouter(void);
void ResetNetSystemRouter(void);
void PeriodicNetSystemRouterTask(uint16_t elapsed1ms);
void UpdateNetSystemRouter(void);

// Reserves a frame of the queue for `type` with its header filled; null when none is free or the
// size is above the queue's limit. The record (through `record`) is released by the flush.
uint8_t* QueueNetSystemRouterTx(uint8_t link, uint8_t type, uint8_t target, uint8_t command, uint16_t size,
                                AN_SYS_TX_T** record);
void FlushNetSystemRouterTx(AN_SYS_TX_T* record, uint8_t target, uint16_t size);

// Copy a frame into a queue for the routes in `routeMask` (1 and 2 only). False when no entry is
// free.
bool NetSystemRouterTxBroadcast(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask);
bool NetSystemRouterTxSlot(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask);
bool NetSystemRouterTxMini(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask);
bool NetSystemRouterTxFull(uint8_t link, const uint8_t* frame, uint16_t size, uint16_t routeMask);
