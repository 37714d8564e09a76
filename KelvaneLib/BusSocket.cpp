/*
 * Wraps the Unix socket calls so that errno becomes a negative return value. Connecting builds the
 * address first, then holds the new descriptor in a UniqueFd until the connection stands, so a
 * failed attempt leaks nothing. Binding works on a descriptor that stays the caller's, whatever
 * the result.
 */
#include "BusSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BusWire.h"

namespace Kelvane {
namespace {

int makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so on Linux, where it has 108 bytes, the
    // longest path is 107 characters.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return -ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The other holder is emptied before the old descriptor is closed, so the two never own
        // the same one.
        reset(other.release());
    }
    return *this;
}

int UniqueFd::reset(int fd) noexcept {
    int result = 0;
    if (mFd >= 0 && ::close(mFd) != 0) {
        // close is not retried on EINTR: on Linux the descriptor is gone either way.
        result = -errno;
    }
    mFd = fd;
    return result;
}

int openBusSocket() {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    return fd >= 0 ? fd : -errno;
}

int connectBusSocket(const std::string& path) {
    sockaddr_un address;
    if (int rc = makeAddress(path, address); rc < 0) {
        return rc;
    }
    UniqueFd fd(openBusSocket());
    if (!fd.valid()) {
        // The holder carries the negative errno from openBusSocket here, and its destructor closes
        // only values from 0 up.
        return fd.release();
    }
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -errno;
    }
    return fd.release();
}

int bindBusSocket(int fd, const std::string& path) {
    sockaddr_un address;
    if (int rc = makeAddress(path, address); rc < 0) {
        return rc;
    }
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? 0 : -errno;
}

ssize_t receiveBusPacket(int fd, char* buffer) {
    for (;;) {
        // MSG_TRUNC makes the kernel report the packet's real length, so an oversize packet is
        // recognised instead of being parsed as its first 16384 bytes.
        ssize_t n = ::recv(fd, buffer, kMaxBusMessageSize, MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            buffer[0] = '\0';
            return -errno;
        }
        if (static_cast<size_t>(n) > kMaxBusMessageSize) {
            buffer[0] = '\0';
            return -EMSGSIZE;
        }
        // A packet of exactly 16384 bytes puts the NUL in the extra last byte of the buffer.
        buffer[n] = '\0';
        return n;
    }
}

PathKind pathKind(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link to a socket is Other, not Socket.
    if (::lstat(path.c_str(), &st) != 0) {
        return PathKind::Missing;
    }
    if (S_ISSOCK(st.st_mode)) {
        return PathKind::Socket;
    }
    if (S_ISFIFO(st.st_mode)) {
        return PathKind::Fifo;
    }
    return PathKind::Other;
}

}  // namespace Kelvane
