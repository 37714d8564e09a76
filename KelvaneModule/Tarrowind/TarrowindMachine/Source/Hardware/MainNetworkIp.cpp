/*
 * Fills the Ethernet, IPv4 and UDP headers of a frame in place. The two header functions write the
 * constant fields and zero lengths; the two finish functions store the sizes once they are known.
 * MainNetworkIpFinish has to follow the last change to the IPv4 header, because its checksum
 * covers all of it.
 */
#include "Hardware/MainNetworkIp.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "Hardware/ENet.h"

void MainNetworkIpHeader(uint8_t* frame) {
    PutU16Be(frame + 12, 0x0800);
    uint8_t* ip = frame + ENET_FRAME_IP_OFFSET;
    ip[0] = 0x45;
    ip[1] = 0;
    PutU16Be(ip + 2, 0);
    PutU16Be(ip + 4, 0);       // identification
    PutU16Be(ip + 6, 0x4000);  // do not fragment
    ip[8] = 64;
    ip[ENET_IP_PROTOCOL] = ENET_IP_PROTOCOL_UDP;
    PutU16Be(ip + 10, 0);
    PutIpAddress(ip + ENET_IP_SOURCE, GetMainNetworkIpAddress());
    PutIpAddress(ip + ENET_IP_TARGET, GetMainNetworkIpBroadcast());
}

uint16_t GetMainNetworkIpChecksum(const uint8_t* words, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; i++) {
        sum += GetU16Be(words + 2 * i);
    }
    // One fold can carry again: 0x1FFFF becomes 0x10000 and then 1, hence the loop.
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

void MainNetworkIpFinish(uint8_t* ip, uint16_t totalLength) {
    PutU16Be(ip + 2, totalLength);
    // The checksum field counts as zero while the sum is taken, so an old value must go first.
    PutU16Be(ip + 10, 0);
    PutU16Be(ip + 10, GetMainNetworkIpChecksum(ip, ENET_IP_HEADER_SIZE / 2));
}

void MainNetworkIpDatagramHeader(uint8_t* ip) {
    uint8_t* udp = ip + ENET_IP_HEADER_SIZE;
    PutU16Be(udp, MAIN_NETWORK_UDP_PORT);
    PutU16Be(udp + 2, MAIN_NETWORK_UDP_PORT);
    PutU16Be(udp + 4, 0);
    // Over IPv4 a zero here means that no UDP checksum was computed.
    PutU16Be(udp + 6, 0);
    uint8_t* datagram = udp + ENET_UDP_HEADER_SIZE;
    PutU32Le(datagram + 6, MAIN_NETWORK_DATAGRAM_ID);
    std::memset(datagram + 10, 0, 6);  // SecurityL32, SecurityH16
}

void MainNetworkIpDatagramFinish(uint8_t* ip, uint16_t payloadSize) {
    PutU16Be(ip + ENET_IP_HEADER_SIZE + 4,
             static_cast<uint16_t>(payloadSize + ENET_UDP_HEADER_SIZE + MAIN_NETWORK_DATAGRAM_HEAD_SIZE));
}
