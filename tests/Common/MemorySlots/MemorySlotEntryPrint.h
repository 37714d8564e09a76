#pragma once
// Failures show the entries member by member (GoogleTest finds PrintTo beside the type).

#include <ostream>

#include "Common/MemorySlots/MemorySlotEntry.h"

inline void PrintTo(const MemorySlotEntry& entry, std::ostream* out) { *out << "\n" << entry.ToString(); }
