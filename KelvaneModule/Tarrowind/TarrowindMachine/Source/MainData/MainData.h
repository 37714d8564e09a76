#pragma once
// The node's own data dictionary and its control words. On the UpdateMain thread only.

#include <cstdint>

void InitializeMainData(void);
void UpdateMainData(void);
void PeriodicMainDataTask(uint16_t elapsed1ms);
void MainDataInterrupt(uint16_t elapsed1us);
// The dictionary's part of a shutdown from `lastMode`; true when done.
bool ShutdownMainData(uint8_t lastMode);
// The start-up check: the clock has a status and the node is debounced.
bool CheckMainDataDuringStartup(void);
int16_t GetMainDataTimeZoneOffset(void);
void SetMainDataTimeZoneOffset(int16_t minutes);
// Clears the node named in the held Control16 step.
void ReleaseMainDataControlNode(void);
