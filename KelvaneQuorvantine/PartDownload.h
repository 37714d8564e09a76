#pragma once
// The download of one part program from the PC application: a part configuration (0x10)
// announces the part and the number of its welds, then one weld configuration (0x20) comes per
// weld. Once the announced welds are in, the part is stored in the settings repository (its
// file written), becomes the current part when there is none yet or when it has the current
// part's id, and the feeder's memory-slot selection is locked or unlocked as the current part
// says.
//
// States: idle, part announced (the main loop's SmartPartDownloadInProgress set), complete
// (stored, flag cleared). A new part configuration starts over. A weld configuration while no
// download is in progress is refused and changes nothing.
//
// Main thread only. Each function returns true when it took the body.

#include <cstdint>

#include "KelvaneQuorvantine/BridgeContext.h"

namespace Quorvantine {

bool ReceivePartConfiguration(BridgeContext& context, const uint8_t* pBYTE, int length);
bool ReceiveWeldConfiguration(BridgeContext& context, const uint8_t* pBYTE, int length);

}  // namespace Quorvantine
