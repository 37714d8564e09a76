#pragma once
// ASCII85 encoding without the "<~" and "~>" delimiters: four bytes (first most significant)
// become five characters from '!' to 'u', an all-zero group the single 'z', and a final group
// of n bytes (1 to 3) the first n + 1 characters of its zero-padded encoding.

#include <cstdint>
#include <string>

namespace Kelvane {

// Appends the encoding of `length` bytes to `out`; returns the bytes consumed (0 when length
// is 0 or less).
int encode_ascii85(const uint8_t* data, int length, std::string& out);
// The five digits of one group.
void encode_block(uint32_t value, char out[5]);

}  // namespace Kelvane
