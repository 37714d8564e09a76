#pragma once
// The interface and display roles of the node. On the UpdateMain thread only.

#include <cstdint>

void InitializeMainInterface(void);
void UpdateMainInterface(void);
void PeriodicMainInterfaceTask(uint16_t elapsed1ms);
