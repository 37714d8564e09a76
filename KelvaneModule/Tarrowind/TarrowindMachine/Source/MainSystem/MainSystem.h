#pragma once
// The node's system messages: the receive dispatch, the command server, the periodic broadcasts,
// the request client and the node's time and access. On the UpdateMain thread only.

#include <cstdint>

#include "MainNetwork/NetSystemRouter.h"
#include "MainSystem/AdSysTypes.h"

// Node error codes (AD_SYS_ERROR_ENUM) used by the node's clients and servers.
enum : uint8_t {
    AD_SYS_ERROR_NONE = 0,
    AD_SYS_ERROR_COMMAND = 1,
    AD_SYS_ERROR_VALUE = 3,
    AD_SYS_ERROR_BUSY = 6,
    AD_SYS_ERROR_READ_ONLY = 7,
    AD_SYS_ERROR_STORAGE = 9,
    AD_SYS_ERROR_TIMEOUT = 29,
    AD_SYS_ERROR_MEDIA = 30,
    AD_SYS_ERROR_FILE = 31,
    AD_SYS_ERROR_SIZE = 33,
    AD_SYS_ERROR_OFFSET = 34,
    AD_SYS_ERROR_SEQUENCE = 35,
};

void InitializeMainSystem(void);
void ResetMainSystem(void);
void UpdateMainSystem(void);
void PeriodicMainSystemTask(uint16_t elapsed1ms);
// A system frame delivered to the node on `link` (payload size `size`).
void MainSystemRx(uint8_t link, uint8_t* frame, uint16_t size);
// The node takes part in the system: link 0 has a node ID.
bool MainSystemIsActive(void);
// The node clock.
AD_TIME_T GetMainSystemTime(void);
// The own node ID on a link; 255 above link 1.
uint8_t GetMainSystemLinkNodeID(uint8_t link);
uint8_t GetMainSystemLinkTag(uint8_t link, bool advance);
// Reserves a transmit frame with its header filled (null when none is free); the frame goes out
// with FlushMainSystemTx.
uint8_t* QueueMainSystemTx(uint8_t link, uint8_t type, uint8_t target, uint8_t command, uint16_t size,
                           AN_SYS_TX_T** record);
void FlushMainSystemTx(AN_SYS_TX_T* record, uint8_t* frame, uint16_t size);
// Answers `request` (a received frame) with its command and no payload.
void SendMainSystemEmptyResponse(uint8_t link, const uint8_t* request);
