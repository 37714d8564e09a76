/*
 * Prints a block of bytes as a hex grid on standard output, then the label as text and as hex.
 */
#include "Common/RTAData/ImageBytes.h"

#include <cstdio>

namespace RTAImage::detail {

void printHex(const char* title, const uint8_t* bytes, size_t count, const std::string& label) {
    const std::string rule(50, '=');
    std::printf("%s\n%s\n%s\n      ", rule.c_str(), title, rule.c_str());
    for (int column = 0; column < 10; ++column) {
        std::printf("%4d", column);
    }
    for (size_t i = 0; i < count; ++i) {
        // Each row begins with its offset: byte 23 stands in row 20 under column 3.
        if (i % 10 == 0) {
            std::printf("\n%4zu: ", i);
        }
        std::printf("  %02X", static_cast<unsigned>(bytes[i]));
    }
    std::printf("\nPart Label\nString: %s\nHex:", label.c_str());
    // Unsigned, so that a byte such as 0xE9 is not sign-extended and printed as FFFFFFE9.
    for (unsigned char c : label) {
        std::printf(" %02X", static_cast<unsigned>(c));
    }
    std::printf("\n");
}

}  // namespace RTAImage::detail
