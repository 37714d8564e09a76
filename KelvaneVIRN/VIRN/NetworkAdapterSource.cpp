/*
 * Answers which network interfaces the host has and what their hardware addresses are, through a
 * pair of functions kept in gSource. Readers take a copy of the pair under gSourceMutex and call
 * it after the lock is gone, so a slow system call holds up nobody and a later replacement leaves
 * copies already taken unchanged.
 */
#include "NetworkAdapterSource.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {

namespace {

std::vector<InterfaceAddress> listSystemAddresses() {
    struct ifaddrs* list = nullptr;
    // A failure gives the caller an empty list, the same result as a host without interfaces; only
    // the log tells them apart.
    if (::getifaddrs(&list) != 0) {
        KLOG_ERROR("getifaddrs failed: {}", std::strerror(errno));
        return {};
    }
    std::vector<InterfaceAddress> addresses;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) {
            continue;
        }
        InterfaceAddress address;
        address.name = entry->ifa_name;
        // Entries without an IPv4 address stay in the list with isIPv4 false and an empty address,
        // so an interface appears once per entry, not once per name.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            char host[NI_MAXHOST];
            int rc = ::getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof(host), nullptr,
                                   0, NI_NUMERICHOST);
            if (rc != 0) {
                KLOG_ERROR("getnameinfo failed for {}: {}", address.name, ::gai_strerror(rc));
                continue;
            }
            address.isIPv4 = true;
            address.address = host;
        }
        addresses.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return addresses;
}

int readSystemHardwareAddress(const std::string& interfaceName, HardwareAddress& mac) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -errno;
    }
    // Zeroing the request supplies the terminator that strncpy leaves out when the name fills all
    // IFNAMSIZ - 1 characters.
    struct ifreq request {};
    // The kernel takes at most IFNAMSIZ - 1 characters and a terminator.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
    // The error is saved before close(), which may overwrite errno.
    int rc = ::ioctl(fd, SIOCGIFHWADDR, &request) == 0 ? 0 : -errno;
    ::close(fd);
    if (rc == 0) {
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    }
    return rc;
}

std::mutex gSourceMutex;  // guards gSource
NetworkAdapterSource gSource = systemNetworkAdapterSource();

}  // namespace

NetworkAdapterSource systemNetworkAdapterSource() { return {listSystemAddresses, readSystemHardwareAddress}; }

void setNetworkAdapterSource(const NetworkAdapterSource& source) {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    // An empty std::function would throw when called, so empty members are passed over.
    if (source.listAddresses) {
        gSource.listAddresses = source.listAddresses;
    }
    if (source.readHardwareAddress) {
        gSource.readHardwareAddress = source.readHardwareAddress;
    }
}

NetworkAdapterSource networkAdapterSource() {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    return gSource;
}

}  // namespace KelvaneVIRN
