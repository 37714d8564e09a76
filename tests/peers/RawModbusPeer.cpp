/*
 * Serves one Modbus client at a time on a background thread: run() accepts, reads a request by its
 * length field, records it and passes it to answer(), whose result decides whether the connection
 * goes on. The mode and the coil and input values are atomics that a test may change meanwhile.
 * The destructor wakes the thread through a pipe and joins it before closing the pipe and the
 * listening socket.
 */
#include "RawModbusPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "LoopbackSocket.h"

namespace Kelvane::test {

namespace {

// Reads exactly `size` bytes unless the stop pipe fires or the peer goes away.
bool readExactly(int fd, int wake, std::string& out, size_t size) {
    // size is the wanted total, counting bytes already in out, and recv() is capped to it so that
    // a following request stays in the socket.
    while (out.size() < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return false;
        char buffer[64];
        const ssize_t count = ::recv(fd, buffer, std::min(sizeof buffer, size - out.size()), 0);
        if (count <= 0) return false;
        out.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

// Copies the transaction, protocol and unit ids; length counts the unit id and what follows it.
std::string header(const std::string& request, uint16_t length) {
    std::string reply = request.substr(0, 4);
    reply += static_cast<char>(length >> 8);
    reply += static_cast<char>(length & 0xFF);
    reply += request[6];
    return reply;
}

}  // namespace

RawModbusPeer::RawModbusPeer() {
    if (::pipe(mWake) != 0) return;
    mListenFd = listenLoopback(mPort);
    if (mListenFd >= 0) mThread = std::thread([this] { run(); });
}

RawModbusPeer::~RawModbusPeer() {
    // The byte is never read back, so it ends both the wait on a client and the accept loop around
    // it.
    if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
    if (mThread.joinable()) mThread.join();
    if (mListenFd >= 0) ::close(mListenFd);
    for (int fd : mWake) {
        if (fd >= 0) ::close(fd);
    }
}

std::vector<std::string> RawModbusPeer::requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void RawModbusPeer::run() {
    for (;;) {
        pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int client = ::accept(mListenFd, nullptr, nullptr);
        if (client < 0) continue;
        ++mAccepted;
        for (;;) {
            std::string request;
            if (!readExactly(client, mWake[0], request, 6)) break;
            const size_t rest = static_cast<uint8_t>(request[4]) << 8 | static_cast<uint8_t>(request[5]);
            if (rest > 253 || !readExactly(client, mWake[0], request, 6 + rest)) break;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(request);
            }
            if (!answer(client, request)) break;
        }
        ::close(client);
    }
}

bool RawModbusPeer::answer(int client, const std::string& request) {
    const uint8_t function = static_cast<uint8_t>(request[7]);
    std::string reply;
    if (mMode == Mode::Exception || (function != 1 && function != 2 && function != 15)) {
        reply = header(request, 3) + static_cast<char>(function | 0x80) + '\x01';  // illegal function
    } else if (function == 1) {
        reply = header(request, 4) + '\x01' + '\x01' + static_cast<char>(mCoils.load());
    } else if (function == 2) {
        const uint16_t inputs = mInputs;
        // Inputs go out low byte first, so 0x0102 becomes 02 01.
        reply = header(request, 5) + '\x02' + '\x02' + static_cast<char>(inputs & 0xFF) +
                static_cast<char>(inputs >> 8);
    } else {
        mCoils = static_cast<uint8_t>(request[13]) & 0x3F;
        // Echoes function, address and count, five bytes, which with the unit id make the length
        // 6.
        reply = header(request, 6) + request.substr(7, 5);
    }
    // The reply is built, and a write stored, before this point, so a Silent write still changes
    // coils().
    switch (mMode.load()) {
        case Mode::Silent:
            return true;
        case Mode::CloseMidReply:
            sendAll(client, reply.substr(0, reply.size() / 2));
            return false;
        case Mode::Split:
            // Five bytes end between the two length bytes, so even the header arrives in pieces.
            sendAll(client, reply.substr(0, 5));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sendAll(client, reply.substr(5));
        default:
            return sendAll(client, reply);
    }
}

}  // namespace Kelvane::test
