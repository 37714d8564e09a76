// The broker's handling of received packets. The input holds one or more packets separated by
// NUL bytes (the broker reads a packet as a C string, so a NUL ends its text anyway); each goes
// through a socket pair to the broker's packet handler, as from a connected client, and what the
// broker answers or forwards is drained so the socket never fills. One broker serves the whole
// input, so a subscribe can be followed by publishes it forwards.

#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "BusSocket.h"
#include "BusWire.h"
#include "EventServer.h"
#include "FuzzSupport.h"

namespace {

class FuzzedBroker : public Kelvane::EventServer {
  public:
    using EventServer::handleClientPacket;
};

void drain(int fd) {
    static char sink[Kelvane::kMaxBusMessageSize + 1];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT | MSG_TRUNC) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    Kelvane::UniqueFd client(pair[0]);
    Kelvane::UniqueFd brokerSide(pair[1]);
    FuzzedBroker broker;  // never started: it handles only what it is handed here
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);

    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    while (text < end) {
        const char* nul = static_cast<const char*>(std::memchr(text, '\0', static_cast<size_t>(end - text)));
        const char* packetEnd = nul != nullptr ? nul : end;
        const size_t length = static_cast<size_t>(packetEnd - text);
        // An empty packet reads as a closed connection; the broker would end the client there.
        if (length > 0) {
            if (::send(client.get(), text, length, MSG_DONTWAIT | MSG_NOSIGNAL) !=
                static_cast<ssize_t>(length)) {
                break;
            }
            const ssize_t handled = broker.handleClientPacket(brokerSide.get(), buffer.get());
            if (handled <= 0 && handled != -EMSGSIZE) {
                break;
            }
            drain(client.get());
        }
        text = packetEnd + 1;
    }
    return 0;
}
