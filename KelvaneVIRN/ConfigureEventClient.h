#pragma once
// KelvaneVIRN's bus subscriptions: the keep-alive's connected and disconnected handlers, then
// the channels the service serves, each with its handler (see the handler headers). A channel
// that cannot be subscribed is reported and left out; the service runs on without it.
//
// Handlers that ask the cloud (uploads of replayed records, events, registrations) run on the
// request worker, with their own copy of the payload; the receive thread only queues them, so no
// request is made under the bus client's handler lock or on the main loop. The others run
// deferred on the main thread.

#include "BusHandlerContext.h"

class HeartbeatManager;
class KelvaneVIRNRegistration;
namespace KelvaneVIRN {
class RequestWorker;
}
namespace Kelvane {
class EventClient;
}

namespace KelvaneVIRN {

// Called once at start-up, before the heartbeat manager starts. `context`, the manager, the
// registration and the worker must outlive the client's subscriptions. Sets global_client.
void configureEventClient(Kelvane::EventClient& client, BusHandlerContext& context, HeartbeatManager& manager,
                          KelvaneVIRNRegistration& registration, RequestWorker& worker);

}  // namespace KelvaneVIRN
