/*
 * Publishes a request on "req_" plus the channel name and waits for the answer on the channel
 * itself, parsed into the caller's response through its JSON text.
 */
#pragma once
// The request/reply template of the bus client (declared in EventClient.h).

#include <atomic>
#include <string>

#include "EventClient.h"
#include "EventTypes/SystemTypes.h"

namespace Kelvane {

template <typename T>
int EventClient::Request(std::string channel, T* response, int timeout) {
    std::atomic<bool> answered{false};
    if (!IsConnected()) {
        return -107;
    }
    EventCallback handler = [response, &answered](void*, KelvaneDataTypeBase* payload, int, void*) {
        std::string text;
        if (payload->ToJson(text) && response->FromJson(text)) {
            answered.store(true);
        }
    };
    // Subscribing comes before publishing, or a quick answer could pass unheard.
    int result = Subscribe(channel, handler, T(), nullptr, false);
    if (result == 0) {
        RequestType request;
        result = Publish("req_" + channel, request);
    }
    if (result == 0) {
        result = waitForRequestResponse(answered, timeout);
    }
    // Runs after failures too, since the handler refers to the local flag.
    int unsubscribed = unsubscribeFromServer(channel);
    removeLocalHandler(channel);
    return result != 0 ? result : unsubscribed;
}

}  // namespace Kelvane
