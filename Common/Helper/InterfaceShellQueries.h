#pragma once
// Interface state read through the shell (ip, awk, ifconfig). Each query runs one command with
// runShellCommand and returns what it printed; an interface the tools do not know gives empty
// texts. The kernel-side reading of the same facts is Common::NetworkFunctions.

#include <string>

struct NetworkInterfaceInformation {
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    std::string macAddress;
    bool isUp = false;
    bool isConnected = false;
};

std::string GetInterfaceIpAddress(std::string interface);
// The prefix length as a dotted mask (24 gives 255.255.255.0); empty when there is no prefix
// (no address) or it is not 1..32.
std::string GetInterfaceSubnetMask(std::string interface);
std::string GetInterfaceGateway(std::string interface);
std::string GetInterfaceMacAddress(std::string interface);
std::string GetInterfaceDNSAddress(std::string interface);
bool GetInterfaceIsDhcpDynamic(std::string interface);
bool IsInterfaceUp(std::string interface);
// The carrier file of the interface holds a 1.
bool IsInterfaceConnected(std::string interface);
// Fills everything but isUp, which keeps its value.
void GetNetworkInterfaceInformation(std::string interface, NetworkInterfaceInformation& information);

// Pieces of the old ifconfig output: the 17 characters after "HWaddr ", and
// "<address>  <mask>" from an "inet addr:... Mask:..." line; empty when the marker is missing.
std::string GetMACString(std::string line);
std::string GetIPandMaskString(std::string line);
// Runs ifconfig into /Kelvane/ifconfig.txt and gives each interface as "<MAC>  <address>  <mask>",
// "n/a" for an interface that is not listed.
void GetIPsFromIfconfig(std::string& eth0, std::string& eth1, std::string& wlan0);
