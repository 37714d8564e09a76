#pragma once
// Where KelvaneModule's shim sends its bus messages. The program hands in its event client;
// tests record what would have gone out.

#include <string>

#include "KelvaneLib/KelvaneData/KelvaneDataTypeBase.h"

namespace Kelvane {
class EventClient;
}

namespace KelvaneApi {

class BusPublisher {
  public:
    virtual ~BusPublisher() = default;
    // 0 when the message went out; otherwise the client's negative error (see
    // EventClient::Publish).
    virtual int Publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) = 0;
};

// Publishes through an event client it does not own.
class EventClientPublisher : public BusPublisher {
  public:
    explicit EventClientPublisher(Kelvane::EventClient& client) : mClient(client) {}
    int Publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) override;

  private:
    Kelvane::EventClient& mClient;
};

}  // namespace KelvaneApi
