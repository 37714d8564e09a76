/*
 * Checks the Ascii85 encoder against known texts: it appends to the given string, writes no
 * delimiters and returns the number of bytes consumed.
 */
#include "ascii85.h"

#include <gtest/gtest.h>

namespace {

TEST(Ascii85, EncodesLikeTheStandardWithoutDelimiters) {
    // Expected texts from Python's base64.a85encode.
    struct Case {
        std::string input;
        std::string expected;
    };
    // Four bytes become five characters, and four zero bytes the single letter z. A shorter last
    // group of n bytes gives n + 1 characters and is never shortened to z, so five zero bytes give
    // z!!.
    const Case cases[] = {
        {"Man ", "9jqo^"},
        {std::string(4, '\0'), "z"},
        {std::string(1, '\0'), "!!"},
        {"Man", "9jqo"},
        {std::string(5, '\0'), "z!!"},
        {"sure.", "F*2M7/c"},
        {"Man is distinguished", "9jqo^BlbD-BleB1DJ+*+F(f,q"},
        {"\xff\xff\xff\xff", "s8W-!"},
        {std::string(4, '\0') + "\xff", "zrr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Existing text must survive, because the encoder appends.
        std::string out = "prefix:";
        int consumed = Kelvane::encode_ascii85(reinterpret_cast<const uint8_t*>(c.input.data()),
                                               static_cast<int>(c.input.size()), out);
        EXPECT_EQ(consumed, static_cast<int>(c.input.size()));
        EXPECT_EQ(out, "prefix:" + c.expected);
    }
}

TEST(Ascii85, EmptyOrNegativeLengthAppendsNothing) {
    std::string out = "x";
    const uint8_t byte = 0;
    EXPECT_EQ(Kelvane::encode_ascii85(&byte, 0, out), 0);
    EXPECT_EQ(Kelvane::encode_ascii85(&byte, -3, out), 0);
    EXPECT_EQ(out, "x");
}

}  // namespace
