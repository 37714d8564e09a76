#pragma once
// The message engine's per-node record: set-up, reset and the update step. The host side calls
// these when it builds, opens and clears a node.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

// First set-up of a record: counters 0, LinkSystemID 65535, ActionTag 0, then a full reset.
void InitializeMainSystemDasData(DAS_MAIN_SYSTEM_T* record);
// full != 0: state RESET and the response count and event/fault counts 0; else RESTART with the
// event/fault counts 65535. Both clear the exchange, the step and both action arguments.
void ResetMainSystemDas(DAS_MAIN_SYSTEM_T* record, uint8_t full);
// One step of the node's exchange; always 0.
uint8_t UpdateMainSystemDasNode(DAS_MAIN_SYSTEM_T* record, uint16_t elapsed1ms);
// Every route the network layer defines (0 to 2) is a high-speed one.
bool MainSystemDasRouteIsHighSpeed(uint8_t route);
