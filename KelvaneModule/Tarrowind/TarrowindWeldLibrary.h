#pragma once
// The machine's weld library (its program list: one program per process, wire and gas), kept as
// WeldLibraryEntry records, with the look-ups a fleet-management download needs and its JSON
// form. The entries follow the list the machine last read: read again when it was read again.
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
    // The machine's program count equals the number of entries, and they were built from the
    // list the machine holds now.
    bool IsWeldLibraryPopulated(KelvaneApi::MachinePort* kmt);
    // The number of programs; the list got from the machine is kept until the machine reads it
    // again (its change counter moves).
    unsigned GetProgramListSize(KelvaneApi::MachinePort* kmt);
    // A new connection: the machine counts its reads afresh from 0, so the list kept (and the one
    // the entries came from) no longer names a read of the machine now connected. The entries
    // stay, for the look-ups, until its list is read.
    void ForgetProgramList();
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
    // The machine's change counter of the list the entries were built from; 0 while they come
    // from no read of the machine now connected.
    uint32_t entriesChangeCounter = 0;
    // Moves (never to 0) whenever a read gives entries that differ from those held.
    uint32_t entriesVersion = 0;

  private:
    WeldLibraryEntry EntryOfProgram(size_t index) const;
};
