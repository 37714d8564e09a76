#pragma once
// The simulated machine's own reading and writing of machine datagrams, written from the
// protocol description and sharing nothing with the node stack under test.
//
// A datagram (UDP payload, little-endian fields): 0 network serial (6), 6 datagram ID (4,
// 0x020000DB), 10 security low (4), 14 security high (2), 16 payload size (2), 18 type,
// 19 source, 20 target (or the sender's class in a system broadcast), 21 command, 22 payload.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Kelvane::test {

constexpr uint32_t kMachineDatagramId = 0x020000DB;
constexpr size_t kMachineDatagramHead = 22;
constexpr uint16_t kMachinePort = 42356;

struct MachineDatagram {
    std::array<uint8_t, 6> networkSerial{};
    uint32_t datagramId = kMachineDatagramId;
    uint32_t securityLow = 0;
    uint16_t securityHigh = 0;
    // The declared payload size; encode writes payload.size() when this is left unset.
    std::optional<uint16_t> payloadSize;
    uint8_t type = 0;
    uint8_t source = 255;
    uint8_t target = 0;
    uint8_t command = 0;
    std::vector<uint8_t> payload;
};

// Nothing for fewer than 22 bytes. The payload is what follows the head, cut to the declared
// size when the datagram carries more.
std::optional<MachineDatagram> decodeMachineDatagram(const uint8_t* bytes, size_t size);
std::vector<uint8_t> encodeMachineDatagram(const MachineDatagram& datagram);

// "DB 00 00 02" style, upper case, one space between bytes.
std::string hexText(const std::vector<uint8_t>& bytes);
// The inverse of hexText (spaces optional); nothing when a digit pair is malformed.
std::optional<std::vector<uint8_t>> bytesFromHex(const std::string& text);

}  // namespace Kelvane::test
