/*
 * Decodes UTF-8 into UTF-16 in one forward pass. to_utf16 sorts the lead byte into a sequence
 * length, gathers the continuation bytes and hands the finished code point to appendCodePoint,
 * which splits values above 0xFFFF into a surrogate pair. Each round consumes at least one byte,
 * so the loop ends for any input, and empty text gives empty text.
 */
#include "KelvaneModule/Utf16Text.h"

#include <cstdint>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendCodePoint(std::u16string& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    // U+1F600 leaves 0xF600 here: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

}  // namespace

std::u16string to_utf16(const std::string& text) {
    std::u16string out;
    // One unit per input byte is the upper bound, since even a four-byte sequence yields only two
    // units.
    out.reserve(text.size());
    const size_t size = text.size();
    size_t at = 0;
    while (at < size) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        }
        // The first continuation byte's range is narrowed where the lead byte alone would allow
        // an overlong form, a surrogate or a value beyond U+10FFFF.
        size_t continuations = 0;
        uint32_t codePoint = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            codePoint = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            out.push_back(kReplacement);
            ++at;
            continue;
        }
        size_t next = at + 1;
        bool complete = true;
        for (size_t i = 0; i < continuations; ++i, ++next) {
            const auto byte = next < size ? static_cast<unsigned char>(text[next]) : 0;
            if (next >= size || byte < low || byte > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3F);
            // The narrowed range holds for the first continuation byte only.
            low = 0x80;
            high = 0xBF;
        }
        // A broken sequence is replaced up to the byte that broke it; that byte starts afresh.
        if (complete) {
            appendCodePoint(out, codePoint);
        } else {
            out.push_back(kReplacement);
        }
        // For E2 82 41, next stops on 41: one replacement, then "A".
        at = next;
    }
    return out;
}
