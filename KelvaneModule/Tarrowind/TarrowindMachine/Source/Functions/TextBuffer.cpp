/*
 * Formats numbers and texts into caller-owned buffers by passing a position from one append to the
 * next, and parses or trims text the other way. Number and pair appends check their whole room
 * first and write all or nothing, while plain text is cut to the room left. Decimal output shares
 * one digit routine that works backwards, so its users copy the digits out in reverse.
 */
#include "Functions/TextBuffer.h"

#include <cmath>
#include <cstring>

namespace {

// The order test comes first because end - position is unsigned and would wrap to a huge room if
// position lay beyond end.
bool hasRoom(const char* buffer, uint32_t position, uint32_t end, uint32_t needed) {
    return buffer != nullptr && position <= end && end - position >= needed;
}

// Writes the decimal digits of `value` into `digits` backwards; returns how many.
uint32_t decimalDigits(uint32_t value, char digits[10]) {
    // The loop runs at least once, so 0 gives one digit; ten places hold the largest value,
    // 4294967295.
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return count;
}

uint32_t putDecimal(char* buffer, uint32_t position, uint32_t value) {
    char digits[10];
    uint32_t count = decimalDigits(value, digits);
    while (count > 0) {
        buffer[position++] = digits[--count];
    }
    return position;
}

}  // namespace

uint32_t AppendTextBuffer(char* buffer, uint32_t position, uint32_t end, const char* text, uint32_t length) {
    if (buffer == nullptr || text == nullptr || position >= end) {
        return position;
    }
    // Compared against the remaining room rather than as position + length, which could wrap.
    const uint32_t take = length < end - position ? length : end - position;
    std::memcpy(buffer + position, text, take);
    return position + take;
}

uint32_t AppendTextBufferString(char* buffer, uint32_t position, uint32_t end, const char* text) {
    if (text == nullptr) {
        return position;
    }
    return AppendTextBuffer(buffer, position, end, text, static_cast<uint32_t>(std::strlen(text)));
}

uint32_t AppendTextBufferValue(char* buffer, uint32_t position, uint32_t end, int32_t value) {
    // Room for a sign and ten digits is demanded even when the value is shorter, so a 5 is refused
    // with 10 bytes left.
    if (!hasRoom(buffer, position, end, 11)) {
        return position;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        buffer[position++] = '-';
        // Negated as unsigned, so -2147483648 becomes 2147483648 without signed overflow.
        magnitude = 0u - magnitude;
    }
    return putDecimal(buffer, position, magnitude);
}

uint32_t AppendTextBufferValueU32(char* buffer, uint32_t position, uint32_t end, uint32_t value,
                                  uint8_t width, char fill) {
    if (!hasRoom(buffer, position, end, width > 10 ? width : 10)) {
        return position;
    }
    char digits[10];
    uint32_t count = decimalDigits(value, digits);
    const char pad = static_cast<unsigned char>(fill) < 32 ? '0' : fill;
    // Width only pads and never cuts: 7 at width 3 gives "007" with a '0' fill, 1234 at width 2
    // stays "1234".
    for (uint32_t i = count; i < width; i++) {
        buffer[position++] = pad;
    }
    while (count > 0) {
        buffer[position++] = digits[--count];
    }
    return position;
}

uint32_t AppendTextBufferHex(char* buffer, uint32_t position, uint32_t end, uint32_t value, uint8_t digits) {
    if (!hasRoom(buffer, position, end, digits)) {
        return position;
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; i--) {
        // Positions above the eighth digit are written as '0' directly, since shifting a 32-bit
        // value by 32 or more is undefined. 0x1A with 4 digits gives "001A".
        buffer[position++] = i < 8 ? kHex[(value >> (4 * i)) & 0xF] : '0';
    }
    return position;
}

uint32_t AppendTextBufferPair(char* buffer, uint32_t position, uint32_t end, uint16_t pair, bool upper) {
    // The worst case is two characters that both carry a dot. 0xB241 gives "A2.": 0x41 is 'A', and
    // 0xB2 is '2' with bit 7 set.
    if (!hasRoom(buffer, position, end, 4)) {
        return position;
    }
    for (int i = 0; i < 2; i++) {
        const uint8_t raw = static_cast<uint8_t>(pair >> (8 * i));
        char c = static_cast<char>(raw & 0x7F);
        if ((c & 0x60) == 0) {
            c = ' ';
        } else if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        buffer[position++] = c;
        if ((raw & 0x80) != 0) {
            buffer[position++] = '.';
        }
    }
    return position;
}

