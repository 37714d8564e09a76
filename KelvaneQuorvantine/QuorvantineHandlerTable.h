#pragma once
// The table of what the bridge does with each message the PC application sends: one old-format
// handler (the status request) and the new-format handlers in their order of installation.
// Most hand the body to a receiver and print a failure line (verbosity 0 or more) when the
// receiver refuses it; the general configuration, the part download, the set-time message and
// the alive report are decided here. A type without a handler is ignored by the link.
//
// The handlers run on the main thread (from the link's queue); they capture the receivers,
// which must outlive the link's use of them.

#include <cstdint>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineReceivers.h"

namespace Quorvantine {

struct QuorvantineHandlerEntry {
    uint8_t type;
    bool oldFormat;
    QuorvantineMessageHandler handler;
};

// The entries in installation order. `serial` is the -m serial string (kept, not read).
std::vector<QuorvantineHandlerEntry> QuorvantineHandlerTable(QuorvantineReceivers& receivers,
                                                             const std::string* serial);

// Installs the table on the link; once, before Start_Listen.
void configureQuorvantineInterface(QuorvantineInterface& link, QuorvantineReceivers& receivers,
                                   const std::string* serial);

}  // namespace Quorvantine
