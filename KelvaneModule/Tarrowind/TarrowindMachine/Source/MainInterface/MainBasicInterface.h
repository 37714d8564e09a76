#pragma once
// The basic interface: the interface client sends the operator's events (Interface16, command
// 36) on link 0 to the node whose display is current (20 ms per try, 4 sends); the interface
// host answers Interface16 commands addressed to the node and keeps the change counter of the
// node's own interface. On the UpdateMain thread only.

#include <cstdint>

#include "MainInterface/MainInterfaceWire.h"
#include "MainNetwork/MainNetworkTypes.h"

enum : uint8_t {
    MBIC_STATE_RESET = 0,
    MBIC_STATE_IDLE = 1,
    MBIC_STATE_RESPONSE_WAIT = 2,
};

enum : uint16_t {
    MBIC_FLAG_ACTIVE = 0x0001,
    MBIC_FLAG_VALID_EVENT = 0x0002,
};

typedef struct {
    uint8_t State;
    uint32_t LastEvent1ms;
    uint16_t Timer1ms;
    uint16_t EventPaySize;
    uint16_t LastEventID, LastEventToken, LastEventSymbol;
    int16_t LastEventCount;
    uint16_t Flags;
    uint8_t RetryCount;
    uint8_t CommandLink, CommandNode, CommandType;
    uint8_t Interface16[AN_ENET_PAYLOAD_MAX];
} MB_INTERFACE_CLIENT_DATA_T;

extern MB_INTERFACE_CLIENT_DATA_T MainBasicInterfaceClientData;

constexpr uint16_t MBIC_RESPONSE_1MS = 20;

void InitializeMainBasicInterfaceClient(void);
void ResetMainBasicInterfaceClient(void);
void UpdateMainBasicInterfaceClient(void);
void PeriodicMainBasicInterfaceClientTask(uint16_t elapsed1ms);
void MainBasicInterfaceClientRx(uint8_t link, const uint8_t* frame, uint16_t size);

// Each returns 1 when queued or when the event does not apply, 0 while another event waits.
uint8_t QueueMainBasicInterfaceButtonEvent(uint16_t eventId, uint16_t buttonId, const AD_SYS_FIELD16_T* pairs,
                                           uint16_t count);
uint8_t QueueMainBasicInterfaceAdjustEvent(uint16_t token, uint16_t unit, uint16_t oldValue, int16_t count);
uint8_t QueueMainBasicInterfaceModifyEvent(uint16_t token, uint16_t unit, uint16_t oldValue,
                                           uint16_t newValue);
// An event waits or is under way, or the node runtime is not ready.
bool MainBasicInterfaceEventIsQueued(void);
uint32_t GetMainBasicInterfaceEventTime(void);
uint16_t GetMainBasicInterfaceEventID(void);
uint16_t GetMainBasicInterfaceEventToken(void);
uint16_t GetMainBasicInterfaceEventSymbol(void);
int16_t GetMainBasicInterfaceEventCount(void);
int16_t ConsumeMainBasicInterfaceAdjust(void);
uint16_t ConsumeMainBasicInterfaceButton(void);

// The interface host.
void InitializeMainBasicInterfaceHost(void);
void ResetMainBasicInterfaceHost(void);
// An Interface16 command delivered to the node: handed to the dictionary and answered empty.
void MainBasicInterfaceHostRx(uint8_t link, const uint8_t* frame, uint16_t size);
uint8_t GetMainBasicInterfaceChangeCounter(void);
// Returns the counter and advances it (255 wraps to 1).
uint8_t GetNextMainBasicInterfaceChangeCounter(void);
