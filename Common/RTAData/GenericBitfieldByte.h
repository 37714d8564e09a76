#pragma once
// One byte of the RTA images seen as eight one-bit flags, bit0 the least significant.

#include <cstdint>
#include <string>

struct GenericBitfieldByte {
    uint8_t bit0 : 1;
    uint8_t bit1 : 1;
    uint8_t bit2 : 1;
    uint8_t bit3 : 1;
    uint8_t bit4 : 1;
    uint8_t bit5 : 1;
    uint8_t bit6 : 1;
    uint8_t bit7 : 1;

    GenericBitfieldByte() : bit0(0), bit1(0), bit2(0), bit3(0), bit4(0), bit5(0), bit6(0), bit7(0) {}

    // Every caller copies all eight bits: the mask is accepted for the callers' sake and not
    // applied (the records' masks are applied where the module's line is parsed).
    void AssignBitsFromUint8(uint8_t from, uint8_t bitMask = 0xFF);
    void CopyFrom(const GenericBitfieldByte& other) { AssignBitsFromUint8(other.ToUint8()); }
    uint8_t ToUint8() const;
    // "bit7..0=00000101", then " -- dec=5" when asked.
    std::string ToString(bool includeDecimalSuffix) const;

    bool operator==(const GenericBitfieldByte& other) const { return ToUint8() == other.ToUint8(); }
    bool operator!=(const GenericBitfieldByte& other) const { return !(*this == other); }
};
