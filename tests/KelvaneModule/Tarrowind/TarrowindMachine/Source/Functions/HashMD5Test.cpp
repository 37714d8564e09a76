/*
 * Checks MD5 against known digests, then checks that feeding the same input in two pieces gives
 * the digest of the one-call form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Functions/HashMD5.h"

namespace {

std::string hex(const uint8_t digest[16]) {
    std::string text;
    // Two hex digits and the terminating zero that snprintf writes.
    char pair[3];
    for (int i = 0; i < 16; i++) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        text += pair;
    }
    return text;
}

TEST(HashMD5, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        uint8_t digest[16];
        GetHashMD5(digest, c.input.data(), static_cast<uint32_t>(c.input.size()));
        EXPECT_EQ(hex(digest), c.digest);
    }
}

TEST(HashMD5, PiecesAcrossBlockBoundariesGiveTheSameDigest) {
    const std::string input(200, 'k');
    uint8_t whole[16];
    GetHashMD5(whole, input.data(), 200);
    // The splits lie around the 64-byte block and the 56 bytes that padding leaves before the
    // length. With split 1, the second piece first completes a block with 63 bytes, then gives two
    // whole blocks and leaves 8 bytes over.
    for (uint32_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u}) {
        SCOPED_TRACE(split);
        HASH_MD5_CONTEXT context;
        InitializeHashMD5(&context);
        UpdateHashMD5(&context, input.data(), split);
        UpdateHashMD5(&context, input.data() + split, 200 - split);
        uint8_t pieces[16];
        FinalizeHashMD5(pieces, &context);
        EXPECT_EQ(hex(pieces), hex(whole));
    }
}

}  // namespace
