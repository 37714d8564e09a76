#pragma once
// What a bus watcher has received, channel by channel, as each payload's JSON text. Handlers run
// on the client's receive thread while the test reads.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EventClient.h"

namespace KelvaneVIRN::test {

class SeenPayloads {
  public:
    // Subscribes the client to the channel; its messages are recorded from now on. 0 or the
    // subscription's error.
    template <typename Payload>
    int watch(Kelvane::EventClient& client, const std::string& channel) {
        return client.Subscribe(
            channel,
            [this, channel](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
                std::string text;
                payload->ToJson(text);
                std::lock_guard<std::mutex> lock(mMutex);
                mSeen[channel].push_back(text);
            },
            Payload());
    }
    std::vector<std::string> seen(const std::string& channel) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSeen[channel];
    }

  private:
    std::mutex mMutex;  // guards mSeen
    std::map<std::string, std::vector<std::string>> mSeen;
};

}  // namespace KelvaneVIRN::test
