/*
 * Gathers the IPv4 address, mask, link state, MAC address and gateway of a named interface from
 * the address list and kernel text files. GetNetworkInterface walks the list and, for a matching
 * entry, calls the three file readers; the gateway reader finds the route line, cuts out its third
 * column and converts the hex digits. The replaceable list source is the one piece of shared
 * state: it is copied under a mutex, and the copy is used after the lock is released.
 */
#include "Common/Network/NetworkFunctions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Common/Network/InterfaceAddressSource.h"
#include "SystemPaths.h"

namespace Common::NetworkFunctions {
namespace {

constexpr const char* kRouteFile = "/proc/net/route";
constexpr size_t kMaxRouteLineLength = 255;
constexpr size_t kHexAddressLength = 8;

std::mutex gSourceMutex;  // guards source()

// Built on first use, so static initialisation order does not matter. Callers must hold
// gSourceMutex, as the reference gives direct access to the shared object.
InterfaceAddressSource& source() {
    static InterfaceAddressSource current = systemInterfaceAddressSource();
    return current;
}

// Returns a copy, so the lock is not held while the list is fetched and a later replacement does
// not affect a lookup under way.
InterfaceAddressSource currentSource() {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    return source();
}

std::string interfaceFile(const std::string& interfaceName, const char* file) {
    return Kelvane::systemPath("/sys/class/net/" + interfaceName + "/" + file);
}

// Whole file content; false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& content) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// The -1 for any other character lies outside the digit values 0 to 15, so callers can test for a
// negative result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Releases the list on every path.
class InterfaceAddressList {
  public:
    // The call sits in the body, where mList and mResult already have their initial values.
    explicit InterfaceAddressList(const InterfaceAddressSource& from) : mSource(from) {
        mResult = mSource.get(&mList);
    }
    ~InterfaceAddressList() {
        if (mResult == 0 && mList != nullptr) {
            mSource.release(mList);
        }
    }
    // A copy would release the same list a second time.
    InterfaceAddressList(const InterfaceAddressList&) = delete;
    InterfaceAddressList& operator=(const InterfaceAddressList&) = delete;

    int result() const { return mResult; }
    const struct ifaddrs* first() const { return mResult == 0 ? mList : nullptr; }

  private:
    // An own copy, so release() comes from the same source as the get() that made the list.
    InterfaceAddressSource mSource;
    struct ifaddrs* mList = nullptr;
    int mResult = -1;
};

}  // namespace

InterfaceAddressSource systemInterfaceAddressSource() {
    return InterfaceAddressSource{[](struct ifaddrs** list) { return ::getifaddrs(list); },
                                  [](struct ifaddrs* list) { ::freeifaddrs(list); }};
}

void SetInterfaceAddressSource(const InterfaceAddressSource& replacement) {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    if (replacement.get) source().get = replacement.get;
    if (replacement.release) source().release = replacement.release;
}

int GetNetworkInterface(const std::string& interfaceName, NetworkInterface& networkInterface) {
    const InterfaceAddressList list(currentSource());
    if (list.result() != 0) {
        return list.result();
    }
    for (const struct ifaddrs* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        // An entry may have no address at all, so the pointer is tested before its family is read.
        // Entries of other families under the same name, such as IPv6, are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_name == nullptr || interfaceName != entry->ifa_name) {
            continue;
        }
        char host[NI_MAXHOST] = "";
        // NI_NUMERICHOST gives the digits without a name lookup. On failure the record keeps the
        // address it had.
        if (::getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0,
                          NI_NUMERICHOST) == 0) {
            networkInterface.ipAddress = host;
        }
        if (entry->ifa_netmask != nullptr) {
            char mask[INET_ADDRSTRLEN] = "";
            const auto* netmask = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_netmask);
            if (::inet_ntop(AF_INET, &netmask->sin_addr, mask, sizeof mask) != nullptr) {
                networkInterface.subnetMask = mask;
            }
        }
        // Read inside the loop, so a name with no IPv4 entry never reaches these files, and one
        // with two entries reads them twice.
        networkInterface.isConnected = IsInterfaceConnected(interfaceName);
        networkInterface.macAddress = GetInterfaceMacAddress(interfaceName);
        networkInterface.gateway = GetInterfaceGateway(interfaceName);
    }
    return 0;
}

