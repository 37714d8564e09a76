#pragma once
// Standard base64 (alphabet A-Z a-z 0-9 + /, '=' padding) over caller-owned buffers, for files
// uploaded to the cloud.

namespace KelvaneVIRN {

// The size of the text for `length` bytes: 4 x ceil(length / 3); 0 for 0 or less.
int Base64EncodedLength(int length);

// Writes the base64 text of `length` bytes of `input` into `output`, which holds at least
// Base64EncodedLength(length) characters; no terminator is written. Returns the number of
// characters written; `length` of 0 or less writes nothing and returns 0.
int EncodeToBase64(const unsigned char* input, int length, char* output);

// Decodes `length` characters of base64 text (a multiple of 4, '=' only as the last one or two)
// into `output`, which holds `outputSize` bytes. Returns the number of bytes written, -22 for
// text that is not base64, -105 when `output` is too small.
int DecodeFromBase64(const char* input, int length, unsigned char* output, int outputSize);

// The position of `c` in the first `size` characters of `array`, or -1.
int FindCharInArray(const char* array, int size, char c);

}  // namespace KelvaneVIRN
