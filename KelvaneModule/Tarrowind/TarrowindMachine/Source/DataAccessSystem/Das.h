#pragma once
// The DAS message exchange: one action at a time per open remote node, each command frame of it
// sent, timed, retried and its response matched, the presence and offline rules, and the two
// hooks through which frames are logged and passed raw to the host. The per-node record lives in
// the node object; the module-wide data (hooks, auto-connect) here. Runs inside the node runtime's
// update pass and periodic task; no thread, no lock, nothing allocated.

#include <cstdint>

// The records are in DasTypes.h. The system layer includes only this header, beside the node's own
// dictionary, whose symbol names DasTypes.h shares.
struct DAS_MAIN_SYSTEM_T;
struct DAS_ACTION_ARG_T;
struct DAS_ACTION_STEP_T;
typedef uint16_t DAS_RESULT_T;
typedef uint16_t DAS_ACTION_T;

typedef void (*MAIN_SYSTEM_DAS_FRAME_FUNCTION_T)(uint8_t link, const uint8_t* frame, uint16_t size);

// Clears the hooks and the auto-connect flag, and the DAS callbacks.
void InitializeMainSystemDas(void);
// First set-up of a record: counters 0, LinkSystemID 65535, ActionTag 0, then a full reset.
void InitializeMainSystemDasData(DAS_MAIN_SYSTEM_T* record);
// full != 0: state RESET and the response count and event/fault counts 0; else RESTART with the
// event/fault counts 65535. Both clear the exchange, the step and both action arguments.
void ResetMainSystemDas(DAS_MAIN_SYSTEM_T* record, uint8_t full);
// Value32, Count32, Entry16, Index8, Field8 0; AccessID ADS_ACCESS_NONE.
void ResetMainSystemDasStep(DAS_ACTION_STEP_T* step);

// The host's request of an action (DAS_ACTION_ENUM). Control actions (ABORT, RESULT, OFFLINE,
// ONLINE) act at once; a work action is checked and accepted (PENDING) or refused with its code.
// RESULT copies a DATA response into `argument` when one is given.
DAS_RESULT_T RequestMainSystemDasAction(DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T action,
                                        DAS_ACTION_ARG_T* argument);
// The current or last result (9 for a null record or one still in reset); `action` gets the action.
DAS_RESULT_T GetMainSystemDasStatus(const DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T* action);

// One step of the node's exchange; always 0.
uint8_t UpdateMainSystemDasNode(DAS_MAIN_SYSTEM_T* record, uint16_t elapsed1ms);
// Auto-connect while switched on, every open node of link 1, then the model's periodic task. The
// system layer calls it on every millisecond tick and with 0 after every update pass.
void PeriodicMainSystemDasTask(uint16_t elapsed1ms);

// A response frame (header + `size` payload bytes) addressed to the own node: 1 when a record
// waiting for it took it. Query answers go to the link's discovery instead.
uint8_t MainSystemDasRxResponse(uint8_t link, const uint8_t* frame, uint16_t size);
// Scope-data broadcasts: taken and ignored.
uint8_t MainSystemDasRxBroadcast(uint8_t link, const uint8_t* frame, uint16_t size);
// The node error code of an error response (command 0, bit 6 set, 4 or more bytes); else 0.
uint8_t GetMainSystemDasErrorCode(const uint8_t* frame, uint16_t size);

// Every route the network layer defines (0 to 2) is a high-speed one.
bool MainSystemDasRouteIsHighSpeed(uint8_t route);
// The own address on a link (255 above link 1) and the link's node count (0 above link 1).
uint8_t GetMainSystemDasOwnAddress(uint8_t link);
uint8_t GetMainSystemDasNodeCount(uint8_t link);

void SetMainSystemDasAutoConnect(uint8_t flag);

// The frame-log hook: called for every frame the system layer sends or receives and every DAS
// command sent (non-null frames, through LogMainSystemDasFrame), and with a null frame and size 0
// at each response time-out.
void SetMainSystemDasLogFunction(MAIN_SYSTEM_DAS_FRAME_FUNCTION_T function);
MAIN_SYSTEM_DAS_FRAME_FUNCTION_T GetMainSystemDasLogFunction(void);
void LogMainSystemDasFrame(uint8_t link, const uint8_t* frame, uint16_t size);
// The raw-frame hook: the host passes the response frames of some finished requests through it.
void SetMainSystemDasRawFunction(MAIN_SYSTEM_DAS_FRAME_FUNCTION_T function);
MAIN_SYSTEM_DAS_FRAME_FUNCTION_T GetMainSystemDasRawFunction(void);
void RawMainSystemDasFrame(uint8_t link, const uint8_t* frame, uint16_t size);
