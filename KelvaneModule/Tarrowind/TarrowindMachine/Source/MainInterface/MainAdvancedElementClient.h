#pragma once
// The element client: reads (Get Element, command 30) or writes (Set Element, command 31)
// elements of another node for the machine facade, one request at a time: 100 ms per try, 4
// sends, and an answer kept for 3000 ms or until it is read. On the UpdateMain thread only.

#include <cstdint>

#include "MainInterface/MainInterfaceWire.h"
#include "MainNetwork/MainNetworkTypes.h"

enum : uint8_t {
    MAEC_STATE_RESET = 0,
    MAEC_STATE_IDLE = 1,
    MAEC_STATE_RESPONSE_WAIT = 2,
    MAEC_STATE_RESPONSE_READY = 3,
};

enum : uint8_t {
    MAEC_FLAG_VALID_COMMAND = 0x01,
    MAEC_FLAG_VALID_RESPONSE = 0x02,
    MAEC_FLAG_RESPONSE_READ = 0x04,  // the answer was handed out: release at the next update
};

typedef struct {
    uint8_t State;
    uint32_t RequestSerial;
    uint16_t Timer1ms;
    uint16_t PayloadSize;
    uint8_t Flags;
    uint8_t RetryCount;
    uint8_t NetworkLink;    // 2 = none
    uint8_t SystemCommand;  // 30 or 31; 0 = none
    uint8_t CommandNode;    // 255 = none
    uint8_t CommandType;    // type byte sent
    uint8_t Payload[AN_ENET_PAYLOAD_MAX];
} MA_ELEMENT_CLIENT_DATA_T;

typedef struct {
    uint16_t Token;
    uint16_t Unit;
    uint16_t Value;
    uint16_t Reserved;
} AD_TUV_SET16_T;

extern MA_ELEMENT_CLIENT_DATA_T MainAdvancedElementClientData;

constexpr uint16_t MAEC_RESPONSE_1MS = 100;
constexpr uint16_t MAEC_READY_1MS = 3000;

void InitializeMainAdvancedElementClient(void);
void ResetMainAdvancedElementClient(void);
void UpdateMainAdvancedElementClient(void);
void PeriodicMainAdvancedElementClientTask(uint16_t elapsed1ms);
// A Get or Set Element response delivered to the node.
void MainAdvancedElementClientRx(uint8_t link, const uint8_t* frame, uint16_t size);

// Each returns the request's serial (never 0), or 0 for a link above 1, a null array or while
// another request is queued. Counts are capped at 134, 67 and 268.
uint32_t QueueMainAdvancedElementToken(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                       uint16_t elementTag, uint16_t sequenceIndex,
                                       const AD_SYS_FIELD16_T* pairs, uint16_t count);
uint32_t QueueMainAdvancedElementTuvSet(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                        uint16_t elementTag, uint16_t sequenceIndex,
                                        const AD_TUV_SET16_T* sets, uint16_t count);
uint32_t QueueMainAdvancedElementSymbol(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                        uint16_t elementTag, uint16_t sequenceIndex, const uint16_t* symbols,
                                        uint16_t count);
bool MainAdvancedElementIsQueued(uint32_t serial);
// The Get / Set answer of a ready request with that serial, else null and size 0.
const uint8_t* GetMainAdvancedElementClientGR(uint32_t serial, uint16_t* size);
const uint8_t* GetMainAdvancedElementClientSR(uint32_t serial, uint16_t* size);
void FlushMainAdvancedElementClient(uint32_t serial);
