/*
 * Answers questions about a network interface by placing its name in a shell pipeline and
 * returning the printed text, or searching that text for a word. The subnet mask is the one text
 * computed here, from the printed prefix length, and the carrier state comes from
 * Common::NetworkFunctions instead of the shell. GetNetworkInterfaceInformation gathers several of
 * these answers into one structure. GetIPsFromIfconfig takes a separate path: it writes a listing
 * to a file, then picks it apart line by line with GetMACString and GetIPandMaskString.
 */
#include "Common/Helper/InterfaceShellQueries.h"

#include <cstdlib>
#include <fstream>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Network/NetworkFunctions.h"
#include "SystemPaths.h"

namespace {

constexpr const char* kIfconfigFile = "/Kelvane/ifconfig.txt";
constexpr size_t kMacTextLength = 17;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string dottedMaskFromPrefix(long prefix) {
    // Shifting a 32-bit value by 32 is undefined, so a prefix of 32 gets its own case. For 24, the
    // shift leaves 0x000000FF and the inversion gives 0xFFFFFF00, printed as 255.255.255.0.
    const uint32_t mask = prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

}  // namespace

std::string GetInterfaceIpAddress(std::string interface) {
    // The word end after inet keeps inet6 lines out. The second field has the form address/prefix,
    // and the split at the slash keeps the address.
    return runShellCommand("ip address show " + interface +
                           " | awk '/inet\\>/ {print $2}' | awk -F/ '{print $1}'");
}

std::string GetInterfaceSubnetMask(std::string interface) {
    const std::string prefixText = runShellCommand("ip address show " + interface +
                                                   " | awk '/inet\\>/ {print $2}' | awk -F/ '{print $2}'");
    // No address prints nothing, which reads as 0 like any text without a number.
    const long prefix = std::strtol(prefixText.c_str(), nullptr, 10);
    // The range check must come before the conversion, which shifts by the prefix and so cannot
    // take a negative one.
    if (prefix <= 0 || prefix > 32) {
        return "";
    }
    return dottedMaskFromPrefix(prefix);
}

std::string GetInterfaceGateway(std::string interface) {
    return runShellCommand("ip route | awk '/default/ {print}' | awk '/" + interface + "/ {print $3}'");
}

std::string GetInterfaceMacAddress(std::string interface) {
    return runShellCommand("ip address show " + interface + " | awk '/ether/ {print $2}'");
}

std::string GetInterfaceDNSAddress(std::string interface) {
    return runShellCommand("grep " + interface +
                           " -A5 /etc/network/interfaces | awk '/dns-nameservers/ {print $2}'");
}

bool GetInterfaceIsDhcpDynamic(std::string interface) {
    // In a line such as "iface eth0 inet dhcp" the fourth field is the configuration method.
    return contains(
        runShellCommand("cat /etc/network/interfaces | grep iface | awk '/" + interface + "/ {print $4}'"),
        "dhcp");
}

bool IsInterfaceUp(std::string interface) {
    // The ninth field is the word after "state" in the first line that ip link prints.
    return contains(runShellCommand("ip link show " + interface + " | awk '{print $9}'"), "UP");
}

bool IsInterfaceConnected(std::string interface) {
    return Common::NetworkFunctions::IsInterfaceConnected(interface);
}

void GetNetworkInterfaceInformation(std::string interface, NetworkInterfaceInformation& information) {
    information.isConnected = IsInterfaceConnected(interface);
    information.ipAddress = GetInterfaceIpAddress(interface);
    information.subnetMask = GetInterfaceSubnetMask(interface);
    information.gateway = GetInterfaceGateway(interface);
    information.macAddress = GetInterfaceMacAddress(interface);
}

std::string GetMACString(std::string line) {
    static const std::string marker = "HWaddr ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    // The length covers six pairs of hex digits and five separators; substr returns less when the
    // line ends sooner.
    return line.substr(at + marker.size(), kMacTextLength);
}

std::string GetIPandMaskString(std::string line) {
    static const std::string addressMarker = "inet addr:";
    static const std::string maskMarker = "Mask:";
    const size_t addressAt = line.find(addressMarker);
    if (addressAt == std::string::npos) {
        return "";
    }
    const size_t addressStart = addressAt + addressMarker.size();
    const size_t addressEnd = line.find(' ', addressStart);
    std::string text = line.substr(
        addressStart, addressEnd == std::string::npos ? std::string::npos : addressEnd - addressStart);
    text += "  ";
    const size_t maskAt = line.find(maskMarker);
    if (maskAt != std::string::npos) {
        text += line.substr(maskAt + maskMarker.size());
    }
    return text;
}

void GetIPsFromIfconfig(std::string& eth0, std::string& eth1, std::string& wlan0) {
    const std::string listing = Kelvane::systemPath(kIfconfigFile);
    runShellCommand("ifconfig > " + listing);

    struct Wanted {
        const char* name;
        std::string& text;
        bool found;
    };
    Wanted wanted[] = {{"eth0", eth0, false}, {"eth1", eth1, false}, {"wlan0", wlan0, false}};

    std::ifstream file(listing);
    std::string line;
    std::string next;
    bool haveLine = static_cast<bool>(std::getline(file, line));
    while (haveLine) {
        // Reads one line ahead, because the MAC address is taken from the line with the name and
        // the IP address from the line after it.
        const bool haveNext = static_cast<bool>(std::getline(file, next));
        for (Wanted& w : wanted) {
            // The first line that contains the name wins, so a later one such as "eth0:1" does not
            // overwrite the result.
            if (!w.found && contains(line, w.name)) {
                w.text = GetMACString(line) + "  " + GetIPandMaskString(haveNext ? next : "");
                w.found = true;
            }
        }
        line = next;
        haveLine = haveNext;
    }
    // When the listing cannot be opened the loop never runs, and all three texts end up here.
    for (Wanted& w : wanted) {
        if (!w.found) {
            w.text = "n/a";
        }
    }
}
