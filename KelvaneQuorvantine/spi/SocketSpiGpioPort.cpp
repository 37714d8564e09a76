/*
 * Simulates the port by sending each operation over a Unix stream socket to a peer: one operation
 * byte, a four-byte argument and any data to write, answered by a four-byte status and, for a
 * successful read, the bytes. RequestInputLine makes the connection and so has to come first. A
 * broken exchange drops it, after which operations give -ENOTCONN until the line is requested
 * again.
 */
#include "SocketSpiGpioPort.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

bool sendAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end
        // the process.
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

bool receiveAll(int fd, uint8_t* data, size_t length) {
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

// Lowest byte first, whatever the host's byte order: 4096 goes out as 0, 16, 0, 0.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

SocketSpiGpioPort::SocketSpiGpioPort(std::string socketPath) : mSocketPath(std::move(socketPath)) {}

SocketSpiGpioPort::~SocketSpiGpioPort() { disconnect(); }

void SocketSpiGpioPort::disconnect() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

int SocketSpiGpioPort::call(char op, uint32_t argument, const uint8_t* data, uint8_t* reply,
                            size_t replyLength) {
    if (mFd < 0) {
        return -ENOTCONN;
    }
    uint8_t request[5];
    request[0] = static_cast<uint8_t>(op);
    putU32(request + 1, argument);
    uint8_t status[4];
    if (!sendAll(mFd, request, sizeof request) || (data != nullptr && !sendAll(mFd, data, argument)) ||
        !receiveAll(mFd, status, sizeof status)) {
        // A request or reply cut short leaves the stream out of step, and later replies would be
        // matched to the wrong request, so the connection is given up.
        disconnect();
        return -EPIPE;
    }
    // Widened to unsigned before shifting, so the top byte cannot overflow; four 255 bytes give
    // -1.
    const int32_t result =
        static_cast<int32_t>(static_cast<uint32_t>(status[0]) | (uint32_t{status[1]} << 8) |
                             (uint32_t{status[2]} << 16) | (uint32_t{status[3]} << 24));
    if (result == 0 && reply != nullptr && !receiveAll(mFd, reply, replyLength)) {
        disconnect();
        return -EPIPE;
    }
    return result;
}

int SocketSpiGpioPort::RequestInputLine(uint32_t kernelNumber) {
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below includes the terminating zero, so a path that exactly fills sun_path is
    // refused too.
    if (mSocketPath.size() >= sizeof address.sun_path) {
        return -ENODEV;
    }
    std::memcpy(address.sun_path, mSocketPath.c_str(), mSocketPath.size() + 1);
    mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFd < 0) {
        return -ENODEV;
    }
    if (::connect(mFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        disconnect();
        return -ENODEV;
    }
    return call('G', kernelNumber);
}

int SocketSpiGpioPort::ReadLine() { return call('L', 0); }

int SocketSpiGpioPort::WaitLineSet(std::chrono::milliseconds timeout) {
    // Clamped at both ends before narrowing, so a negative timeout does not become a huge unsigned
    // one.
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    return call('E', static_cast<uint32_t>(ms < kMaxLineWaitMs ? ms : kMaxLineWaitMs));
}

// The socket stays open after a normal reply, so a CloseSpi that follows still reaches the peer.
void SocketSpiGpioPort::FreeLine() { call('F', 0); }

// Bus 2 with chip select 0 is sent as 512.
int SocketSpiGpioPort::OpenSpi(uint32_t bus, uint32_t chipSelect) { return call('O', bus << 8 | chipSelect); }

int SocketSpiGpioPort::SetMode(const SpiMode& mode) {
    return call('M', uint32_t{mode.clockMode} | uint32_t{mode.chipSelectActiveHigh} << 8 |
                         uint32_t{mode.lsbFirst} << 9);
}

int SocketSpiGpioPort::SetBitsPerWord(uint8_t bits) { return call('B', bits); }

int SocketSpiGpioPort::SetSpeedHz(uint32_t hz) { return call('S', hz); }

int SocketSpiGpioPort::Read(uint8_t* data, size_t length) {
    while (length > 0) {
        const uint32_t chunk = length < kMaxTransfer ? static_cast<uint32_t>(length) : kMaxTransfer;
        const int result = call('R', chunk, nullptr, data, chunk);
        if (result != 0) {
            // A positive status becomes -EIO, keeping failures negative.
            return result < 0 ? result : -EIO;
        }
        data += chunk;
        length -= chunk;
    }
    return 0;
}

int SocketSpiGpioPort::Write(const uint8_t* data, size_t length) {
    while (length > 0) {
        const uint32_t chunk = length < kMaxTransfer ? static_cast<uint32_t>(length) : kMaxTransfer;
        const int result = call('W', chunk, data);
        if (result != 0) {
            return result < 0 ? result : -EIO;
        }
        data += chunk;
        length -= chunk;
    }
    return 0;
}

void SocketSpiGpioPort::CloseSpi() { call('C', 0); }
