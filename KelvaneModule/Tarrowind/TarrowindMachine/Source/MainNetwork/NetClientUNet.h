#pragma once
// The router client (route 1, link 0 only): finds the machine's router, obtains a node address
// and a system ID, announces the node's status, and carries system frames to and from the
// router. Functions taking a link ignore any link other than 0. On the UpdateMain thread only.

#include <cstdint>

#include "MainNetwork/MainNetworkTypes.h"

typedef enum : uint8_t {
    NC_UNET_STATE_RESET = 0,
    NC_UNET_STATE_LINKING = 1,
    NC_UNET_STATE_STATUS_WAIT = 2,
    NC_UNET_STATE_STATUS_BROADCAST = 3,
    NC_UNET_STATE_ADDRESS_REQUEST = 4,
    NC_UNET_STATE_ADDRESS_WAIT = 5,
    NC_UNET_STATE_SYSTEM_ID_REQUEST = 6,
    NC_UNET_STATE_SYSTEM_ID_WAIT = 7,
    NC_UNET_STATE_ACTIVE = 8,
    NC_UNET_STATE_ACTIVE_BROADCAST = 9,
} NC_UNET_STATE_ENUM;

enum : uint8_t { NC_UNET_FLAG_ECHO = 0x01 };

constexpr uint16_t NC_UNET_ROUTER_TIMEOUT_1MS = 5000;

typedef struct {
    uint32_t EchoRxCounter;
    uint32_t EchoTxCounter;
    uint32_t AddressRxCounter;
    uint32_t AddressTxCounter;
    uint32_t SystemIdRxCounter;
    uint32_t SystemIdTxCounter;
    uint32_t StatusRxCounter;
    uint32_t StatusTxCounter;
    uint32_t MessageRxCounter;
    uint32_t MessageTxCounter;
    uint32_t InternalRxCounter;
    uint32_t InternalTxCounter;
} NET_CLIENT_UNET_STATISTICS_T;

extern NET_CLIENT_UNET_STATISTICS_T NetClientUNetStatistics;
extern uint32_t NetClientUNetRouterIp;
extern uint8_t NetClientUNetRouterMac[6];
extern uint8_t NetClientUNetRouterCount;

void InitializeNetClientUNet(void);
void ResetNetClientUNet(uint8_t link);
void PeriodicNetClientUNetTask(uint16_t elapsed1ms);
void UpdateNetClientUNet(void);
// Every datagram the link's frame function accepted: the whole frame and its IPv4 header.
void NetClientUNetRx(uint8_t* frame, uint8_t* ip);
bool TxNetClientUNetMessage(uint8_t link, uint8_t* frame, uint16_t size);
bool TxNetClientUNetSysId(const AN_SYS_ID_REQUEST_T* request);
uint8_t GetNetClientUNetStatus(uint8_t link);
uint8_t GetNetClientUNetAddress(uint8_t link);
NC_UNET_STATE_ENUM GetNetClientUNetState(void);
// The router's last status {Flags, Class, NodeCount, ParentNodeID}.
const uint8_t* GetNetClientUNetRouterStatus(void);
