#pragma once
// The PC bodies of the memory-slot mirror: the weld library summary (0x0B) and entry (0x0C), and
// the 164-byte memory slot (0x0D) in both directions. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "Common/MemorySlots/WeldLibraryEntry.h"
#include "EventTypes.h"

namespace Quorvantine {

constexpr size_t kWeldLibrarySummarySize = 12;
constexpr size_t kWeldLibraryEntrySize = 72;
constexpr size_t kMemorySlotBodySize = 164;

// [0..9] the library part number, [10..11] the number of entries.
void PackWeldLibrarySummary(const std::string& partNumber, uint16_t entries, uint8_t* body);
// [0..1] the index, then the entry's words and texts.
void PackWeldLibraryEntry(uint16_t index, const WeldLibraryEntry& entry, uint8_t* body);
// [0] slot number, [1] control byte, [2..9] part text, [10..163] the words from the preset
// process id to the profile voltage.
void PackMemorySlot(uint8_t slotNumber, const MemorySlotEntry& slot, uint8_t* body);

// The bus request a PC's memory slot body asks for. Bytes at or beyond `length` read as 0;
// nothing past it is read.
Kelvane::FleetManagementDownloadRequest MemorySlotBodyToDownloadRequest(const uint8_t* body, size_t length);

}  // namespace Quorvantine
