/*
 * Scales integers along a line, takes square roots and finds table positions without floating
 * point. Both public interpolators widen their arguments to 64 bits and share one routine; the
 * other two functions stand alone and keep no state.
 */
#include "Functions/Interpolate.h"

#include <cstring>
#include <utility>

namespace {

int64_t interpolate(int64_t x1, int64_t x2, int64_t y1, int64_t y2, int64_t x) {
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (x <= x1) {
        return y1;
    }
    if (x >= x2) {
        return y2;
    }
    // Never zero here: with x1 equal to x2, one of the two clamps above has already returned.
    const int64_t span = x2 - x1;
    const int64_t numerator = (y2 - y1) * (x - x1);
    // Halves round away from zero, as adding half the span does for a rising line.
    const int64_t step = numerator >= 0 ? (numerator + span / 2) / span : -((-numerator + span / 2) / span);
    return y1 + step;
}

}  // namespace

uint16_t InterpolateU16(uint16_t x1, uint16_t x2, uint16_t y1, uint16_t y2, uint16_t x) {
    return static_cast<uint16_t>(interpolate(x1, x2, y1, y2, x));
}

int32_t InterpolateI32(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t x) {
    return static_cast<int32_t>(interpolate(x1, x2, y1, y2, x));
}

// Tries bits from high to low and keeps those whose square still fits: 30 keeps 4, refuses 6,
// keeps 5. The largest trial, 65535, squares within 32 bits.
uint16_t SqrtU32(uint32_t value) {
    uint32_t root = 0;
    for (int bit = 15; bit >= 0; bit--) {
        const uint32_t trial = root | (1u << bit);
        if (trial * trial <= value) {
            root = trial;
        }
    }
    return static_cast<uint16_t>(root);
}

uint16_t SeekArrayU16(const void* array, uint16_t count, uint16_t stride, uint16_t offset, uint16_t value) {
    if (array == nullptr || count < 2) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(array);
    uint16_t found = 0;
    for (uint16_t i = 0; i + 1 < count; i++) {
        uint16_t entry;
        // Copied out because stride and offset may leave the field unaligned.
        std::memcpy(&entry, bytes + static_cast<uint32_t>(i) * stride + offset, sizeof(entry));
        if (entry < value) {
            found = i;
        }
    }
    return found;
}
