#pragma once
// Where Common::NetworkFunctions takes the interface address list from: getifaddrs() and
// freeifaddrs() unless a test puts a fixed list in their place.
//
// SetInterfaceAddressSource is for test set-up; the source is then read from any thread.

#include <ifaddrs.h>

#include <functional>

namespace Common::NetworkFunctions {

struct InterfaceAddressSource {
    // As getifaddrs(): 0 and the list, or -1.
    std::function<int(struct ifaddrs** list)> get;
    // Releases a list that get() returned.
    std::function<void(struct ifaddrs* list)> release;
};

InterfaceAddressSource systemInterfaceAddressSource();
// Replaces the source; an empty member keeps the current function.
void SetInterfaceAddressSource(const InterfaceAddressSource& source);

}  // namespace Common::NetworkFunctions
