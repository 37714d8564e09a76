/*
 * A listening or connecting socket is built in a local owner and handed over only after its set-up
 * has succeeded, so an early return closes it and leaves the member or client slot as it was.
 * ServerListen has to succeed before ServerAccept, which, like ClientConnect, fills the single
 * client slot. Read, Send and the lost-packet query then work on a shared reference taken from
 * that slot, so the descriptor stays open while they use it even if another thread resets the
 * slot.
 */
#include "ExternalIO/TCP.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

namespace {
constexpr int kListenBacklog = 3;
}

int TCP::ServerListen() {
    std::puts("Create socket");
    Kelvane::UniqueFd socketFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socketFd.valid()) {
        // errno is copied before logging because the log call may change it; the failure branches
        // below do the same.
        const int error = errno;
        KLOG_ERROR("TCP socket failed");
        return error;
    }
    std::puts("set socket opt");
    const int enable = 1;
    // Set before bind, because the option is consulted when the port is claimed.
    if (::setsockopt(socketFd.get(), SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable) != 0) {
        const int error = errno;
        KLOG_ERROR("TCP error setsockopt:{}", std::strerror(error));
        return error;
    }
    // Refilled on each listen because ServerAccept writes the peer's address into this same
    // member.
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(mPort);
    if (::bind(socketFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        KLOG_ERROR("TCP bind failed {}", std::strerror(error));
        return error;
    }
    if (::listen(socketFd.get(), kListenBacklog) != 0) {
        const int error = errno;
        KLOG_ERROR("TCP listen failure {}", std::strerror(error));
        return error;
    }
    server_fd = std::move(socketFd);
    return 0;
}

int TCP::ServerAccept() {
    socklen_t length = sizeof address;
    // The listening socket is non-blocking, so that a connection withdrawn between the caller's
    // poll and this accept cannot leave the receive thread stuck; the accepted one blocks.
    const int fd = ::accept4(server_fd.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        KLOG_ERROR("TCP accept failure {}", std::strerror(error));
        return error;
    }
    mClient.reset(Kelvane::UniqueFd(fd));
    return 0;
}

int TCP::ClientConnect(const std::string& addressText, uint16_t port) {
    mServerIPAddress = addressText;
    Kelvane::UniqueFd socketFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd.valid()) {
        const int error = errno;
        KLOG_ERROR("TCP Socket creation error {}", std::strerror(error));
        return error;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    // inet_pton returns 1 only for a well-formed dotted address and 0 for other text such as a
    // host name; no name lookup takes place.
    if (::inet_pton(AF_INET, addressText.c_str(), &server.sin_addr) != 1) {
        KLOG_ERROR("TCP Invalid address/ Address not supported {}", addressText);
        return EINVAL;
    }
    int result;
    do {
        result = ::connect(socketFd.get(), reinterpret_cast<sockaddr*>(&server), sizeof server);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        KLOG_ERROR("TCP Connection Failed {}", std::strerror(error));
        return error;
    }
    mClient.reset(std::move(socketFd));
    return 0;
}

ssize_t TCP::Read(uint8_t* buffer, size_t size) {
    std::shared_ptr<Kelvane::UniqueFd> client = mClient.get();
    if (!client) {
        return -1;
    }
    // The smaller limit wins: a size of 4096 asks for 1500 bytes, a size of 200 for 200.
    const ssize_t count = ::recv(client->get(), buffer, std::min(size, mRxBufferSize), 0);
    if (count < 0) {
        KLOG_ERROR("TCP Read failure {}", std::strerror(errno));
    }
    return count;
}

ssize_t TCP::Send(const uint8_t* buffer, uint16_t size) {
    std::shared_ptr<Kelvane::UniqueFd> client = mClient.get();
    if (!client) {
        KLOG_ERROR("TCP send failed {}", std::strerror(ENOTCONN));
        return -1;
    }
    // A short send is logged but not continued: with 600 of 1000 bytes sent, the caller gets 600
    // and has to deal with the other 400.
    const ssize_t sent = ::send(client->get(), buffer, size, MSG_NOSIGNAL);
    if (sent < 0) {
        KLOG_ERROR("TCP send failed {}", std::strerror(errno));
    } else if (sent < size) {
        KLOG_ERROR("TCP sent only {} of {}", sent, size);
    }
    return sent;
}

int TCP::ResetClientConnectionSocket() {
    // The descriptor itself is closed when its last user lets go.
    int error = 0;
    mClient.release(error);
    // ENOTCONN means the connection was already down, so there was nothing left to shut down.
    return error == ENOTCONN ? 0 : error;
}

int TCP::ResetServerSocket() { return -server_fd.reset(); }

void TCP::ClearRxBuffer() { std::memset(mpRxBuffer, 0, sizeof mpRxBuffer); }

// No client is reported as 0 here, which is why GetIsConnectionActive tests for a value above 0;
// WithClientSocket passes -1 instead.
int TCP::GetClientConnectionSocket() const { return mClient.fd(0); }

bool TCP::GetLostPackets(uint32_t& lost) const {
    return WithClientSocket([&lost](int fd) {
        tcp_info info{};
        socklen_t length = sizeof info;
        // The descriptor is tested first, so without a client no system call is made and `lost`
        // keeps its old value.
        if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
            return false;
        }
        lost = info.tcpi_lost;
        return true;
    });
}
