#pragma once
// A bare bus peer for tests: it speaks the wire format by hand, so tests see exactly the
// packets the other end sends and can send anything, malformed or oversize packets included.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace Kelvane::test {

class RawBusClient {
public:
    // Connects at once; connected() tells whether it worked.
    explicit RawBusClient(const std::string& path);
    ~RawBusClient();
    RawBusClient(const RawBusClient&) = delete;
    RawBusClient& operator=(const RawBusClient&) = delete;

    bool connected() const { return mFd >= 0; }
    int fd() const { return mFd; }
    // Sends one packet (blocking); true when all of it went.
    bool send(const std::string& text);
    // The next packet, or nothing within the time-out. When the peer closed, nothing, and the
    // client is closed (connected() false); a closed client waits out the time-out.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Sends a subscribe request and returns the reply text. Forwards of channels subscribed
    // before, which may come first, are kept for receive() in the order they came.
    std::optional<std::string> subscribe(const std::string& channel);
    std::optional<std::string> unsubscribe(const std::string& channel);
    bool publish(const std::string& channel, const std::string& payloadJson);
    void close();

private:
    // The next packet from the socket itself, past the kept ones.
    std::optional<std::string> receiveFromSocket(std::chrono::milliseconds timeout);
    // Waits (2 s at most) for the broker's reply with the given header.
    std::optional<std::string> replyTo(const char* header);

    int mFd = -1;
    std::deque<std::string> mKept;  // forwards that came while a reply was awaited
    // Room for the largest packet, made once: a log of the whole bus reads every sample the
    // module publishes, and a fresh buffer each, zeroed, was half the test process's user time.
    std::vector<char> mBuffer;
};

}  // namespace Kelvane::test
