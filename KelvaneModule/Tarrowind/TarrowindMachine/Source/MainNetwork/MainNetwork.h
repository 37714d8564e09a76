#pragma once
// The two network links of the node and the route table that ties them to the clients. Link 0 is
// the node on the machine network (route 1, the router client, once a router is accepted); link 1
// belongs to the data-access host (route 2, the loop client). All on the UpdateMain thread.

#include <cstdint>

#include "MainNetwork/MainNetworkTypes.h"

enum : uint8_t {
    MAIN_NETWORK_LINK_FLAG_ROOT = 0x01,
    MAIN_NETWORK_LINK_FLAG_SUSPEND = 0x02,
};
constexpr uint8_t MAIN_NETWORK_LINK_COUNT = 2;

typedef struct {
    uint32_t StatusCounter;       // system status broadcasts accepted
    uint16_t Status1ms;           // system master time-out
    uint16_t MediaFlagsNodePair;  // media flags (high) and media node (low); 255 when none
    uint8_t State;                // system-layer state
    uint8_t Flags;                // MAIN_NETWORK_LINK_FLAG_*
    uint16_t RouteBurstAllMask;   // bit per route: burst commands 99-119 may leave there
    uint8_t ResetCounter;         // the master's reset count
    uint8_t SystemNodeCount;      // node addresses in use (highest known + 1)
    uint8_t SystemNodeID;         // own node ID; 255 = none
    uint8_t ParentNodeID;
    uint8_t LockNodeID;
    uint8_t NodeClass;    // 47 after a full reset
    uint8_t SystemClass;  // class of the system master; 0 = none
    uint8_t Route;        // AN_ROUTE_*
    uint8_t RouteIndex;
    uint8_t RouteSerial[12];
    uint8_t SystemSerial[6];
} MAIN_NETWORK_DATA_T;

extern MAIN_NETWORK_DATA_T MainNetworkData[MAIN_NETWORK_LINK_COUNT];
extern uint16_t MainNetworkClientMask;
extern uint16_t MainNetworkRouterMask;

void InitializeMainNetwork(void);
void ResetMainNetworkLink(uint8_t link, bool full);
void ResetMainNetwork(uint8_t link, bool full);
void PeriodicMainNetworkTask(uint16_t elapsed1ms);
void UpdateMainNetwork(void);
uint8_t GetMainNetworkStatus(uint8_t link, uint8_t route);
uint8_t GetMainNetworkNodes(uint8_t link, uint8_t route);
bool TxMainNetworkMessage(uint8_t link, uint8_t route, uint8_t* frame, uint16_t size);
bool TxMainNetworkSysId(uint8_t link, uint8_t route, const AN_SYS_ID_REQUEST_T* request);
void SetMainNetworkLinkNodeID(uint8_t link, uint8_t id, uint8_t parent);
void SetMainNetworkLinkSystemSerial(uint8_t link, const uint8_t* serial);
void SuspendMainNetworkLinkStatus(uint8_t link, bool on);
bool SetMainNetworkLink(uint8_t link, uint8_t route, uint8_t index, const uint8_t* serial, uint8_t length);
void ReleaseMainNetworkLink(uint8_t link);
bool GetMainNetworkLink(uint8_t route, uint8_t index);
bool FindMainNetworkLink(uint8_t route, const uint8_t* serial, uint8_t length);
// The UDP link's frame function: takes a frame of the ENET_FRAME_T layout (612-byte buffer).
bool MainNetworkENetRx(uint16_t vlan, uint16_t etherType, uint8_t* frame, uint8_t* ip, uint32_t length);
