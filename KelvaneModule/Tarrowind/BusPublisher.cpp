/*
 * Hands each message unchanged to the event client and returns that client's result.
 */
#include "KelvaneModule/Tarrowind/BusPublisher.h"

#include "KelvaneLib/EventClient.h"

namespace KelvaneApi {

int EventClientPublisher::Publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
    return mClient.Publish(channel, payload);
}

}  // namespace KelvaneApi
