#pragma once
// Comparison and length of caller-owned byte buffers and zero-terminated texts. No state, no
// allocation; null pointers are tolerated as each function states.

#include <cstdint>

// True when the first `length` bytes are equal, and also when either pointer is null.
bool BuffersAreEqual(const void* a, const void* b, uint32_t length);
// True while every byte of `a` is at least (Higher) / at most (Lower) the byte of `b`; true for
// null pointers.
bool BufferIsHigher(const void* a, const void* b, uint32_t length);
bool BufferIsLower(const void* a, const void* b, uint32_t length);
// Length of a zero-terminated text; 0 for null.
uint32_t GetBufferZSize(const char* text);
// Whether `character` occurs in the text; `index` (may be null) gets its position, or the text's
// length when absent, capped at 255. False for a null text.
bool FindBufferZAscii(const char* text, char character, uint8_t* index);
// Ends the text at its first character outside 32..126 and returns the kept length.
uint32_t CleanBufferZLine(char* text);
