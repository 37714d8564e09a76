#pragma once
// A gateway program under test with its world: a temporary root, the broker, the program and a
// bus observer that subscribes the program's output channels and can publish to it.

#include <cjson/cJSON.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace Kelvane::test {

// One bus message: its channel and parsed payload.
struct BusMessage {
    std::string channel;
    std::shared_ptr<cJSON> payload;
    int integer(const char* key) const {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(payload.get(), key);
        return item ? item->valueint : -12345;
    }
    int nested(const char* object, const char* key) const {
        cJSON* inner = cJSON_GetObjectItemCaseSensitive(payload.get(), object);
        cJSON* item = cJSON_GetObjectItemCaseSensitive(inner, key);
        return item ? item->valueint : -12345;
    }
    std::string text(const char* object, const char* key) const {
        cJSON* inner = object ? cJSON_GetObjectItemCaseSensitive(payload.get(), object) : payload.get();
        cJSON* item = cJSON_GetObjectItemCaseSensitive(inner, key);
        return cJSON_IsString(item) ? item->valuestring : "";
    }
};

class GatewayHarness {
  public:
    GatewayHarness() = default;
    std::string root() const { return mDir.path(); }
    std::string socket() const { return mDir.file("bus.unix"); }
    std::string file(const std::string& devicePath) const { return mDir.path() + devicePath; }

    bool startBroker() {
        mBroker = std::make_unique<ChildProcess>(
            builtProgram("KelvaneServer/KelvaneServer"), std::vector<std::string>{"-f", "-s", socket()},
            mDir.path(), std::map<std::string, std::string>{{"KELVANE_ROOT", root()}});
        if (!mBroker->start()) return false;
        return waitUntil([&] { return RawBusClient(socket()).connected(); }, std::chrono::seconds(5));
    }

    // Starts the program in the foreground on the harness's bus; extra environment optional.
    std::unique_ptr<ChildProcess> program(const std::string& name, std::vector<std::string> args,
                                          std::map<std::string, std::string> env = {}) {
        env["KELVANE_ROOT"] = root();
        return std::make_unique<ChildProcess>(builtProgram("ExternalIO/" + name), std::move(args),
                                              mDir.path(), std::move(env));
    }

    // Subscribes the observer to the channels; false when the broker did not confirm.
    bool observe(const std::vector<std::string>& channels) {
        mObserver = std::make_unique<RawBusClient>(socket());
        if (!mObserver->connected()) return false;
        for (const auto& channel : channels) {
            if (!mObserver->subscribe(channel)) return false;
        }
        return true;
    }

    bool publish(const std::string& channel, const std::string& payload) {
        return mObserver->publish(channel, payload);
    }

    // The next message on any observed channel, within the time.
    std::optional<BusMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto text = mObserver->receive(timeout);
        if (!text) return std::nullopt;
        std::shared_ptr<cJSON> tree(cJSON_Parse(text->c_str()), cJSON_Delete);
        if (!tree) return std::nullopt;
        cJSON* header = cJSON_GetObjectItemCaseSensitive(tree.get(), "header");
        cJSON* payload = cJSON_DetachItemFromObjectCaseSensitive(tree.get(), "payload");
        return BusMessage{cJSON_IsString(header) ? header->valuestring : "",
                          std::shared_ptr<cJSON>(payload, cJSON_Delete)};
    }

    // The next message on `channel`, skipping others (bounded in time and count).
    std::optional<BusMessage> nextOn(const std::string& channel,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (int i = 0; i < 1000; ++i) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            auto message = next(left);
            if (!message) break;
            if (message->channel == channel) return message;
        }
        return std::nullopt;
    }

  private:
    TempDir mDir;
    std::unique_ptr<ChildProcess> mBroker;
    std::unique_ptr<RawBusClient> mObserver;
};

}  // namespace Kelvane::test
