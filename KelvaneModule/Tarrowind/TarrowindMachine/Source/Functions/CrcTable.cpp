/*
 * Runs the checksums byte by byte, each step looking up the next state in a table made at compile
 * time. A result can be passed back as the next start value, so a buffer may be summed in pieces;
 * only the 32-bit loop services the watchdog.
 */
#include "Functions/CrcTable.h"

#include "Hardware/Hardware.h"

namespace {

// Buffers this long yield to the watchdog after every byte.
constexpr uint32_t kWatchdogLength = 4096;

}  // namespace

uint16_t GetCrc16Buffer(uint16_t crc, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; i++) {
        crc = static_cast<uint16_t>((crc << 8) ^ Crc16DataTable[((crc >> 8) ^ p[i]) & 0xFF]);
    }
    return crc;
}

uint32_t GetCrc32Buffer(uint32_t crc, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    const bool yield = length >= kWatchdogLength;
    for (uint32_t i = 0; i < length; i++) {
        crc = (crc >> 8) ^ Crc32DataTable[(crc ^ p[i]) & 0xFF];
        if (yield) {
            ServiceWatchdog();
        }
    }
    return crc;
}

uint8_t GetCrc8Buffer(uint8_t crc, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; i++) {
        crc = Crc8DataTable[crc ^ p[i]];
    }
    return crc;
}

// Table entries sit in the low 7 bits, so the state moves up one bit to line up with the data
// byte. SD command bytes 40 00 00 00 00 from start 0 give 0x4A.
uint8_t GetCrc7Buffer(uint8_t crc, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; i++) {
        crc = Crc7DataTable[((crc << 1) ^ p[i]) & 0xFF];
    }
    return static_cast<uint8_t>(crc & 0x7F);
}
