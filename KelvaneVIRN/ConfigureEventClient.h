#pragma once
// KelvaneVIRN's bus subscriptions: the keep-alive's connected and disconnected handlers, then
// the channels the service serves, each with its handler (see the handler headers). A channel
// that cannot be subscribed is reported and left out; the service runs on without it.

#include "BusHandlerContext.h"

class HeartbeatManager;
class KelvaneVIRNRegistration;
namespace Kelvane {
class EventClient;
}

namespace KelvaneVIRN {

// Called once at start-up, before the heartbeat manager starts. `context`, the manager and the
// registration must outlive the client's subscriptions. Sets global_client.
void configureEventClient(Kelvane::EventClient& client, BusHandlerContext& context, HeartbeatManager& manager,
                          KelvaneVIRNRegistration& registration);

}  // namespace KelvaneVIRN
