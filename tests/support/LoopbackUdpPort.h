#pragma once
// A UDP port for a simulated machine network on loopback. Header only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace Kelvane::test {

// A UDP port free on 127.0.0.2 right now (bound once, then released): the machine's peers live
// there, apart from the module's own 127.0.0.1.
inline uint16_t freeUdpPortOn127002() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl((127u << 24) | 2u);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace Kelvane::test
