#include "MainFile/MainFile.h"

// The file client and the local server join here; until then no transfer is ever pending.

void InitializeMainFile(void) {}

void UpdateMainFile(void) {}

void PeriodicMainFileTask(uint16_t) {}

uint8_t GetMainFileBootState(void) { return 128; }
