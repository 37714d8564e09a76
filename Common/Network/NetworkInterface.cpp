/*
 * Compares two interface records and formats one as labelled text; isConnected counts for equality
 * but is not printed.
 */
#include "Common/Network/NetworkInterface.h"

namespace Common {

bool NetworkInterface::operator==(const NetworkInterface& other) const {
    return ipAddress == other.ipAddress && subnetMask == other.subnetMask && gateway == other.gateway &&
           macAddress == other.macAddress && isConnected == other.isConnected;
}

std::string NetworkInterface::ToPrettyString(const std::string& linePrefix, bool alignForWideString) const {
    // The padding evens out the label widths on the machine's display font.
    const auto line = [&](const char* label, size_t padding, const std::string& value) {
        // With the prefix "> " and alignment on, the IP line is "> IP: ", 11 spaces, the address
        // and a newline; with alignment off the spaces go.
        return linePrefix + label + std::string(alignForWideString ? padding : 0, ' ') + value + "\n";
    };
    return line("IP: ", 11, ipAddress) + line("SubMask: ", 0, subnetMask) + line("Gateway: ", 1, gateway) +
           line("MAC: ", 7, macAddress);
}

}  // namespace Common
