/*
 * Turns bytes into base-85 text, packing up to four at a time into a 32-bit value that
 * encode_block() splits into digits.
 */
#include "ascii85.h"

namespace Kelvane {

void encode_block(uint32_t value, char out[5]) {
    for (int i = 4; i >= 0; --i) {
        out[i] = static_cast<char>('!' + value % 85);
        value /= 85;
    }
}

int encode_ascii85(const uint8_t* data, int length, std::string& out) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    for (int pos = 0; pos < length; pos += 4) {
        int count = length - pos < 4 ? length - pos : 4;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | (i < count ? data[pos + i] : 0u);
        }
        if (count == 4 && value == 0) {
            out.push_back('z');
            continue;
        }
        char digits[5];
        encode_block(value, digits);
        // One byte 0x41 is padded to 0x41000000, whose digits start 20, 75: two characters, "5l".
        out.append(digits, static_cast<size_t>(count + 1));
    }
    return length;
}

}  // namespace Kelvane
