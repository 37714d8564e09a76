#include "MainInterface/MainInterface.h"

// The display, interface and element clients join here; until then the node plays none of them.

void InitializeMainInterface(void) {}

void UpdateMainInterface(void) {}

void PeriodicMainInterfaceTask(uint16_t) {}
