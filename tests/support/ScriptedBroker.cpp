/*
 * Listens on a bus socket and holds one accepted peer at a time, with which receive() and send()
 * then work, so accept() must come first.
 */
#include "ScriptedBroker.h"

#include <poll.h>
#include <sys/socket.h>

#include "BusWire.h"

namespace Kelvane::test {

ScriptedBroker::ScriptedBroker(const std::string& path) : mListen(openBusSocket()) {
    bindBusSocket(mListen.get(), path);
    ::listen(mListen.get(), 1);
}

int ScriptedBroker::accept() {
    mPeer.reset(::accept(mListen.get(), nullptr, nullptr));
    return mPeer.get();
}

std::string ScriptedBroker::receive(std::chrono::milliseconds timeout) {
    std::string buffer(kMaxBusMessageSize * 2, '\0');
    pollfd pfd{mPeer.get(), POLLIN, 0};
    ssize_t n = ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0
                    ? ::recv(mPeer.get(), buffer.data(), buffer.size(), 0)
                    : -1;
    // A time-out, an error and a closed peer all end as an empty string.
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

int ScriptedBroker::packetsWithin(std::chrono::milliseconds time) {
    int n = 0;
    // Each packet starts the wait anew: with 100 ms, packets at 80 and 160 ms both count.
    while (!receive(time).empty()) {
        ++n;
    }
    return n;
}

void ScriptedBroker::send(const std::string& text) {
    ::send(mPeer.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_EOR);
}

}  // namespace Kelvane::test
