#pragma once
// Integer interpolation and square root.

#include <cstdint>

// The value at x of the line through (x1, y1) and (x2, y2), rounded to the nearest integer and
// clamped to the y of the nearer end outside [min(x1, x2), max(x1, x2)].
uint16_t InterpolateU16(uint16_t x1, uint16_t x2, uint16_t y1, uint16_t y2, uint16_t x);
int32_t InterpolateI32(int32_t x1, int32_t x2, int32_t y1, int32_t y2, int32_t x);
// The largest r with r x r <= value.
uint16_t SqrtU32(uint32_t value);
// In `count` records of `stride` bytes, the index of the last record whose uint16 at `offset` is
// below `value` (0 for fewer than 2 records, at most count - 2).
uint16_t SeekArrayU16(const void* array, uint16_t count, uint16_t stride, uint16_t offset, uint16_t value);
