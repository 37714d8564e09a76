#pragma once
// The node's system messages: the receive dispatch, the command server on the own dictionary,
// error and empty responses, the node status sent to the master, the node's access ID and time,
// and a one-request client for the facade. Frames are bytes {Type, Source, Target, Command} +
// payload, with payload sizes. On the UpdateMain thread only.

#include <cstdint>

#include "MainNetwork/NetSystemRouter.h"
#include "MainSystem/AdSysTypes.h"

typedef enum : uint8_t {
    MAIN_SYSTEM_STATE_RESET = 0,
    MAIN_SYSTEM_STATE_IDLE = 1,
    MAIN_SYSTEM_STATE_NODE_STATUS = 2,
    MAIN_SYSTEM_STATE_POLLING = 3,
} MAIN_SYSTEM_STATE_ENUM;

typedef enum : uint8_t {
    MAIN_SYSTEM_POLL_NONE = 0,
    MAIN_SYSTEM_POLL_SET_RTC_PENDING = 1,
    MAIN_SYSTEM_POLL_READ_PENDING = 3,
    MAIN_SYSTEM_POLL_CRC32_PENDING = 4,
    MAIN_SYSTEM_POLL_WRITE_PENDING = 5,
    MAIN_SYSTEM_POLL_FILL_PENDING = 6,
    MAIN_SYSTEM_POLL_ERASE_PENDING = 7,
    MAIN_SYSTEM_POLL_TRANSMIT_RESPONSE = 12,
} MAIN_SYSTEM_POLL_ENUM;

enum : uint8_t {
    MAIN_SYSTEM_FLAG_ACTIVE = 0x01,
    MAIN_SYSTEM_FLAG_MESSAGE = 0x02,
};

constexpr uint16_t MAIN_SYSTEM_FRAME_SIZE = 4 + 544;

typedef struct {
    MAIN_SYSTEM_STATE_ENUM State;
    MAIN_SYSTEM_POLL_ENUM PollState;
    uint32_t TaskResult;
    uint32_t TxCounterStatus;
    uint16_t Timer1ms;
    uint16_t ResetCounter;
    uint16_t FramePaySize;
    uint16_t AccessID;
    uint8_t Flags;
    uint8_t Link;
    uint8_t AccessNode;
    uint8_t Frame[MAIN_SYSTEM_FRAME_SIZE];
} MAIN_SYSTEM_DATA_T;

extern MAIN_SYSTEM_DATA_T MainSystemData;

void InitializeMainSystem(void);
void ResetMainSystem(void);
void UpdateMainSystem(void);
void PeriodicMainSystemTask(uint16_t elapsed1ms);
// The dispatcher: frames delivered on link 1 by the system layer and frames for the own node.
void MainSystemRx(uint8_t link, uint8_t* frame, uint16_t size);

// Reserve and release a transmit frame (see NetSystemRouter.h for the reservation).
uint8_t* QueueMainSystemTx(uint8_t link, uint8_t type, uint8_t target, uint8_t command, uint16_t size,
                           AN_SYS_TX_T** record);
void FlushMainSystemTx(AN_SYS_TX_T* record, uint8_t* frame, uint16_t size);
// Responses to `request` (its header): an error {command, error, value} or an empty one.
void SendMainSystemErrorResponse(uint8_t link, const uint8_t* request, uint8_t error, uint16_t value);
void SendMainSystemEmptyResponse(uint8_t link, const uint8_t* request);

uint8_t GetMainSystemLinkNodeID(uint8_t link);
// The node takes part in the system: link 0 has a node ID.
bool MainSystemIsActive(void);
uint16_t GetMainSystemResetCount(void);
uint8_t GetMainSystemLinkTag(uint8_t link, bool advance);
uint16_t GetMainSystemAccessID(uint8_t node);
void SetMainSystemAccessID(uint8_t node, uint16_t id);
// A command of `node` refused with `error` (not 0, END or BUSY) costs it the access ID it holds.
void DropMainSystemAccessOnError(uint8_t node, uint8_t error);
// The node clock.
AD_TIME_T GetMainSystemTime(void);
bool MainSystemTimeIsValid(void);
bool CheckMainSystemMessage(void);

// System control: the own Feedback16 broadcast (every pass, due every 200 µs while active) and
// the control-word broadcasts of other nodes.
void UpdateMainSystemControl(void);
void MainSystemControlRx(uint8_t link, const uint8_t* frame, uint16_t size);

// The command server (MainSystemCommand.cpp).
void ProcessMainSystemCommand(uint8_t link, const uint8_t* frame, uint16_t size);
// Runs pending work; false once the server is idle again.
bool PollMainSystemCommand(void);

// The one-request client for the facade (MainSystemClient.cpp).
void InitializeMainSystemClient(void);
void ResetMainSystemClient(void);
void UpdateMainSystemClient(void);
void PeriodicMainSystemClientTask(uint16_t elapsed1ms);
uint8_t* GetMainSystemClientFullPayload(uint16_t size);
uint8_t* GetMainSystemClientMiniPayload(uint16_t size);
// The request's serial, or 0 when refused.
uint32_t QueueMainSystemClientMessage(uint8_t link, uint8_t target, uint8_t command, uint16_t size);
bool MainSystemClientMessageIsQueued(uint32_t serial);
// The response frame (header + payload) once it arrived; null otherwise.
const uint8_t* GetMainSystemClientResponse(uint32_t serial, uint16_t* size);
void FlushMainSystemClient(uint32_t serial);
bool MainSystemClientRx(uint8_t link, const uint8_t* frame, uint16_t size);
