/*
 * Relays requests from a Unix socket to a SpiGpioPort. A single thread accepts a client, answers
 * its requests in turn until it leaves, then takes the next. A request is an operation letter and
 * a 32-bit little-endian argument, followed by the data for a write; the reply is a 32-bit status,
 * followed by the data for a successful read. Both waits also watch the wake pipe, through which
 * the destructor stops the thread.
 */
#include "CarrierSpiServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace Kelvane::test {

namespace {

// Waits for the client or the wake pipe; true when the client has something to read.
bool waitReadable(int client, int wake) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The wake byte wins over client data and is never read from the pipe, so every later wait
        // returns false too; that unwinds serve and then run. A hang-up counts as readable, so
        // that recv reports the end and answer fails.
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
    }
}

// A stream socket may deliver a request in pieces, hence the loop; 0 from recv means the client
// closed its end.
bool readExactly(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t got = ::recv(fd, data, length, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool writeExactly(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // Without MSG_NOSIGNAL, sending to a client that has left would raise SIGPIPE and by
        // default end the process.
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

CarrierSpiServer::CarrierSpiServer(SpiGpioPort& carrier, std::string socketPath)
    : mCarrier(carrier), mSocketPath(std::move(socketPath)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating NUL, so a length equal to the array's size is
    // already too long.
    if (mSocketPath.size() >= sizeof address.sun_path || ::pipe2(mWake, O_CLOEXEC) != 0) {
        return;
    }
    std::memcpy(address.sun_path, mSocketPath.c_str(), mSocketPath.size() + 1);
    ::unlink(mSocketPath.c_str());
    mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListenFd < 0) {
        return;
    }
    // bind refuses a path that already exists, which is why a file left by an earlier run is
    // unlinked first.
    if (::bind(mListenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mListenFd, 1) != 0) {
        ::close(mListenFd);
        mListenFd = -1;
        return;
    }
    // Started last, when the pipe and the listening socket are ready; after a failed set-up there
    // is no thread for the destructor to join.
    mThread = std::thread([this] { run(); });
}

// Wakes and joins the thread before closing anything, because run uses these descriptors until it
// returns.
CarrierSpiServer::~CarrierSpiServer() {
    if (mThread.joinable()) {
        const uint8_t byte = 1;
        (void)!::write(mWake[1], &byte, 1);
        mThread.join();
    }
    if (mListenFd >= 0) {
        ::close(mListenFd);
        ::unlink(mSocketPath.c_str());
    }
    for (int fd : mWake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CarrierSpiServer::run() {
    while (waitReadable(mListenFd, mWake[0])) {
        const int client = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        serve(client);
        ::close(client);
    }
}

void CarrierSpiServer::serve(int client) {
    while (waitReadable(client, mWake[0]) && answer(client)) {
    }
}

bool CarrierSpiServer::answer(int client) {
    uint8_t request[5];
    if (!readExactly(client, request, sizeof request)) {
        return false;
    }
    const char op = static_cast<char>(request[0]);
    // Bytes 00 10 00 00 give 4096. Widening each byte first keeps the shift by 24 out of a signed
    // int's sign bit.
    const uint32_t argument = uint32_t{request[1]} | uint32_t{request[2]} << 8 | uint32_t{request[3]} << 16 |
                              uint32_t{request[4]} << 24;
    std::vector<uint8_t> data;
    int32_t status = 0;
    switch (op) {
        case 'G':
            status = mCarrier.RequestInputLine(argument);
            break;
        case 'L':
            status = mCarrier.ReadLine();
            break;
        case 'E':
            if (argument > kMaxLineWaitMs) {
                return false;
            }
            status = mCarrier.WaitLineSet(std::chrono::milliseconds(argument));
            break;
        case 'F':
            mCarrier.FreeLine();
            break;
        case 'O':
            // Bus and chip select share the argument: 0x0102 is bus 1, chip select 2.
            status = mCarrier.OpenSpi(argument >> 8, argument & 0xFF);
            break;
        case 'M': {
            SpiMode mode;
            // The two low bits are the clock mode, bit 8 the chip select polarity and bit 9 the
            // bit order: 0x0203 is mode 3, active low, least significant bit first.
            mode.clockMode = static_cast<uint8_t>(argument & 3);
            mode.chipSelectActiveHigh = (argument >> 8 & 1) != 0;
            mode.lsbFirst = (argument >> 9 & 1) != 0;
            status = mCarrier.SetMode(mode);
            break;
        }
        case 'B':
            status = mCarrier.SetBitsPerWord(static_cast<uint8_t>(argument));
            break;
        case 'S':
            status = mCarrier.SetSpeedHz(argument);
            break;
        case 'R':
            // Checked before the resize, so a client can't make the server allocate up to 4 GiB.
            if (argument > kMaxTransfer) {
                return false;
            }
            data.resize(argument);
            status = mCarrier.Read(data.data(), data.size());
            break;
        case 'W':
            if (argument > kMaxTransfer) {
                return false;
            }
            data.resize(argument);
            // The bytes to write follow the request and must be consumed in full, or the next
            // request would be read from the middle of them.
            if (!readExactly(client, data.data(), data.size())) {
                return false;
            }
            status = mCarrier.Write(data.data(), data.size());
            data.clear();
            break;
        case 'C':
            mCarrier.CloseSpi();
            break;
        default:
            return false;
    }
    // Negative error codes travel as two's complement: -5 goes out as FB FF FF FF.
    const uint32_t word = static_cast<uint32_t>(status);
    const uint8_t reply[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    if (!writeExactly(client, reply, sizeof reply)) {
        return false;
    }
    // A failed read sends its status alone, so the client must check that before expecting data.
    return op != 'R' || status != 0 || writeExactly(client, data.data(), data.size());
}

}  // namespace Kelvane::test
