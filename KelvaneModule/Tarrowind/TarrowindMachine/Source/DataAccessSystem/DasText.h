#pragma once
// The names the DAS gives things in its log lines.

#include <cstdint>

// The name of a node class: "None", "Kelvane", ...; "Type #n" for an unnamed class from 1 to 58,
// "Unknown" above 59. The text lives for the program (the numbered ones per thread until the
// next call).
const char* GetDasClassText(uint8_t nodeClass);
