#pragma once
// The node's system messages: the receive dispatch, the command server, the periodic broadcasts,
// the request client and the node's time and access. On the UpdateMain thread only.

#include <cstdint>

#include "MainSystem/AdSysTypes.h"

void InitializeMainSystem(void);
void ResetMainSystem(void);
void UpdateMainSystem(void);
void PeriodicMainSystemTask(uint16_t elapsed1ms);
// A system frame delivered to the node on `link` (payload size `size`).
void MainSystemRx(uint8_t link, uint8_t* frame, uint16_t size);
// The node takes part in the system: link 0 has a node ID.
bool MainSystemIsActive(void);
// The system's reset count as the command server reports it.
uint16_t GetMainSystemResetCount(void);
// The node clock.
AD_TIME_T GetMainSystemTime(void);
