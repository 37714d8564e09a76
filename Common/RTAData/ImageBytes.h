#pragma once
// Helpers the two RTA images share for their 64-byte array forms and their console dumps.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace RTAImage::detail {

inline void putU16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

inline void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline uint16_t getU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | in[1] << 8); }

inline uint32_t getU32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// True when `size` bytes fit into a buffer of `bufferSize` from `start` on.
inline bool fits(size_t bufferSize, size_t start, size_t size) {
    return start <= bufferSize && bufferSize - start >= size;
}

// Stores a label of at most `maximum` characters; a longer one is refused and the old one stays.
inline bool setLabel(std::string& label, const std::string& value, size_t maximum) {
    if (value.size() > maximum) {
        return false;
    }
    label = value;
    return true;
}

// Equal when the first `definedBytes` of both array forms and both labels are: the masks and
// the always-zero bytes do not count.
template <typename Image>
bool sameImage(const Image& a, const Image& b, size_t definedBytes) {
    uint8_t mine[Image::ARRAY_MESSAGE_SIZE];
    uint8_t theirs[Image::ARRAY_MESSAGE_SIZE];
    a.ToArray(mine, sizeof mine, 0);
    b.ToArray(theirs, sizeof theirs, 0);
    return std::memcmp(mine, theirs, definedBytes) == 0 && a.GetPartLabel() == b.GetPartLabel();
}

// Dumps `count` bytes under a title, in rows of ten under the column numbers, then the label.
void printHex(const char* title, const uint8_t* bytes, size_t count, const std::string& label);

}  // namespace RTAImage::detail
