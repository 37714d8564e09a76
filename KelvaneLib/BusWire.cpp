/*
 * Checks channel names and converts between cJSON trees and the bus's text. The builders return a
 * complete message or nullptr, and on failure they free whatever they had built. The printer works
 * in the caller's buffer and allocates no text of its own.
 */
#include "BusWire.h"

#include <cerrno>
#include <cstring>

namespace Kelvane {

// Rejecting '.' also keeps channels apart from the request headers: ".subscribe" can never pass as
// a channel name.
bool isValidChannelName(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '_') {
            return false;
        }
    }
    return true;
}

int printBusMessage(const cJSON* message, char* buffer) {
    // cJSON_PrintPreallocated takes a non-const item but does not change it.
    cJSON* item = const_cast<cJSON*>(message);
    for (cJSON_bool formatted : {1, 0}) {
        if (cJSON_PrintPreallocated(item, buffer, static_cast<int>(kBusPrintBufferSize), formatted)) {
            size_t length = std::strlen(buffer);
            // The buffer is 64 bytes larger than the limit, so a text of 16400 bytes may print
            // successfully and must still be refused here.
            if (length <= kMaxBusMessageSize) {
                return static_cast<int>(length);
            }
        }
    }
    return -EMSGSIZE;
}

CJsonPtr makeSubscriptionRequest(const char* header, const std::string& channel) {
    CJsonPtr request(cJSON_CreateObject());
    cJSON* payload = cJSON_CreateObject();
    if (!request || payload == nullptr || cJSON_AddStringToObject(payload, "channel", channel.c_str()) == nullptr) {
        cJSON_Delete(payload);
        return nullptr;
    }
    // Unsubscribe requests have always carried the payload first; peers may compare texts.
    bool payloadFirst = std::strcmp(header, kUnsubscribeHeader) == 0;
    if (payloadFirst) {
        cJSON_AddItemToObject(request.get(), "payload", payload);
    }
    if (cJSON_AddStringToObject(request.get(), "header", header) == nullptr) {
        // Once attached, the payload is freed along with the request; deleting it here as well
        // would free it twice.
        if (!payloadFirst) {
            cJSON_Delete(payload);
        }
        return nullptr;
    }
    if (!payloadFirst) {
        cJSON_AddItemToObject(request.get(), "payload", payload);
    }
    return request;
}

CJsonPtr makePublish(const std::string& channel, cJSON* payload) {
    CJsonPtr message(cJSON_CreateObject());
    if (!message || cJSON_AddStringToObject(message.get(), "header", channel.c_str()) == nullptr) {
        // The payload is not attached yet, so the message's deleter would not reach it.
        cJSON_Delete(payload);
        return nullptr;
    }
    // The key is copied: without memory for it the message would go out without its payload.
    if (!cJSON_AddItemToObject(message.get(), "payload", payload)) {
        cJSON_Delete(payload);
        return nullptr;
    }
    return message;
}

}  // namespace Kelvane
