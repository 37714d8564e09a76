#pragma once
// File transfer with the machine's media node. On the UpdateMain thread only.

#include <cstdint>

void InitializeMainFile(void);
void UpdateMainFile(void);
void PeriodicMainFileTask(uint16_t elapsed1ms);
// 128: the boot is done.
uint8_t GetMainFileBootState(void);
