#pragma once
// A fixed interface address list in place of the kernel's (getifaddrs) for the lifetime of the
// object; the system's list comes back after. For tests of code that reads network interfaces
// through Common::NetworkFunctions. Header only: the tests that use it link the common library.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include "Common/Network/InterfaceAddressSource.h"

namespace Kelvane::test {

class FixedInterfaceAddresses {
  public:
    FixedInterfaceAddresses() {
        Common::NetworkFunctions::InterfaceAddressSource source;
        source.get = [this](struct ifaddrs** list) {
            *list = failList || mEntries.empty() ? nullptr : &mEntries[0];
            return failList ? -1 : 0;
        };
        source.release = [this](struct ifaddrs*) { ++released; };
        Common::NetworkFunctions::SetInterfaceAddressSource(source);
    }
    ~FixedInterfaceAddresses() {
        Common::NetworkFunctions::SetInterfaceAddressSource(
            Common::NetworkFunctions::systemInterfaceAddressSource());
    }
    FixedInterfaceAddresses(const FixedInterfaceAddresses&) = delete;
    FixedInterfaceAddresses& operator=(const FixedInterfaceAddresses&) = delete;

    static sockaddr_in v4(const char* dotted) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, dotted, &address.sin_addr);
        return address;
    }

    // An entry with the caller's addresses, which must outlive the list's use.
    void add(const char* name, sockaddr* address, sockaddr* mask) {
        struct ifaddrs entry {};
        mNames.emplace_back(name);
        entry.ifa_name = &mNames.back()[0];
        entry.ifa_addr = address;
        entry.ifa_netmask = mask;
        mEntries.push_back(entry);
        for (size_t i = 0; i + 1 < mEntries.size(); ++i) {
            mEntries[i].ifa_next = &mEntries[i + 1];
        }
    }
    // An IPv4 entry whose addresses the object keeps.
    void addV4(const char* name, const char* address, const char* mask) {
        mAddresses.push_back(v4(address));
        sockaddr* addressPointer = reinterpret_cast<sockaddr*>(&mAddresses.back());
        mAddresses.push_back(v4(mask));
        add(name, addressPointer, reinterpret_cast<sockaddr*>(&mAddresses.back()));
    }
    void clear() { mEntries.clear(); }

    bool failList = false;  // get() then fails as getifaddrs() does
    int released = 0;       // lists handed back

  private:
    std::vector<struct ifaddrs> mEntries;
    std::deque<std::string> mNames;      // stable addresses for ifa_name
    std::deque<sockaddr_in> mAddresses;  // stable addresses for addV4
};

}  // namespace Kelvane::test
