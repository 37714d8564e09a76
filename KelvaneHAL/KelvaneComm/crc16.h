#pragma once
// CRC-16/X-25 of the carrier link (reflected 0x1021, init 0xFFFF, final XOR 0xFFFF).
//
// The link sends the CRC high byte first while everything else is little-endian, so the result
// comes with its two bytes already swapped: stored as a little-endian word it is in wire order.
// A length of 0 gives 0.

#include <cstdint>

uint16_t getCrc16(const uint8_t* data_p2, uint16_t length2);
