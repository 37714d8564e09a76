#pragma once
// Records what is published on a set of bus channels, through a bare bus peer, so a test can
// wait for the next message of a channel and read its payload fields.

#include <cjson/cJSON.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RawBusClient.h"

namespace Kelvane::test {

class BusRecorder {
public:
    using Json = std::shared_ptr<cJSON>;

    BusRecorder(const std::string& busPath, const std::vector<std::string>& channels) : mRaw(busPath) {
        for (const auto& channel : channels) {
            mRaw.subscribe(channel);
        }
    }
    bool connected() const { return mRaw.connected(); }

    // The payload of the next message on the channel (earlier messages of other channels are
    // kept for later calls); null at the time-out.
    Json next(const std::string& channel, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        for (auto it = mKept.begin(); it != mKept.end(); ++it) {
            if (it->first == channel) {
                Json payload = it->second;
                mKept.erase(it);
                return payload;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto text = mRaw.receive(left.count() > 0 ? left : std::chrono::milliseconds(1));
            if (!text) {
                continue;
            }
            Json message(cJSON_Parse(text->c_str()), cJSON_Delete);
            const cJSON* header = message ? cJSON_GetObjectItemCaseSensitive(message.get(), "header") : nullptr;
            cJSON* payload = message ? cJSON_GetObjectItemCaseSensitive(message.get(), "payload") : nullptr;
            if (!cJSON_IsString(header) || payload == nullptr || header->valuestring[0] == '.') {
                continue;
            }
            Json owned(cJSON_Duplicate(payload, true), cJSON_Delete);
            if (channel == header->valuestring) {
                return owned;
            }
            mKept.emplace_back(header->valuestring, owned);
        }
        return nullptr;
    }

    static std::string text(const Json& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(payload.get(), key);
        return cJSON_IsString(item) ? item->valuestring : "<missing>";
    }
    static double number(const Json& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(payload.get(), key);
        return cJSON_IsNumber(item) ? item->valuedouble : -12345.0;
    }
    static std::optional<bool> flag(const Json& payload, const char* key) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(payload.get(), key);
        if (!cJSON_IsBool(item)) {
            return std::nullopt;
        }
        return cJSON_IsTrue(item);
    }

private:
    RawBusClient mRaw;
    std::deque<std::pair<std::string, Json>> mKept;
};

}  // namespace Kelvane::test
