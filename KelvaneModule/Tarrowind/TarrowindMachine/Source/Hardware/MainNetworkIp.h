#pragma once
// The Ethernet II / IPv4 / UDP header that frames carry between the link and its user. The link
// makes it up for received datagrams; the user fills it for frames to send, of which the link
// transmits only the UDP payload to the address and port the header names.
//
// Frame layout (header fields big-endian, addresses in wire order):
//   0 target MAC, 6 source MAC, 12 EtherType 0x0800, 14 IPv4 header (20 bytes),
//   34 UDP source port, 36 UDP target port, 38 UDP length, 40 UDP checksum, 42 the datagram.

#include <cstdint>

constexpr uint16_t MAIN_NETWORK_UDP_PORT = 42356;
constexpr uint32_t ENET_ETHER_HEADER_SIZE = 14;
constexpr uint32_t ENET_IP_HEADER_SIZE = 20;
constexpr uint32_t ENET_UDP_HEADER_SIZE = 8;
constexpr uint32_t ENET_DATAGRAM_OFFSET = 42;  // Ethernet + IPv4 + UDP
constexpr uint32_t ENET_FRAME_IP_OFFSET = ENET_ETHER_HEADER_SIZE;
// Offsets inside the IPv4 header.
constexpr uint32_t ENET_IP_PROTOCOL = 9;
constexpr uint32_t ENET_IP_SOURCE = 12;
constexpr uint32_t ENET_IP_TARGET = 16;
constexpr uint8_t ENET_IP_PROTOCOL_UDP = 17;
// The machine datagram's fixed ID, written by the datagram header (bytes DB 00 00 02).
constexpr uint32_t MAIN_NETWORK_DATAGRAM_ID = 0x020000DB;
constexpr uint32_t MAIN_NETWORK_DATAGRAM_HEAD_SIZE = 22;

// EtherType and the IPv4 header: version/IHL 0x45, fragment field 0x4000, TTL 64, protocol 17,
// source = own address, target = own broadcast address; length and checksum left for Finish.
void MainNetworkIpHeader(uint8_t* frame);
// Stores the total length and the header checksum into the IPv4 header at `ip`.
void MainNetworkIpFinish(uint8_t* ip, uint16_t totalLength);
// The one's-complement Internet checksum of `count` big-endian 16-bit words.
uint16_t GetMainNetworkIpChecksum(const uint8_t* words, uint32_t count);
// UDP ports 42356 both, zero length and checksum, then the datagram head after it: the datagram
// ID and zero security fields (the network serial and the rest are the caller's).
void MainNetworkIpDatagramHeader(uint8_t* ip);
// UDP length = payload size + 30 (8 UDP + 22 datagram head).
void MainNetworkIpDatagramFinish(uint8_t* ip, uint16_t payloadSize);