bool IsInterfaceConnected(const std::string& interfaceName) {
    std::string content;
    return readWholeFile(interfaceFile(interfaceName, "carrier"), content) &&
           content.find('1') != std::string::npos;
}

std::string GetInterfaceMacAddress(const std::string& interfaceName) {
    std::string content;
    readWholeFile(interfaceFile(interfaceName, "address"), content);
    return content;
}

std::string GetInterfaceGateway(const std::string& interfaceName) {
    std::ifstream routeFile(Kelvane::systemPath(kRouteFile));
    std::string line;
    if (!routeFile.is_open() ||
        !GetLineOfInterfaceGateway(routeFile, interfaceName, kMaxRouteLineLength, line)) {
        return "";
    }
    const size_t start = GetStartIndexOfGatewaySubstring(line);
    if (start == std::string::npos) {
        return "";
    }
    const size_t end = GetEndIndexOfGatewaySubstring(line, start);
    // For eth0, tab, 00000000, tab, 0101A8C0, tab, the start is 14 and the end 22, so eight
    // characters go to the conversion, which yields 192.168.1.1.
    return GetIpAddressFromHexAddress(GetHexAddressFromLine(line, start, end - start));
}

bool GetLineOfInterfaceGateway(std::istream& routeFile, const std::string& interfaceName,
                               size_t maxLineLength, std::string& line) {
    std::string candidate;
    while (std::getline(routeFile, candidate)) {
        // The cut comes after the whole line is read; it limits what is compared and returned, not
        // what is read.
        if (candidate.size() > maxLineLength) {
            candidate.resize(maxLineLength);
        }
        // The first column must be the whole name: "eth1" is not a route of "eth10".
        if (candidate.size() > interfaceName.size() &&
            candidate.compare(0, interfaceName.size(), interfaceName) == 0 &&
            (candidate[interfaceName.size()] == '\t' || candidate[interfaceName.size()] == ' ')) {
            line = candidate;
            return true;
        }
    }
    return false;
}

size_t GetStartIndexOfGatewaySubstring(std::string_view line) {
    const size_t firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) {
        return std::string_view::npos;
    }
    const size_t secondTab = line.find('\t', firstTab + 1);
    return secondTab == std::string_view::npos ? std::string_view::npos : secondTab + 1;
}

size_t GetEndIndexOfGatewaySubstring(std::string_view line, size_t startIndex) {
    const size_t tab = line.find('\t', startIndex);
    return tab == std::string_view::npos ? line.size() : tab;
}

std::string GetHexAddressFromLine(std::string_view line, size_t startIndex, size_t length) {
    // substr throws when the start lies past the end; a start equal to the size is allowed and
    // gives an empty string.
    if (startIndex > line.size()) {
        return "";
    }
    return std::string(line.substr(startIndex, length));
}

std::string GetIpAddressFromHexAddress(std::string_view hexAddress) {
    if (hexAddress.size() != kHexAddressLength) {
        return "";
    }
    std::string dotted;
    // The kernel prints the address as it lies in memory; on this little-endian system the first
    // pair is the last octet.
    for (size_t pair = kHexAddressLength; pair > 0; pair -= 2) {
        // pair runs 8, 6, 4, 2: for 0101A8C0 it takes C0 first, 12 * 16 + 0 = 192, then A8 = 168,
        // 01 and 01. Stopping above 0 keeps the unsigned index from wrapping.
        const int high = hexDigit(hexAddress[pair - 2]);
        const int low = hexDigit(hexAddress[pair - 1]);
        if (high < 0 || low < 0) {
            return "";
        }
        if (!dotted.empty()) {
            dotted += '.';
        }
        dotted += std::to_string(high * 16 + low);
    }
    return dotted;
}

}  // namespace Common::NetworkFunctions
