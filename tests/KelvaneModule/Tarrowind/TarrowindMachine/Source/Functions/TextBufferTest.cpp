/*
 * Checks the functions that append numbers and text between a position and an end, and those that
 * read, parse and trim text. The append functions return the new position, and an unchanged
 * position means that nothing was written. Numbers are written whole or not at all, whereas plain
 * text is cut to the room left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Functions/TextBuffer.h"

namespace {

// Runs an append into a buffer with `room` bytes left and returns what was written.
std::string written(uint32_t room, const std::function<uint32_t(char*, uint32_t, uint32_t)>& append) {
    char buffer[64];
    // Nothing relies on a terminating zero: the result is cut out by the returned position, and a
    // position moved too far would show '#' characters.
    std::memset(buffer, '#', sizeof(buffer));
    const uint32_t position = 2;
    const uint32_t end = append(buffer, position, position + room);
    return std::string(buffer + position, end - position);
}

TEST(TextBuffer, NumbersAndTheirRoom) {
    struct Case {
        const char* name;
        uint32_t room;
        std::function<uint32_t(char*, uint32_t, uint32_t)> append;
        const char* expected;
    };
    // The signed value needs room for 11 characters whatever the number, so even 5 is refused with
    // room 10. For doubles, -1.25 with one decimal is -12.5 tenths, which rounds away from zero to
    // -13 and prints as -1.3. The limit 21474836.47 is 2147483647 hundredths, and a request for
    // nine decimals gives eight.
    const Case cases[] = {
        {"hex", 4, [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferHex(b, p, e, 0x1F, 4); },
         "001F"},
        {"hex short of room", 3,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferHex(b, p, e, 0x1F, 4); }, ""},
        {"hex low bits", 2,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferHex(b, p, e, 0xABC, 2); }, "BC"},
        {"value", 11,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValue(b, p, e, -2147483647 - 1); },
         "-2147483648"},
        {"value short of room", 10,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValue(b, p, e, 5); }, ""},
        {"u32 width", 10,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueU32(b, p, e, 42, 5, '\0'); },
         "00042"},
        {"u32 fill", 12,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueU32(b, p, e, 42, 12, ' '); },
         "          42"},
        {"u32 width beyond room", 11,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueU32(b, p, e, 42, 12, ' '); }, ""},
        {"d64 half away from zero", 10,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, -1.25, 1); }, "-1.3"},
        {"d64 no decimals", 10,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, 2.5, 0); }, "3"},
        {"d64 padded fraction", 10,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, 1.05, 3); }, "1.050"},
        {"d64 limit", 20,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, 1e12, 2); },
         "21474836.47"},
        {"d64 eight decimals", 20,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, 0.5, 9); },
         "0.50000000"},
        {"d64 short of room", 3,
         [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferValueD64(b, p, e, -1.25, 1); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.room, c.append), c.expected);
    }
}

TEST(TextBuffer, TextsAndPairs) {
    EXPECT_EQ(
        written(3, [](char* b, uint32_t p, uint32_t e) { return AppendTextBuffer(b, p, e, "abcdef", 6); }),
        "abc");
    EXPECT_EQ(
        written(9, [](char* b, uint32_t p, uint32_t e) { return AppendTextBufferString(b, p, e, nullptr); }),
        "");
    EXPECT_EQ(AppendTextBufferString(nullptr, 0, 9, "x"), 0u);
    // 'a' with bit 7 then '1': "a.1"; upper raises the letter; a control character shows as a space.
    EXPECT_EQ(written(4, [](char* b, uint32_t p,
                            uint32_t e) { return AppendTextBufferPair(b, p, e, 0x31E1, false); }),
              "a.1");
    EXPECT_EQ(written(4, [](char* b, uint32_t p,
                            uint32_t e) { return AppendTextBufferPair(b, p, e, 0x0161, true); }),
              "A ");
    // The two characters "11" would fit in 3, but a pair is refused unless there is room for its
    // longest form, with a dot after each character.
    EXPECT_EQ(written(3, [](char* b, uint32_t p,
                            uint32_t e) { return AppendTextBufferPair(b, p, e, 0x3131, true); }),
              "");
    // The reverse of the pair append: the first character goes into the low byte and a dot sets
    // bit 7 of the character before it. A dot with nothing before it counts as a space with bit 7,
    // 0xA0, and a missing or control character becomes a space, 0x20.
    EXPECT_EQ(GetTextBufferAsciiPairValue("a.1", 3, 0), 0x31E1);
    EXPECT_EQ(GetTextBufferAsciiPairValue(".x", 2, 0), 0x78A0);
    EXPECT_EQ(GetTextBufferAsciiPairValue("z", 1, 0), 0x207A);
    EXPECT_EQ(GetTextBufferAsciiPairValue("\t", 1, 0), 0x2020);
}

TEST(TextBuffer, DecimalNumbersAsAPersonTypesThem) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Blanks are accepted around a number but not inside it. The exponent, hex, inf and nan forms
    // that strtod would take are refused.
    const Case cases[] = {
        {"42", true, 42},       {" -2.5 ", true, -2.5}, {"+7", true, 7},         {".5", true, 0.5},
        {"3.", true, 3},        {"0.05", true, 0.05},   {"", false, 0},          {"   ", false, 0},
        {"-", false, 0},        {".", false, 0},        {"1.2.3", false, 0},     {"12abc", false, 0},
        {"1 2", false, 0},      {"inf", false, 0},      {"nan", false, 0},       {"0x10", false, 0},
        {"1e3", false, 0},      {"--1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The -99 shows that a refused text leaves the caller's value alone.
        double value = -99;
        EXPECT_EQ(GetTextBufferDecimalValue(c.text, static_cast<uint32_t>(std::strlen(c.text)), &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -99);
    }
    double value = -99;
    EXPECT_TRUE(GetTextBufferDecimalValue("12345", 2, &value)) << "only the length given is read";
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(GetTextBufferDecimalValue(nullptr, 3, &value));
    EXPECT_FALSE(GetTextBufferDecimalValue("1", 1, nullptr));
}

TEST(TextBuffer, Trims) {
    char text[] = "   ab  ";
    // The left trim moves the text to the front of the buffer and returns the new length, 7 - 3 =
    // 4. The right trim only returns a shorter length.
    EXPECT_EQ(TrimTextBufferLeft(text, 7), 4u);
    EXPECT_EQ(std::string(text, 4), "ab  ");
    EXPECT_EQ(TrimTextBufferRight(text, 4), 2u);
    EXPECT_EQ(TrimTextBufferRight("\t\r\n", 3), 0u);
}

}  // namespace
