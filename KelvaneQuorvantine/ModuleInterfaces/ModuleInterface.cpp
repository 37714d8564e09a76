/*
 * Gives both module bridges one guarded way to run a hub action and to subscribe a bus handler, so
 * a missing hub or a failed subscription is logged in one place.
 */
#include "KelvaneQuorvantine/ModuleInterfaces/ModuleInterface.h"

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeActions.h"

BridgeActions* ModuleInterface::Actions(const char* operation) const {
    if (pactions == nullptr) {
        KLOG_CRITICAL("{} failed, no bridge actions are set.", operation);
    }
    return pactions;
}

// The permission is checked before the hub, so a forbidden action leaves the info line even when
// no hub is set.
bool ModuleInterface::RunAction(bool allowed, const char* refusal, const char* operation,
                                const std::function<bool(BridgeActions&)>& action) const {
    if (!allowed) {
        KLOG_INFO("{}", refusal);
        return false;
    }
    BridgeActions* actions = Actions(operation);
    return actions != nullptr && action(*actions);
}

int ModuleInterface::SubscribeDeferred(Kelvane::EventClient& client, const char* channel,
                                       Kelvane::EventCallback handler,
                                       const Kelvane::KelvaneDataTypeBase& prototype) {
    // The trailing true requests deferred delivery, which keeps handlers on the main thread.
    const int result = client.Subscribe(channel, std::move(handler), prototype, nullptr, true);
    if (result != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}.", channel);
    }
    return result;
}
