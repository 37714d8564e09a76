// The upload encoder and its decoder: one table of the standard's vectors drives both, plus the
// buffer edges (nothing past the text, too-small output) and text that is not base64.

#include <gtest/gtest.h>

#include <string>

#include "Utils/Base64.h"

namespace {

using namespace KelvaneVIRN;

// Both members are std::string because it carries its own length: the last vector starts with a
// zero byte, which a plain C string would take as its end.
struct Vector {
    std::string bytes;
    std::string text;
};

// RFC 4648, section 10, and bytes from the whole alphabet.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string(
         "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7"
         "\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3"
         "\xdf\xbf",
         48),
     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
};

// Borrows the string's storage without copying, so the pointer is good only while `s` lives. A
// temporary such as "abc" lasts until the end of the full expression, long enough for the call it
// is passed to.
const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Base64Test, EncodesExactlyTheTextAndNothingPastIt) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.text);
        int length = static_cast<int>(v.bytes.size());
        ASSERT_EQ(Base64EncodedLength(length), static_cast<int>(v.text.size()));
        // Four '#' follow the room for the text. A terminator or an extra group written by the
        // encoder would change one of them: for "f" the whole buffer has to read "Zg==####".
        std::string buffer(v.text.size() + 4, '#');
        EXPECT_EQ(EncodeToBase64(bytesOf(v.bytes), length, buffer.data()), static_cast<int>(v.text.size()));
        EXPECT_EQ(buffer, v.text + "####");
    }
    // A negative length encodes nothing, returns 0 and leaves the output alone, so one char is
    // room enough here.
    char untouched = '#';
    EXPECT_EQ(EncodeToBase64(bytesOf("abc"), -1, &untouched), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(Base64Test, DecodesBackIntoABufferOfExactlyTheSize) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.text);
        // No spare room: "Zg==" is a full group of four characters but decodes to one byte, so the
        // decoder has to allow for the padding before it judges the output too small.
        std::string out(v.bytes.size(), '#');
        EXPECT_EQ(
            DecodeFromBase64(v.text.data(), static_cast<int>(v.text.size()),
                             reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size())),
            static_cast<int>(v.bytes.size()));
        EXPECT_EQ(out, v.bytes);
        // The empty vector is left out because its size less one would be -1, which is not a
        // buffer one byte short.
        if (!v.bytes.empty()) {
            EXPECT_EQ(DecodeFromBase64(v.text.data(), static_cast<int>(v.text.size()),
                                       reinterpret_cast<unsigned char*>(out.data()),
                                       static_cast<int>(out.size()) - 1),
                      -105);
        }
    }
}

TEST(Base64Test, RefusesTextThatIsNotBase64) {
    // In order: two lengths that are no multiple of four, padding before the last group, too much
    // padding twice, two characters outside the alphabet, and a character after the padding.
    const char* const bad[] = {"Zg=", "Zm9vY", "Zg==Zg==", "Z===", "====", "Zm9-", "Zm 9", "Zm=v"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Eight characters decode to six bytes at most, so the output is large enough for each
        // text and -22 can only come from the text itself, not from the size check that gives
        // -105.
        unsigned char out[16];
        EXPECT_EQ(DecodeFromBase64(text, static_cast<int>(std::string(text).size()), out, sizeof(out)), -22);
    }
}

TEST(Base64Test, FindsTheFirstPositionOfACharacter) {
    EXPECT_EQ(FindCharInArray("abcb", 4, 'b'), 1);
    EXPECT_EQ(FindCharInArray("abcb", 4, 'z'), -1);
    // The count bounds the search: 'z' stands at index 3, just behind the three characters looked
    // at.
    EXPECT_EQ(FindCharInArray("abcz", 3, 'z'), -1);
    EXPECT_EQ(FindCharInArray("", 0, 'a'), -1);
}

}  // namespace
