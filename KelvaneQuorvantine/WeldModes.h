#pragma once
// The machine's weld-mode codes: their display names and whether a mode pulses.
// Pure functions, any thread.

#include <cstdint>
#include <string>

// False for the steady (non-pulsed) modes, true for every other code.
bool IsPulseMode(uint8_t Mode);
// The mode's display name, with one leading and one trailing blank; "invalid mode" for an
// unknown code.
std::string ModeType(uint8_t Mode);
