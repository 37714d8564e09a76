#pragma once
// Numbers and text in and out of PC message bodies: little-endian numbers, IEEE-754 single
// floats, fixed-width text fields filled with blanks and carrying no terminator.
//
// Bodies are unaligned byte buffers: every access copies bytes, none casts a pointer. The caller
// guarantees the room (the field's width) at each pointer. Pure functions, any thread.

#include <cstdint>
#include <string>

// msb x 256 + lsb; callers pass the two bytes in the order of the field.
uint16_t GetUInt(uint8_t msb, uint8_t lsb);
// The float in the 4 bytes at pBYTE, little-endian.
float ConvertBytesToFloat(const uint8_t* pBYTE);
// 2 bytes, low byte first.
void PackAWord(uint16_t in, uint8_t* pBYTE);
// The low 32 bits as 4 bytes, lowest first.
void PackAnUnsignedLong(unsigned long in, uint8_t* pBYTE);
// The float's 4 bytes, lowest first.
void PackAFloat(float in, uint8_t* pBYTE);
// Fills BYTElength bytes with blanks, then copies the first min(BYTElength, in.size())
// characters to the start; writes nothing when BYTElength is 0 or less. Always true.
bool PackAString(const std::string& in, int BYTElength, uint8_t* pBYTE);
// The maxlength bytes at pBYTE without trailing blanks; the text also ends at the first zero
// byte. A field of blanks gives "".
std::string GetPackedString(int maxlength, const uint8_t* pBYTE);
