#include "Functions/HashMD5.h"

#include <cstring>

#include "Functions/ByteOrder.h"

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t v, uint8_t n) { return (v << n) | (v >> (32 - n)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
        x[i] = GetU32Le(block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void InitializeHashMD5(HASH_MD5_CONTEXT* context) {
    std::memset(context, 0, sizeof(*context));
    context->State[0] = 0x67452301;
    context->State[1] = 0xefcdab89;
    context->State[2] = 0x98badcfe;
    context->State[3] = 0x10325476;
}

void UpdateHashMD5(HASH_MD5_CONTEXT* context, const void* data, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t used = (context->Count[0] >> 3) & 63;
    const uint32_t bitsLow = length << 3;
    context->Count[0] += bitsLow;
    if (context->Count[0] < bitsLow) {
        context->Count[1]++;
    }
    context->Count[1] += length >> 29;
    while (length > 0) {
        const uint32_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(context->Buffer + used, p, take);
        used += take;
        p += take;
        length -= take;
        if (used == 64) {
            transform(context->State, context->Buffer);
            used = 0;
        }
    }
}

void FinalizeHashMD5(uint8_t digest[16], HASH_MD5_CONTEXT* context) {
    uint8_t bits[8];
    PutU32Le(bits, context->Count[0]);
    PutU32Le(bits + 4, context->Count[1]);
    const uint32_t used = (context->Count[0] >> 3) & 63;
    static const uint8_t padding[64] = {0x80};
    UpdateHashMD5(context, padding, used < 56 ? 56 - used : 120 - used);
    UpdateHashMD5(context, bits, 8);
    for (int i = 0; i < 4; i++) {
        PutU32Le(digest + 4 * i, context->State[i]);
    }
    std::memset(context, 0, sizeof(*context));
}

void GetHashMD5(uint8_t digest[16], const void* data, uint32_t length) {
    HASH_MD5_CONTEXT context;
    InitializeHashMD5(&context);
    UpdateHashMD5(&context, data, length);
    FinalizeHashMD5(digest, &context);
}
