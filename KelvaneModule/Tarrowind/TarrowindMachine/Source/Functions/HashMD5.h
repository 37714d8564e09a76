#pragma once
// MD5 (RFC 1321) over caller-owned memory: initialise a context, feed it in pieces, finalise.

#include <cstdint>

typedef struct {
    uint32_t State[4];   // A, B, C, D
    uint32_t Count[2];   // bits hashed so far, low half first
    uint8_t Buffer[64];  // the block being filled
} HASH_MD5_CONTEXT;

void InitializeHashMD5(HASH_MD5_CONTEXT* context);
void UpdateHashMD5(HASH_MD5_CONTEXT* context, const void* data, uint32_t length);
// Writes the 16-byte digest and leaves the context wiped.
void FinalizeHashMD5(uint8_t digest[16], HASH_MD5_CONTEXT* context);
void GetHashMD5(uint8_t digest[16], const void* data, uint32_t length);
