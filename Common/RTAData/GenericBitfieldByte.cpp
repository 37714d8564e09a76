/*
 * Splits a byte into eight flags, joins them again and prints them as binary text.
 */
#include "Common/RTAData/GenericBitfieldByte.h"

void GenericBitfieldByte::AssignBitsFromUint8(uint8_t from, uint8_t /*bitMask*/) {
    bit0 = from & 0x01;
    bit1 = (from >> 1) & 0x01;
    bit2 = (from >> 2) & 0x01;
    bit3 = (from >> 3) & 0x01;
    bit4 = (from >> 4) & 0x01;
    bit5 = (from >> 5) & 0x01;
    bit6 = (from >> 6) & 0x01;
    bit7 = (from >> 7) & 0x01;
}

uint8_t GenericBitfieldByte::ToUint8() const {
    // Shifts bind tighter than the ors, so with bit0 and bit2 set this is 1 | 1 << 2 = 5. The
    // operands are promoted to int, hence the cast.
    return static_cast<uint8_t>(bit0 | bit1 << 1 | bit2 << 2 | bit3 << 3 | bit4 << 4 | bit5 << 5 | bit6 << 6 |
                                bit7 << 7);
}

std::string GenericBitfieldByte::ToString(bool includeDecimalSuffix) const {
    const uint8_t value = ToUint8();
    std::string text = "bit7..0=";
    // Counts down so that the most significant bit is printed first.
    for (int bit = 7; bit >= 0; --bit) {
        text += ((value >> bit) & 1) ? '1' : '0';
    }
    if (includeDecimalSuffix) {
        text += " -- dec=" + std::to_string(value);
    }
    return text;
}
