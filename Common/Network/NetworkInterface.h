#pragma once
// The state of one network interface as the status logic shows it.

#include <string>

namespace Common {

struct NetworkInterface {
    std::string ipAddress;   // dotted decimal
    std::string subnetMask;  // dotted decimal
    std::string gateway;     // dotted decimal
    std::string macAddress;  // the kernel's address file as it stands, final newline included
    bool isConnected = false;

    bool operator==(const NetworkInterface& other) const;
    bool operator!=(const NetworkInterface& other) const { return !(*this == other); }

    // Four lines "IP: ", "SubMask: ", "Gateway: ", "MAC: ", each after the prefix and ending in a
    // newline. alignForWideString pads after the labels so the values line up in a wide font.
    std::string ToPrettyString(const std::string& linePrefix, bool alignForWideString) const;
};

}  // namespace Common
