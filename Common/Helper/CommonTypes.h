#pragma once
// The machine's word sizes, as the common utilities and their callers name them.

#include <cstdint>

typedef uint16_t WORD;
typedef uint8_t BYTE;
