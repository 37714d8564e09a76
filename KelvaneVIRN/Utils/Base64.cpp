/*
 * Encodes bytes to base64 through OpenSSL and decodes them by hand, four characters at a time,
 * looking each one up in the alphabet by linear search. The functions share no state and allocate
 * nothing, so the caller sizes the buffers first. Decoding checks the length, then the output
 * size, then the characters, so a bad character may be reported after earlier groups were already
 * written.
 */
#include "Base64.h"

#include <openssl/evp.h>

#include <cstring>

namespace KelvaneVIRN {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Leaves out the literal's closing NUL, so a zero byte in the text is rejected like any other
// foreign character.
constexpr int kAlphabetSize = 64;

}  // namespace

int Base64EncodedLength(int length) { return length <= 0 ? 0 : ((length + 2) / 3) * 4; }

int EncodeToBase64(const unsigned char* input, int length, char* output) {
    if (length <= 0) {
        return 0;
    }
    // EVP_EncodeBlock ends its text with a NUL. All whole groups but the last go straight into
    // the output (each NUL is overwritten by the next group); the last group is encoded aside
    // so nothing is written past the text.
    int lastGroup = ((length - 1) / 3) * 3;
    unsigned char* out = reinterpret_cast<unsigned char*>(output);
    int written = lastGroup > 0 ? EVP_EncodeBlock(out, input, lastGroup) : 0;
    // Four characters and the NUL: the tail is 1 to 3 bytes, as 7 bytes split into 6 + 1 and 6
    // bytes into 3 + 3.
    unsigned char tail[5];
    int tailLength = EVP_EncodeBlock(tail, input + lastGroup, length - lastGroup);
    std::memcpy(out + written, tail, static_cast<size_t>(tailLength));
    return written + tailLength;
}

int FindCharInArray(const char* array, int size, char c) {
    for (int i = 0; i < size; ++i) {
        if (array[i] == c) {
            return i;
        }
    }
    return -1;
}

int DecodeFromBase64(const char* input, int length, unsigned char* output, int outputSize) {
    if (length < 0 || length % 4 != 0) {
        return -22;
    }
    int padding = 0;
    if (length > 0 && input[length - 1] == '=') {
        padding = (input[length - 2] == '=') ? 2 : 1;
    }
    int decodedLength = length / 4 * 3 - padding;
    if (decodedLength > outputSize) {
        return -105;
    }
    int written = 0;
    for (int group = 0; group < length; group += 4) {
        bool lastGroup = group + 4 == length;
        int significant = lastGroup ? 4 - padding : 4;
        // "TWE=" has padding 1, so 3 significant characters: 19, 22, 4 and a zero fill give
        // 0x4D6100, of which the upper 2 bytes, 0x4D and 0x61, are kept.
        unsigned int bits = 0;
        for (int i = 0; i < 4; ++i) {
            int sextet = 0;
            if (i < significant) {
                sextet = FindCharInArray(kAlphabet, kAlphabetSize, input[group + i]);
                if (sextet < 0) {
                    return -22;
                }
            }
            bits = (bits << 6) | static_cast<unsigned int>(sextet);
        }
        for (int i = 0; i < significant - 1; ++i) {
            output[written++] = static_cast<unsigned char>(bits >> (16 - 8 * i));
        }
    }
    return written;
}

}  // namespace KelvaneVIRN
