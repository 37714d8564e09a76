/*
 * Builds and takes apart message fields byte by byte with shifts, so the result does not depend on
 * the host's byte order or on alignment. PackAFloat goes through PackAnUnsignedLong; text is
 * padded with blanks on the way out and trimmed on the way in.
 */
#include "KelvaneQuorvantine/BytePacking.h"

#include <algorithm>
#include <cstring>

uint16_t GetUInt(uint8_t msb, uint8_t lsb) { return static_cast<uint16_t>((msb << 8) | lsb); }

float ConvertBytesToFloat(const uint8_t* pBYTE) {
    // Widened before shifting: a top byte of 0x80 or more, promoted to int, would run into the
    // sign bit.
    const uint32_t bits = static_cast<uint32_t>(pBYTE[0]) | (static_cast<uint32_t>(pBYTE[1]) << 8) |
                          (static_cast<uint32_t>(pBYTE[2]) << 16) | (static_cast<uint32_t>(pBYTE[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void PackAWord(uint16_t in, uint8_t* pBYTE) {
    pBYTE[0] = static_cast<uint8_t>(in & 0xFF);
    pBYTE[1] = static_cast<uint8_t>(in >> 8);
}

void PackAnUnsignedLong(unsigned long in, uint8_t* pBYTE) {
    const uint32_t value = static_cast<uint32_t>(in);
    for (int i = 0; i < 4; ++i) {
        pBYTE[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PackAFloat(float in, uint8_t* pBYTE) {
    uint32_t bits;
    std::memcpy(&bits, &in, sizeof bits);
    PackAnUnsignedLong(bits, pBYTE);
}

bool PackAString(const std::string& in, int BYTElength, uint8_t* pBYTE) {
    if (BYTElength <= 0) {
        return true;
    }
    const size_t width = static_cast<size_t>(BYTElength);
    std::memset(pBYTE, ' ', width);
    std::memcpy(pBYTE, in.data(), std::min(width, in.size()));
    return true;
}

std::string GetPackedString(int maxlength, const uint8_t* pBYTE) {
    if (maxlength <= 0) {
        return {};
    }
    const auto* begin = reinterpret_cast<const char*>(pBYTE);
    const char* end = static_cast<const char*>(std::memchr(begin, '\0', static_cast<size_t>(maxlength)));
    std::string text(begin, end != nullptr ? end : begin + maxlength);
    // For a field of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so erase drops
    // everything.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
