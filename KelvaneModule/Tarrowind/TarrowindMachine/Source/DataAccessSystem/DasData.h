#pragma once
// The data-access host's records and root.

#include <cstdint>

// Signals the host that a network link closes.
void ReleaseDasNetworkLink(uint8_t link);
