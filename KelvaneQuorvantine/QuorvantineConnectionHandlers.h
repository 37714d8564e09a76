#pragma once
// What the bridge does when the PC application connects or disconnects: it tells the bus
// ("sink_status" of "quorvantine"), sets or clears the PC's connected flag, lets the device
// status react (torch rules, the machine's selections) and schedules or cancels the uploads of
// device identity, weld library and memory slots, which then start from their beginning.
//
// The handlers run on the main thread (from the link's queue). The bus client may be null
// (nothing is published); client and actions must outlive the link's use of them.

#include <string>

namespace Kelvane {
class EventClient;
}

namespace Quorvantine {

class QuorvantineActions;
class QuorvantineInterface;

// The peer's address of a connected socket as text (IPv4 or IPv6), "unknown" when it cannot be
// read.
std::string PeerAddressText(int fd);

void installQuorvantineConnectionHandlers(QuorvantineInterface& link, Kelvane::EventClient* client,
                                          QuorvantineActions& actions);

}  // namespace Quorvantine
