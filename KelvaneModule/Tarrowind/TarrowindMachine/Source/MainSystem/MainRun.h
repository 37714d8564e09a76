#pragma once
// The node runtime's entry points. The node has no thread of its own: its owner calls
// InitializeMain once, then UpdateMain as often as it likes (each pass polls the link and runs
// every module's update, plus one periodic batch when whole milliseconds have passed), and
// ShutdownMain at the end. Every call must come from the same thread.

#include <cstdint>

// Initialises every module in order; every static of the stack is zeroed first.
void InitializeMain(void);
void UpdateMain(void);
// The periodic batch: every countdown of the node goes down by `elapsed1ms`.
void PeriodicMainTask(uint16_t elapsed1ms);
void ShutdownMain(void);
// One nested pass, refused while a nested pass runs or before initialisation.
void UpdateMainYield(void);