// Reads "A2." back as 0xB241: 'A' has no dot after it and fills the low byte, '2' takes the dot as
// bit 7 and fills the high byte. An empty or null text gives 0x2020.
uint16_t GetTextBufferAsciiPairValue(const char* text, uint32_t length, uint32_t position) {
    uint16_t value = 0;
    for (int i = 0; i < 2; i++) {
        uint8_t c = 0x20;
        if (text != nullptr && position < length) {
            c = static_cast<uint8_t>(text[position++]);
            if (c == '.') {
                c = 0x20 | 0x80;
            } else {
                if (c < 32) {
                    c = ' ';
                }
                if (position < length && text[position] == '.') {
                    c |= 0x80;
                    position++;
                }
            }
        }
        value = static_cast<uint16_t>(value | (c << (8 * i)));
    }
    return value;
}

uint32_t AppendTextBufferValueD64(char* buffer, uint32_t position, uint32_t end, double value,
                                  uint8_t decimals) {
    // Eight is the limit that lets both the scale, 100000000, and the scaled value fit in 32 bits.
    if (decimals > 7) {
        decimals = 8;
    }
    uint32_t scale = 1;
    for (uint8_t i = 0; i < decimals; i++) {
        scale *= 10;
    }
    const bool negative = value < 0;
    // The half is added to the magnitude, so both signs round alike: 1.25 with one decimal becomes
    // 13 and prints "1.3", -1.25 prints "-1.3".
    double magnitude = std::fabs(value) * scale + 0.5;
    // NaN compares false and ends up 0; anything too large is limited.
    uint32_t scaled = 0;
    if (magnitude >= 2147483647.0) {
        scaled = 2147483647u;
    } else if (magnitude >= 1.0) {
        scaled = static_cast<uint32_t>(magnitude);
    }
    const uint32_t whole = scaled / scale;
    const uint32_t fraction = scaled % scale;
    char digits[10];
    // The exact length is worked out before anything is written; `digits` serves only for counting
    // here. A value that rounds to zero loses its sign, so -0.04 with one decimal gives "0.0".
    const uint32_t needed = (negative && scaled != 0 ? 1 : 0) + decimalDigits(whole, digits) +
                            (decimals > 0 ? 1u + decimals : 0u);
    if (!hasRoom(buffer, position, end, needed)) {
        return position;
    }
    if (negative && scaled != 0) {
        buffer[position++] = '-';
    }
    position = putDecimal(buffer, position, whole);
    if (decimals > 0) {
        buffer[position++] = '.';
        // Starting at the highest decimal place keeps leading zeros: 1.05 with two decimals has
        // fraction 5 and divisor 10, giving '0' and then '5'.
        uint32_t divisor = scale / 10;
        for (uint8_t i = 0; i < decimals; i++) {
            buffer[position++] = static_cast<char>('0' + (fraction / divisor) % 10);
            divisor /= 10;
        }
    }
    return position;
}

uint32_t TrimTextBufferLeft(char* text, uint32_t length) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t skip = 0;
    while (skip < length && text[skip] == ' ') {
        skip++;
    }
    // The ranges overlap, so this has to be memmove; an all-space text moves nothing and returns
    // 0.
    std::memmove(text, text + skip, length - skip);
    return length - skip;
}

uint32_t TrimTextBufferRight(const char* text, uint32_t length) {
    if (text == nullptr) {
        return 0;
    }
    // Compared as unsigned so that bytes from 128 up are kept. The text itself is not changed, and
    // the caller has to apply the returned length.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32) {
        length--;
    }
    return length;
}

bool GetTextBufferDecimalValue(const char* text, uint32_t length, double* value) {
    if (text == nullptr || value == nullptr) {
        return false;
    }
    uint32_t i = 0;
    // Past the end this yields a zero, which stops each loop below, so none of them needs its own
    // length test.
    auto at = [&](uint32_t k) { return k < length ? text[k] : '\0'; };
    while (at(i) == ' ') {
        i++;
    }
    const bool negative = at(i) == '-';
    if (at(i) == '-' || at(i) == '+') {
        i++;
    }
    double number = 0;
    double scale = 1;
    bool digits = false;
    bool point = false;
    // "-12.50" gathers 1250 with scale 100 and ends as -12.5. A second point ends the loop and is
    // then refused as leftover text.
    for (;; i++) {
        const char c = at(i);
        if (c >= '0' && c <= '9') {
            digits = true;
            // Digits gathered as a whole number and divided once: the nearest double to what was typed.
            number = number * 10 + (c - '0');
            if (point) {
                scale *= 10;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (at(i) == ' ') {
        i++;
    }
    // Whatever remains after the trailing spaces makes the text invalid, such as the second number
    // in "1 2" or the exponent in "1e5".
    if (!digits || at(i) != '\0') {
        return false;
    }
    number /= scale;
    *value = negative ? -number : number;
    return true;
}
