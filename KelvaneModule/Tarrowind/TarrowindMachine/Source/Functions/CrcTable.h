#pragma once
// Table-driven checksums over byte buffers. Each takes the caller's start value and applies no
// final XOR; a length of 0 returns the start value.

#include <array>
#include <cstdint>

namespace CrcTableDetail {

constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; bit++) {
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint8_t, 256> makeCrc8Table() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; bit++) {
            crc = static_cast<uint8_t>((crc & 1) != 0 ? (crc >> 1) ^ 0x8C : crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

// Entry i is the 7-bit remainder of i followed by seven zero bits, kept in the low 7 bits.
constexpr std::array<uint8_t, 256> makeCrc7Table() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint8_t crc = static_cast<uint8_t>((i & 0x80) != 0 ? i ^ 0x89 : i);
        for (int bit = 1; bit < 8; bit++) {
            crc = static_cast<uint8_t>(crc << 1);
            if ((crc & 0x80) != 0) {
                crc ^= 0x89;
            }
        }
        table[i] = crc;
    }
    return table;
}

}  // namespace CrcTableDetail

inline constexpr std::array<uint16_t, 256> Crc16DataTable = CrcTableDetail::makeCrc16Table();
inline constexpr std::array<uint32_t, 256> Crc32DataTable = CrcTableDetail::makeCrc32Table();
inline constexpr std::array<uint8_t, 256> Crc8DataTable = CrcTableDetail::makeCrc8Table();
inline constexpr std::array<uint8_t, 256> Crc7DataTable = CrcTableDetail::makeCrc7Table();

// Polynomial 0x1021, most significant bit first (start 0xFFFF: CRC-16/CCITT-FALSE).
uint16_t GetCrc16Buffer(uint16_t crc, const void* data, uint32_t length);
// Reflected polynomial 0xEDB88320.
uint32_t GetCrc32Buffer(uint32_t crc, const void* data, uint32_t length);
// Reflected polynomial 0x31 (Maxim/Dallas).
uint8_t GetCrc8Buffer(uint8_t crc, const void* data, uint32_t length);
// Polynomial 0x09 as SD cards use it; the result is in the low 7 bits.
uint8_t GetCrc7Buffer(uint8_t crc, const void* data, uint32_t length);
