#pragma once
// The flat functions over the model that the node stack's DAS engine calls.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

// Milliseconds since the node runtime started.
uint32_t GetDasUpCounter1ms();
// The next command tag for a node's command frame, from the node's link (1 to 63); 0 when the
// link is not in the model.
uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId);
