/*
 * Checks the byte-buffer comparisons and the helpers for zero-terminated text, including what they
 * answer for a null pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "Functions/Buffer.h"

namespace {

TEST(Buffer, ComparisonsTreatNullAsTrue) {
    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {1, 2, 4};
    EXPECT_TRUE(BuffersAreEqual(a, a, 3));
    EXPECT_FALSE(BuffersAreEqual(a, b, 3));
    EXPECT_TRUE(BuffersAreEqual(a, b, 2));
    // A null on either side makes the comparison true, so a true result alone does not prove that
    // the bytes match.
    EXPECT_TRUE(BuffersAreEqual(nullptr, b, 3));
    EXPECT_TRUE(BuffersAreEqual(a, nullptr, 3));
    EXPECT_TRUE(BufferIsLower(a, b, 3));
    EXPECT_FALSE(BufferIsHigher(a, b, 3));
    EXPECT_TRUE(BufferIsHigher(b, a, 3));
    EXPECT_TRUE(BufferIsHigher(nullptr, a, 3));
}

TEST(Buffer, TextLengthSearchAndClean) {
    EXPECT_EQ(GetBufferZSize(nullptr), 0u);
    EXPECT_EQ(GetBufferZSize("abc"), 3u);
    uint8_t index = 0;
    EXPECT_TRUE(FindBufferZAscii("abc=d", '=', &index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(FindBufferZAscii("abc", '=', &index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(FindBufferZAscii(nullptr, '=', &index));
    const std::string longText(300, 'x');
    EXPECT_FALSE(FindBufferZAscii(longText.c_str(), '=', &index));
    // The index is eight bits wide, so a search through 300 characters gives up at 255.
    EXPECT_EQ(index, 255);
    char line[] = "Weld 1\r\nrest";
    EXPECT_EQ(CleanBufferZLine(line), 6u);
    EXPECT_STREQ(line, "Weld 1");
}

}  // namespace
