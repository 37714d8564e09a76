#pragma once
// Where the device-settings body learns the machine's network adapters: the interface addresses
// (getifaddrs) and each interface's hardware address (SIOCGIFHWADDR). One replaceable source, so
// tests feed adapters of their own without touching the host's network.
//
// Thread safety: setNetworkAdapterSource() is meant for test set-up, before the code under test
// runs; the source itself may be used from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KelvaneVIRN {

struct InterfaceAddress {
    std::string name;     // e.g. "eth1", "wlan0"
    bool isIPv4 = false;  // an AF_INET address; other families carry no address text
    std::string address;  // numeric dotted IPv4 text when isIPv4
};

using HardwareAddress = std::array<uint8_t, 6>;

struct NetworkAdapterSource {
    // Every address of every interface, in the system's order.
    std::function<std::vector<InterfaceAddress>()> listAddresses;
    // The interface's hardware address: 0, or a negative errno.
    std::function<int(const std::string& interfaceName, HardwareAddress& mac)> readHardwareAddress;
};

// getifaddrs and ioctl on the running system.
NetworkAdapterSource systemNetworkAdapterSource();

// Replaces the source in use (tests). Members left empty keep their current function.
void setNetworkAdapterSource(const NetworkAdapterSource& source);
// The source in use.
NetworkAdapterSource networkAdapterSource();

}  // namespace KelvaneVIRN
