#pragma once
// Appending numbers and texts into a fixed text buffer. Every append takes the buffer, the
// current position and the end position and returns the new position; when the buffer is null
// or the room (end - position) is too small for the whole item, nothing is written and the
// position comes back unchanged. No terminating zero is written.

#include <cstdint>

uint32_t AppendTextBuffer(char* buffer, uint32_t position, uint32_t end, const char* text, uint32_t length);
uint32_t AppendTextBufferString(char* buffer, uint32_t position, uint32_t end, const char* text);
// Signed decimal; needs more than 10 bytes of room.
uint32_t AppendTextBufferValue(char* buffer, uint32_t position, uint32_t end, int32_t value);
// Unsigned decimal right-aligned to `width` with `fill` (below 32: '0'); needs max(width, 10).
uint32_t AppendTextBufferValueU32(char* buffer, uint32_t position, uint32_t end, uint32_t value,
                                  uint8_t width, char fill);
// Exactly `digits` upper-case hexadecimal digits of the value's low bits.
uint32_t AppendTextBufferHex(char* buffer, uint32_t position, uint32_t end, uint32_t value, uint8_t digits);
// A two-character value, low byte first: bit 7 of a character adds a "." after it, a character
// with neither bit 5 nor bit 6 is shown as a space; `upper` raises lower-case letters. Needs 4.
uint32_t AppendTextBufferPair(char* buffer, uint32_t position, uint32_t end, uint16_t pair, bool upper);
// The inverse of the pair: up to two characters from `position`, each optionally followed by "."
// (bit 7); characters below 32 read as spaces, a leading "." is a space with bit 7, a missing
// character is a space.
uint16_t GetTextBufferAsciiPairValue(const char* text, uint32_t length, uint32_t position);
// Fixed point with 0 to 7 decimals (any other count: 8), rounded half away from zero, magnitude
// limited to 2147483647 in units of the last decimal.
uint32_t AppendTextBufferValueD64(char* buffer, uint32_t position, uint32_t end, double value,
                                  uint8_t decimals);
// A decimal number typed by a person: an optional sign, digits with an optional decimal point
// (at least one digit), spaces around it. False, value untouched, for anything else ("inf",
// "nan", hexadecimal and exponents included). `length` bytes are read at most; a zero ends the text.
bool GetTextBufferDecimalValue(const char* text, uint32_t length, double* value);
// Drops leading spaces in place; returns the new length.
uint32_t TrimTextBufferLeft(char* text, uint32_t length);
// The length without trailing characters up to 32.
uint32_t TrimTextBufferRight(const char* text, uint32_t length);
