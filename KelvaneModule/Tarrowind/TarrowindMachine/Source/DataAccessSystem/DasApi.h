#pragma once
// The flat DAS API: free functions with plain arguments that find a node of the model by its
// link-system ID and forward to it, for the node stack's DAS engine; and the two action-argument
// functions. A missing node is never an error beyond the return value. No locks; on the thread
// that runs the facade's Update.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

// Milliseconds since the node runtime started.
uint32_t GetDasUpCounter1ms();

// Node entries of a network link, capped at 255; 0 for a missing link or one without a serial.
uint8_t GetDasSystemCount(AN_LINK_T link);
// The engine record of an open node; null when the node is missing or not open.
DAS_MAIN_SYSTEM_T* GetDasMainSystem(AN_LS_ID_T linkSystemId);
// The next command tag for the node (its ActionTag + 1, 1 after 63, stored); without an open node
// the link's own next tag; 0 without either.
uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId);
// One auto-connect step of the model; true once the connection is done.
bool UpdateDasAutoConnect();
// The model's periodic task, then the update hook.
void UpdateDasData(uint16_t elapsed1ms);
// A query answer (header + `size` payload bytes) for the link's node discovery, when the link
// exists and is open.
void ProcessDasQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size);

// The node's valid flags (0 when missing or not open), and clearing some of them.
DAS_DATA_VALID_T GetDasDataValidFlags(AN_LS_ID_T linkSystemId);
void ClearDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags);
// The node's information texts: their count (capped at 65535) and the index of a symbol's text
// (65535 when absent). The model keeps no information texts yet: 0 and 65535.
uint16_t GetDasInformationCount(AN_LS_ID_T linkSystemId);
uint16_t GetDasInformationIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol);

// Zeroes serial, value and action and sets the type (0 for an unknown one) with its data cleared;
// a message or single action gets AccessID and EndAccessID ADS_ACCESS_NONE.
void ResetDasActionArgument(DAS_ACTION_ARG_T* argument, uint8_t type);
// Copies the used part of an argument: for a message its sizes (each capped at the 544 bytes a
// frame holds), both headers and that many payload bytes; other types whole. A null source, or
// type 0 or above 6, leaves the target reset to type 0.
void CopyDasActionArgument(DAS_ACTION_ARG_T* target, const DAS_ACTION_ARG_T* source);

// The model's lists (empty in this system): row counts capped at 65535, and a cell's text copied
// into `buffer` (cut to size - 1 characters and terminated), returning its full length capped at
// 65535.
uint16_t GetDasListStockCount();
uint16_t GetDasListFirmwareCount();
uint16_t GetDasListLibraryCount();
uint16_t GetDasListProgramSetCount();
uint16_t GetDasListStockText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListFirmwareText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListLibraryText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
uint16_t GetDasListProgramSetText(char* buffer, uint16_t size, uint16_t row, uint8_t column);
