#pragma once
// KelvaneHAL's bus side: the identity publication at start-up, the fifteen subscriptions and
// their handlers. Only "req_hal_info" is answered on the client's receive thread; every other
// handler is deferred and runs on the main thread between two passes of the main loop, so the
// carrier commands they send share the link with the carrier thread through its locks.

#include <chrono>
#include <functional>

#include "CarrierCommInterface.h"
#include "EventClient.h"
#include "EventTypes.h"

struct HalHandlerContext {
    Kelvane::EventClient& client;
    CarrierCommInterface& carrier;
    Kelvane::HALInfo& identity;
    // The pause between a "power_down_status" and the stop it causes.
    std::chrono::milliseconds powerDownPause{2000};
    // Stops the service (the main loop, the carrier and check-in threads end).
    std::function<void()> stop;
};

// Publishes "hal_info", then subscribes every channel in order; failures are reported and the
// next subscription is still made. The context must outlive the subscriptions.
void activateSubscriptions(HalHandlerContext& context);
