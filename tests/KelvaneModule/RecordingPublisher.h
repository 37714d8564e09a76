#pragma once
// A bus publisher that keeps a copy of every message it is given and answers with a scripted
// result (0 = sent).

#include <memory>
#include <string>
#include <vector>

#include "KelvaneModule/Tarrowind/BusPublisher.h"

namespace KelvaneTest {

class RecordingPublisher : public KelvaneApi::BusPublisher {
  public:
    struct Message {
        std::string channel;
        std::shared_ptr<Kelvane::KelvaneDataTypeBase> payload;
        template <typename T>
        T& as() const {
            return dynamic_cast<T&>(*payload);
        }
    };

    int Publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) override {
        std::shared_ptr<Kelvane::KelvaneDataTypeBase> copy(payload.BuildNewDataType());
        copy->copy(&payload);
        messages.push_back({channel, copy});
        return result;
    }

    // The messages sent on one channel, in order.
    std::vector<Message> on(const std::string& channel) const {
        std::vector<Message> found;
        for (const Message& message : messages) {
            if (message.channel == channel) {
                found.push_back(message);
            }
        }
        return found;
    }

    std::vector<Message> messages;
    int result = 0;
};

}  // namespace KelvaneTest
