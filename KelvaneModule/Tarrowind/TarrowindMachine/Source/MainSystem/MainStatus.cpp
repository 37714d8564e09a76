#include "MainSystem/MainStatus.h"

// The serial number is taken from the MAC by the node runtime, which is not yet part of the
// library; until then there is nothing to forget.
void ResetMainSerialNumber(void) {}
