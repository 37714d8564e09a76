#pragma once
// The state of a network interface read from the kernel: the interface address list,
// /proc/net/route and /sys/class/net/<interface>/. The fixed paths go through
// Kelvane::systemPath, so tests give their own files. No state; any thread may call.

#include <istream>
#include <string>
#include <string_view>

#include "Common/Network/NetworkInterface.h"

namespace Common::NetworkFunctions {

// Fills the record from the IPv4 entries named exactly so (later entries win) and from the
// carrier, address and route files. Returns the address list's result: 0, or -1 when the list
// cannot be read (the record is then untouched). A name without an IPv4 entry leaves the record
// as it was and still gives 0.
int GetNetworkInterface(const std::string& interfaceName, NetworkInterface& networkInterface);

// The carrier file holds a 1; false when it cannot be read.
bool IsInterfaceConnected(const std::string& interfaceName);
// The address file's whole content, final newline included; empty when it cannot be read.
std::string GetInterfaceMacAddress(const std::string& interfaceName);
// The gateway of the interface's first route in /proc/net/route in dotted decimal ("0.0.0.0"
// for a route without one); empty when the file cannot be read or lists no route of the interface.
std::string GetInterfaceGateway(const std::string& interfaceName);

// The steps of the gateway lookup.
// Reads lines (each cut at maxLineLength characters) until one whose first column is the
// interface name; true and that line, or false at the end of the stream.
bool GetLineOfInterfaceGateway(std::istream& routeFile, const std::string& interfaceName,
                               size_t maxLineLength, std::string& line);
// Where the third tab-separated column starts; npos when the line has fewer than two tabs.
size_t GetStartIndexOfGatewaySubstring(std::string_view line);
// Where that column ends: at the next tab or the end of the line.
size_t GetEndIndexOfGatewaySubstring(std::string_view line, size_t startIndex);
std::string GetHexAddressFromLine(std::string_view line, size_t startIndex, size_t length);
// Eight hex digits in the kernel's byte order (first pair = last octet) as dotted decimal:
// "0101A8C0" gives "192.168.1.1". Empty for anything but eight hex digits.
std::string GetIpAddressFromHexAddress(std::string_view hexAddress);

}  // namespace Common::NetworkFunctions
