// The UTF-8 reader of the machine display's text: any bytes give well-formed UTF-16 no longer
// than the input, and well-formed UTF-8 reads as the standard library's converter reads it. That
// converter also lets encoded surrogates through, so it only judges text that it writes back
// byte for byte.

#include <codecvt>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "KelvaneModule/Utf16Text.h"

namespace {

bool isWellFormed(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool standardReading(const std::string& text, std::u16string& out) {
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> converter;
    try {
        out = converter.from_bytes(text);
        return converter.to_bytes(out) == text;
    } catch (const std::range_error&) {
        return false;
    }
}
#pragma GCC diagnostic pop

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::u16string converted = to_utf16(text);
    if (converted.size() > text.size() || !isWellFormed(converted)) {
        std::abort();
    }
    std::u16string expected;
    if (standardReading(text, expected) && expected != converted) {
        std::abort();
    }
    return 0;
}
