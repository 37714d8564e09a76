/*
 * Small helpers for raw buffers and zero-terminated text. All accept null and return a fixed
 * answer for it: true from the comparisons, 0 or false from the text functions.
 */
#include "Functions/Buffer.h"

#include <cstring>

bool BuffersAreEqual(const void* a, const void* b, uint32_t length) {
    if (a == nullptr || b == nullptr) {
        return true;
    }
    return std::memcmp(a, b, length) == 0;
}

bool BufferIsHigher(const void* a, const void* b, uint32_t length) {
    if (a == nullptr || b == nullptr) {
        return true;
    }
    // Compares each byte with its partner, not the buffers as one number: {2, 0} against {1, 5} is
    // false because of the second byte. Equal or empty buffers give true.
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < length; i++) {
        if (pa[i] < pb[i]) {
            return false;
        }
    }
    return true;
}

bool BufferIsLower(const void* a, const void* b, uint32_t length) {
    if (a == nullptr || b == nullptr) {
        return true;
    }
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < length; i++) {
        if (pa[i] > pb[i]) {
            return false;
        }
    }
    return true;
}

uint32_t GetBufferZSize(const char* text) {
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

bool FindBufferZAscii(const char* text, char character, uint8_t* index) {
    if (text == nullptr) {
        return false;
    }
    uint32_t i = 0;
    while (text[i] != '\0' && text[i] != character) {
        i++;
    }
    // Without a match this is the text's length; positions above 255 are stored as 255.
    if (index != nullptr) {
        *index = static_cast<uint8_t>(i > 255 ? 255 : i);
    }
    return text[i] == character && character != '\0';
}

uint32_t CleanBufferZLine(char* text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t i = 0;
    // The terminator also ends this loop, being below 32. "ab\r\n" is cut in place to "ab" and
    // returns 2.
    while (text[i] >= 32 && text[i] <= 126) {
        i++;
    }
    text[i] = '\0';
    return i;
}
