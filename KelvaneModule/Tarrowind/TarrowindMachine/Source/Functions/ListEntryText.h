#pragma once
// Finding a list entry by its text, shared by the own dictionary and the host's node model.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The index of the first of `count` entries whose text (`textAt(i)`, a std::string_view) is
// exactly `text`, 65535 when none is. A list without entries names its values by number: the
// result is then the decimal number `text` starts with, capped at 65535 (0 without a leading digit).
template <class TextAt>
uint16_t FindListEntryIndexByText(std::string_view text, size_t count, TextAt textAt) {
    if (count == 0) {
        uint32_t value = 0;
        for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 65535; ++i) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        return static_cast<uint16_t>(value < 65535 ? value : 65535);
    }
    for (size_t i = 0; i < count && i < 65535; ++i) {
        if (textAt(i) == text) return static_cast<uint16_t>(i);
    }
    return 65535;
}
