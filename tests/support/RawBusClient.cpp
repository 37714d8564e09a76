/*
 * Exchanges hand-built JSON packets with a broker over one socket. Packets that replyTo() passes
 * over while it waits for a reply go into mKept, and receive() empties that queue before it reads
 * the socket, so their order holds. Once the peer has closed, the next read closes this end too.
 */
#include "RawBusClient.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "BusSocket.h"
#include "BusWire.h"

namespace Kelvane::test {

RawBusClient::RawBusClient(const std::string& path)
    : mFd(connectBusSocket(path)), mBuffer(Kelvane::kMaxBusMessageSize * 4) {}

RawBusClient::~RawBusClient() { close(); }

void RawBusClient::close() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

bool RawBusClient::send(const std::string& text) {
    // With MSG_NOSIGNAL a vanished peer makes this return false instead of killing the test with
    // SIGPIPE.
    ssize_t n = ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL | MSG_EOR);
    return n == static_cast<ssize_t>(text.size());
}

std::optional<std::string> RawBusClient::receive(std::chrono::milliseconds timeout) {
    if (!mKept.empty()) {
        std::string text = std::move(mKept.front());
        mKept.pop_front();
        return text;
    }
    return receiveFromSocket(timeout);
}

std::optional<std::string> RawBusClient::receiveFromSocket(std::chrono::milliseconds timeout) {
    // poll() skips a negative descriptor, so after close() this just sleeps for the time-out and
    // returns 0.
    pollfd pfd{mFd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    ssize_t n = ::recv(mFd, mBuffer.data(), mBuffer.size(), 0);
    if (n <= 0) {
        // A socket the broker closed stays readable for ever: keeping it would turn a log that
        // reads the bus in a loop into a busy loop for as long as the broker is down.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close();
        }
        return std::nullopt;
    }
    return std::string(mBuffer.data(), static_cast<size_t>(n));
}

std::optional<std::string> RawBusClient::replyTo(const char* header) {
    // Matched as plain text: a reply with a space after the colon would not be recognised.
    const std::string mark = std::string("\"header\":\"") + header + "\"";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline is fixed once, so after 1500 ms of forwards 500 ms remain. Below zero,
        // poll() would wait without limit, hence the max. Calling receive() here would hand back
        // the packets just kept.
        std::optional<std::string> text = receiveFromSocket(std::max(left, std::chrono::milliseconds(0)));
        if (!text || text->find(mark) != std::string::npos) {
            return text;
        }
        mKept.push_back(std::move(*text));
    }
}

std::optional<std::string> RawBusClient::subscribe(const std::string& channel) {
    if (!send(R"({"header":".subscribe","payload":{"channel":")" + channel + R"("}})")) {
        return std::nullopt;
    }
    return replyTo(".subscribe");
}

std::optional<std::string> RawBusClient::unsubscribe(const std::string& channel) {
    if (!send(R"({"payload":{"channel":")" + channel + R"("},"header":".unsubscribe"})")) {
        return std::nullopt;
    }
    return replyTo(".unsubscribe");
}

bool RawBusClient::publish(const std::string& channel, const std::string& payloadJson) {
    // The payload goes in unquoted and unchecked, so a string value must bring its own quotes.
    return send(R"({"header":")" + channel + R"(","payload":)" + payloadJson + "}");
}

}  // namespace Kelvane::test
