#pragma once
// What the sampler and the bus handlers need of the cloud upload client: queue a body for the
// batched upload, send one at once, and take over the message serial the bus announces.
//
// The program wires the real client in with CloudUploaderFor<KelvaneVIRN::KelvaneWebInterface>;
// tests put a recorder in its place. Bodies stay owned by the caller.

#include <cstdlib>
#include <cstring>
#include <optional>

#include "KelvaneVIRNDataBody.h"

namespace KelvaneVIRN {

class CloudUploader {
  public:
    virtual ~CloudUploader() = default;
    // Adds the enveloped body to the upload batch: 0 stored or taken by the service; -22 refused
    // (null body, bad time), which callers treat as done; anything else (an HTTP status or -1)
    // failed, try again later.
    // A `messageSerial` of 0 takes a fresh serial.
    virtual int TransmitData(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                             unsigned int messageSerial) = 0;
    // Posts the enveloped body at once: 0 on HTTP 200, -22 for a null body, else the status or -1.
    virtual int TransmitEvent(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                              unsigned int messageSerial) = 0;
    // The serial the next envelope starts from, as "message_serial" announces it.
    virtual void setMessageSerial(unsigned int serial) = 0;
    // Draws a fresh serial for a body the caller may have to send again under the same number;
    // nullopt when none can be drawn.
    virtual std::optional<unsigned int> newMessageSerial() = 0;
};

// The system's text for an upload result (an HTTP status or a negated errno), for log lines.
inline const char* uploadResultText(int result) { return std::strerror(std::abs(result)); }

// Forwards to any client with the web client's three operations. `Client` must outlive it.
template <typename Client>
class CloudUploaderFor final : public CloudUploader {
  public:
    explicit CloudUploaderFor(Client& client) : mClient(client) {}
    int TransmitData(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                     unsigned int messageSerial) override {
        return mClient.TransmitData(body, sendOutgoingCommands, messageSerial);
    }
    int TransmitEvent(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                      unsigned int messageSerial) override {
        return mClient.TransmitEvent(body, sendOutgoingCommands, messageSerial);
    }
    void setMessageSerial(unsigned int serial) override { mClient.setMessageSerial(serial); }
    std::optional<unsigned int> newMessageSerial() override { return mClient.GetNewMessageSerial(); }

  private:
    Client& mClient;
};

}  // namespace KelvaneVIRN
