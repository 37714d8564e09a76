#include "DataAccessSystem/DasData.h"

// The data-access host joins here; until then nobody listens for a closing link.
void ReleaseDasNetworkLink(uint8_t) {}
