/*
 * Implements the link's socket and interface calls on POSIX and Linux, and holds the pointer
 * through which the link reaches them. Each function turns the system's -1 and errno into one
 * negative return value, so callers need not read errno themselves. A socket goes through
 * creation, options, bind and non-blocking mode before datagrams are waited for, received and
 * sent. The calls keep no state between them; only the current transport pointer is shared.
 */
#include "Hardware/ENetTransport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Falls back to -EIO when errno is 0, because returning 0 would read as success.
int negativeErrno() { return errno != 0 ? -errno : -EIO; }

// sin_addr.s_addr is already in network order, which is the node stack's order.
sockaddr_in makeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = ip;
    return address;
}

int posixSocket(void*) {
    // Close-on-exec keeps a program started by this process from inheriting the socket and holding
    // its port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? negativeErrno() : fd;
}

int posixSetOption(void*, int fd, ENET_SOCKET_OPTION_ENUM option, int value) {
    const int name = option == ENET_OPTION_BROADCAST ? SO_BROADCAST : SO_REUSEADDR;
    return ::setsockopt(fd, SOL_SOCKET, name, &value, sizeof(value)) != 0 ? negativeErrno() : 0;
}

int posixBind(void*, int fd, uint32_t ip, uint16_t port) {
    const sockaddr_in address = makeAddress(ip, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ? negativeErrno()
                                                                                         : 0;
}

// Needed after binding to port 0, when only the system knows which port it picked.
int posixGetBoundPort(void*, int fd) {
    sockaddr_in address;
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return negativeErrno();
    }
    return ntohs(address.sin_port);
}

int posixSetNonBlocking(void*, int fd) {
    int on = 1;
    return ::ioctl(fd, FIONBIO, &on) != 0 ? negativeErrno() : 0;
}

// ppoll, not select: microsecond time-outs of any length, any descriptor number, and a negative
// descriptor (ignored) turns the call into a plain pause.
int posixWaitReadable(void*, int fd, uint32_t timeout1us) {
    pollfd watched{fd, POLLIN, 0};
    // The nanosecond part must stay below one second, hence the split: 1500000 us becomes 1 s and
    // 500000000 ns.
    const timespec wait{static_cast<time_t>(timeout1us / 1000000), static_cast<long>(timeout1us % 1000000) * 1000};
    const int ready = ::ppoll(&watched, 1, &wait, nullptr);
    if (ready < 0) {
        return negativeErrno();
    }
    // An error pending on the socket also makes the count positive, so 1 means that a receive call
    // will not wait, not that it will deliver a datagram.
    return ready > 0 ? 1 : 0;
}

// The result can be larger than `size`, so compare the two before using it as a count of bytes in
// the buffer. An empty datagram returns 0 and still fills `source`; a failure leaves `source`
// untouched.
int32_t posixReceiveFrom(void*, int fd, uint8_t* buffer, uint32_t size, ENET_SOURCE_T* source) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    socklen_t length = sizeof(address);
    // MSG_TRUNC: the full length comes back, so a cut datagram can be told from one that fits.
    const ssize_t received =
        ::recvfrom(fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
    if (received < 0) {
        return negativeErrno();
    }
    source->Ip = address.sin_addr.s_addr;
    source->Port = ntohs(address.sin_port);
    source->AddressLength = length;
    return received > INT32_MAX ? INT32_MAX : static_cast<int32_t>(received);
}

int32_t posixSendTo(void*, int fd, const uint8_t* data, uint32_t size, uint32_t ip, uint16_t port) {
    const sockaddr_in address = makeAddress(ip, port);
    const ssize_t sent =
        ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    return sent < 0 ? negativeErrno() : static_cast<int32_t>(sent);
}

void posixClose(void*, int fd) { ::close(fd); }

// The system lists an entry per address, so one interface may appear several times, under
// different families. Entries beyond `max` are dropped without an error.
int posixListInterfaces(void*, ENET_INTERFACE_T* list, uint32_t max) {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return negativeErrno();
    }
    uint32_t count = 0;
    for (ifaddrs* entry = all; entry != nullptr && count < max; entry = entry->ifa_next) {
        ENET_INTERFACE_T& out = list[count++];
        // Zeroing first leaves both "has" flags false for missing parts, and keeps the name
        // terminated, since at most 15 of its 16 bytes are copied.
        std::memset(&out, 0, sizeof(out));
        if (entry->ifa_name != nullptr) {
            std::strncpy(out.Name, entry->ifa_name, sizeof(out.Name) - 1);
        }
        out.Flags = entry->ifa_flags;
        // Interfaces can come without an address, and the address is read as IPv4 only after its
        // family has been checked.
        if (entry->ifa_addr != nullptr) {
            out.Family = entry->ifa_addr->sa_family;
            if (out.Family == AF_INET) {
                out.Address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
                out.HasAddress = true;
            }
        }
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            out.Netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
            out.HasNetmask = true;
        }
    }
    ::freeifaddrs(all);
    return static_cast<int>(count);
}

int posixReadHardwareAddress(void*, const char* name, uint8_t mac[6], bool* socketFailed) {
    *socketFailed = false;
    // This socket only gives the ioctl a descriptor to work on; it is separate from the link's
    // socket and is closed before returning.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *socketFailed = true;
        return negativeErrno();
    }
    ifreq request;
    std::memset(&request, 0, sizeof(request));
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    // The error is taken before the close, which could change errno.
    const int result = ::ioctl(fd, SIOCGIFHWADDR, &request) != 0 ? negativeErrno() : 0;
    ::close(fd);
    // `mac` is written only on success, so a failed read leaves the caller's bytes as they were.
    if (result == 0) {
        std::memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    }
    return result;
}

// The order must match the fields of ENET_TRANSPORT_T, as several share a signature and a swap
// would compile. posixWaitReadable appears twice because here a receive wait and a pause are the
// same call. The context is null because these functions ignore it.
const ENET_TRANSPORT_T kPosixTransport = {
    posixSocket,
    posixSetOption,
    posixBind,
    posixGetBoundPort,
    posixSetNonBlocking,
    posixWaitReadable,
    posixWaitReadable,
    posixReceiveFrom,
    posixSendTo,
    posixClose,
    posixListInterfaces,
    posixReadHardwareAddress,
    nullptr,
};
const ENET_TRANSPORT_T* gTransport = &kPosixTransport;

}  // namespace

// Only the pointer changes: sockets opened through the earlier transport stay open, and a
// descriptor must be closed through the transport that made it.
void SetENetTransport(const ENET_TRANSPORT_T* transport) {
    gTransport = transport != nullptr ? transport : &kPosixTransport;
}

const ENET_TRANSPORT_T* GetENetTransport(void) { return gTransport; }
