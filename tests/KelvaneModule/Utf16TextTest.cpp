#include <gtest/gtest.h>

#include <codecvt>
#include <cstdint>
#include <locale>
#include <string>

#include "KelvaneModule/Utf16Text.h"

namespace {

// The standard library's converter serves as the oracle for well-formed text; it throws on
// anything else, which is what the function under test must not do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::u16string oracle(const std::string& text) {
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> converter;
    return converter.from_bytes(text);
}
std::string oracleBack(const std::u16string& text) {
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> converter;
    return converter.to_bytes(text);
}
#pragma GCC diagnostic pop

TEST(Utf16Text, ScalarValuesAsTheStandardConverterGivesThem) {
    // Code points in blocks, so a failure names a small range: every one of the first plane and
    // of the blocks at the ends of the others, a spread of the rest (the emulated build must
    // stay quick).
    constexpr char32_t kBlock = 0x1000;
    for (char32_t first = 0; first <= 0x10FFFF; first += kBlock) {
        const bool whole = first <= 0x10000 || first + kBlock > 0x10FFFF;
        const char32_t step = whole ? 1 : 61;
        std::u16string units;
        for (char32_t c = first; c < first + kBlock; c += step) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            if (c < 0x10000) {
                units.push_back(static_cast<char16_t>(c));
            } else {
                units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            }
        }
        const std::string utf8 = oracleBack(units);
        ASSERT_EQ(to_utf16(utf8), oracle(utf8))
            << "block from U+" << std::hex << static_cast<uint32_t>(first);
        ASSERT_EQ(to_utf16(utf8), units);
    }
}

TEST(Utf16Text, BrokenTextBecomesReplacementCharactersAndTheRestIsKept) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
    };
    const std::u16string R = u"\uFFFD";
    const Case cases[] = {
        {"empty", "", u""},
        {"lead byte before an ASCII byte", "\xC3\x28", R + u"("},
        {"lone continuation bytes", "\x80\xBF", R + R},
        {"overlong two-byte forms", "\xC0\x80\xC1\xBF", R + R + R + R},
        {"overlong three-byte form", "\xE0\x80\x80", R + R + R},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"lead bytes F5 to FF", "\xF5\xFE\xFF", R + R + R},
        {"cut off at the end", "ab\xE2\x82", u"ab" + R},
        {"cut off four-byte sequence", "\xF0\x9F\x98", R},
        {"cut off before the next lead", "\xE2\x82\xE2\x82\xAC", R + u"\u20AC"},
        // Unicode's own example of replacement by maximal subparts.
        {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a" + R + R + R + u"b" + R + u"c" + R + R + u"d"},
        {"good text around a bad byte",
         "Gr\xC3\xBC\xFF\xC3\x9F"
         "e \xF0\x9F\x98\x80",
         u"Gr\u00FC" + R + u"\u00DFe \U0001F600"},
        {"NUL is kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf16(c.utf8), c.expected);
    }
}

}  // namespace
