#pragma once
// A broker that accepts one client and then does only what the test tells it: it answers
// nothing by itself, so tests can withhold or forge replies and see every packet a client sends.

#include <chrono>
#include <string>

#include "BusSocket.h"

namespace Kelvane::test {

class ScriptedBroker {
public:
    explicit ScriptedBroker(const std::string& path);
    // Accepts the next client; its descriptor or a negative errno.
    int accept();
    // The next packet from the client; empty when none came within the time.
    std::string receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Counts (and discards) the packets that arrive within the time.
    int packetsWithin(std::chrono::milliseconds time);
    void send(const std::string& text);

private:
    UniqueFd mListen;
    UniqueFd mPeer;
};

}  // namespace Kelvane::test
