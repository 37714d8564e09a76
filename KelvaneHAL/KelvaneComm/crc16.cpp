/*
 * Works bit by bit, lowest bit first and without a lookup table, then complements the remainder
 * and swaps its two bytes for the link.
 */
#include "crc16.h"

uint16_t getCrc16(const uint8_t* data_p2, uint16_t length2) {
    if (length2 == 0) {
        return 0;
    }
    uint16_t crc = 0xFFFF;
    for (uint16_t i = 0; i < length2; ++i) {
        crc ^= data_p2[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408U) : static_cast<uint16_t>(crc >> 1);
        }
    }
    crc = static_cast<uint16_t>(~crc);
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}
