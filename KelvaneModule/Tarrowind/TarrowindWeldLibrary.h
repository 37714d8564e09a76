#pragma once
// The machine's weld library (its program list: one program per process, wire and gas), read
// once and kept as WeldLibraryEntry records, with the look-ups a fleet-management download needs
// and its JSON form.
//
// Main thread only, under the shim mutex. The machine is passed in, never kept.

#include <cjson/cJSON.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Common/MemorySlots/WeldLibraryEntry.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"

class TarrowindWeldLibrary {
  public:
    // Machine group symbol to the process symbol of its programs.
    static const std::map<uint16_t, int> weldProgramGroupIdToProcessIdMap;

    TarrowindWeldLibrary();

    // Reads the program list into entries, replacing what an earlier read left. False without a
    // machine; true (nothing changed) when the machine has no program list to give.
    bool PopulateWeldLibrary(KelvaneApi::MachinePort* kmt);
    // The machine's program count equals the number of entries.
    bool IsWeldLibraryPopulated(KelvaneApi::MachinePort* kmt);
    // The number of programs; the first call that gets the list from the machine keeps it.
    unsigned GetProgramListSize(KelvaneApi::MachinePort* kmt);
    // 1-based index of the program with that part number; 0 when none has it.
    unsigned GetProgramIndex(uint32_t partNumber) const;
    // Process symbol of the program at a 1-based index; 0 out of range or for an unknown group.
    int GetProcessIdOfProgramAt(unsigned index) const;
    // Adds under key an array of the entries; false (nothing added) for a null object or an
    // entry that cannot be written.
    static bool ToJson(cJSON* object, const std::string& key, const std::vector<WeldLibraryEntry>& entries);
    // The low byte, then the high byte; zero bytes are kept as characters.
    static std::string ConvertWordToString(uint16_t word);

    std::map<uint32_t, uint32_t> weldProgramPartNumberToIndexMap;
    std::vector<WeldLibraryEntry> entries;
    KelvaneApi::KelvaneMachineProgramList programList;
    bool isProgramListPopulated = false;

  private:
    WeldLibraryEntry EntryOfProgram(size_t index) const;
};
