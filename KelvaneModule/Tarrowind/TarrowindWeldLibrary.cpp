/*
 * Turns the machine's program list into weld library entries, with lookups by part number and
 * position, and writes entries as JSON. programList is the raw copy, refreshed by both
 * PopulateWeldLibrary and GetProgramListSize, while the entries and the part-number map are
 * rebuilt by PopulateWeldLibrary alone. The raw copy can therefore be newer than the entries;
 * entriesChangeCounter records which copy they came from, and IsWeldLibraryPopulated compares the
 * two. Positions count from 1, and 0 means not found.
 */
#include "KelvaneModule/Tarrowind/TarrowindWeldLibrary.h"

#include <algorithm>

#include "Common/MemorySlots/WeldLibraryFile.h"

using KelvaneApi::KelvaneMachineProgramList;

// A group without a row here gets process id 0 from GetProcessIdOfProgramAt.
const std::map<uint16_t, int> TarrowindWeldLibrary::weldProgramGroupIdToProcessIdMap = {
    {4360, 4642},
    {4361, 4645},
    {4367, 4659},
    {4370, 4663},
};

TarrowindWeldLibrary::TarrowindWeldLibrary() { entries.reserve(200); }

std::string TarrowindWeldLibrary::ConvertWordToString(uint16_t word) {
    // The low byte comes first: 0x4241 gives "AB". The result has two characters in every case,
    // zero bytes included.
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}

WeldLibraryEntry TarrowindWeldLibrary::EntryOfProgram(size_t index) const {
    // PopulateWeldLibrary counts up to mFieldEntryCount without clamping it to kEntries, so an
    // index past the array gets an empty entry here.
    if (index >= KelvaneMachineProgramList::kEntries) {
        return WeldLibraryEntry(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "");
    }
    const KelvaneMachineProgramList::FieldStruct* fields = programList.mFieldArray[index];
    auto word = [fields](int field) { return fields[field].Field.ui16; };
    // Needs the fields from first to last to be numbered without gaps; ten words then give 20
    // characters and four words give 8.
    auto text = [&word](int first, int last) {
        std::string result;
        for (int field = first; field <= last; ++field) {
            result += ConvertWordToString(word(field));
        }
        return result;
    };
    // Eleven numbers and three texts are passed by position; two swapped numbers would still
    // compile and end up in the wrong property.
    return WeldLibraryEntry(
        word(KelvaneMachineProgramList::eFieldGroupID), word(KelvaneMachineProgramList::eFieldGroupSubTypeID),
        word(KelvaneMachineProgramList::eFieldWireType),
        word(KelvaneMachineProgramList::eFieldWireSizeEnglish),
        word(KelvaneMachineProgramList::eFieldWireSizeFactor),
        word(KelvaneMachineProgramList::eFieldWireSizeMetric),
        word(KelvaneMachineProgramList::eFieldWireSize), word(KelvaneMachineProgramList::eFieldGasType),
        word(KelvaneMachineProgramList::eFieldAmperageLow), word(KelvaneMachineProgramList::eFieldPackage),
        word(KelvaneMachineProgramList::eFieldHide),
        text(KelvaneMachineProgramList::eFieldTextWire1, KelvaneMachineProgramList::eFieldTextWire10),
        text(KelvaneMachineProgramList::eFieldTextGas1, KelvaneMachineProgramList::eFieldTextGas10),
        text(KelvaneMachineProgramList::eFieldTextPart1, KelvaneMachineProgramList::eFieldTextPart4));
}

// False only for a null machine. A list that could not be read also returns true and leaves
// entries, map and version as they were.
bool TarrowindWeldLibrary::PopulateWeldLibrary(KelvaneApi::MachinePort* kmt) {
    if (kmt == nullptr) {
        return false;
    }
    if (!kmt->GetProgramList(programList)) {
        return true;
    }
    isProgramListPopulated = true;
    // A second read replaces the first; appending would list every program twice.
    std::vector<WeldLibraryEntry> read;
    read.reserve(entries.capacity());
    weldProgramPartNumberToIndexMap.clear();
    for (size_t index = 0; index < programList.mFieldEntryCount; ++index) {
        read.push_back(EntryOfProgram(index));
        if (index < KelvaneMachineProgramList::kEntries) {
            // emplace keeps the first of two equal part numbers, so the lowest position wins.
            // Index 0 is stored as 1, which leaves 0 free as GetProgramIndex's "not found".
            weldProgramPartNumberToIndexMap.emplace(programList.mInformationArray[index].PartNumber,
                                                    static_cast<uint32_t>(index + 1));
        }
    }
    // The version moves only when the content differs, so reading an identical list again does not
    // look like a change. Version 0 forces the first step even for an empty list, and 0xFFFFFFFF
    // goes on to 1 so that 0 does not come back.
    if (entriesVersion == 0 || read != entries) {
        entriesVersion = entriesVersion == 0xFFFFFFFFu ? 1 : entriesVersion + 1;
    }
    // Must stay behind the comparison, which needs both the old entries and the new ones intact.
    entries = std::move(read);
    entriesChangeCounter = programList.mChangeCounter;
    return true;
}

bool TarrowindWeldLibrary::IsWeldLibraryPopulated(KelvaneApi::MachinePort* kmt) {
    // The size call comes first because it may refresh programList, and with it the counter
    // compared next. The counters catch a new list that happens to have as many programs as the
    // old one.
    return GetProgramListSize(kmt) == entries.size() &&
           (!isProgramListPopulated || entriesChangeCounter == programList.mChangeCounter);
}

unsigned TarrowindWeldLibrary::GetProgramListSize(KelvaneApi::MachinePort* kmt) {
    if (kmt == nullptr) {
        return 0;
    }
    // A counter unlike that of the last copy means the list has changed since. If reading it again
    // fails, the earlier copy stays and its size is returned.
    const bool readAgain =
        kmt->GetChangeCounter(KelvaneApi::KelvaneMachine::eItemProgramList) != programList.mChangeCounter;
    if ((!isProgramListPopulated || readAgain) && kmt->GetProgramList(programList)) {
        isProgramListPopulated = true;
    }
    return isProgramListPopulated ? static_cast<unsigned>(programList.mFieldEntryCount) : 0;
}

// Entries, map and version are kept, so if the next read brings the same programs the version does
// not move.
void TarrowindWeldLibrary::ForgetProgramList() {
    isProgramListPopulated = false;
    programList.mChangeCounter = 0;
    entriesChangeCounter = 0;
}

unsigned TarrowindWeldLibrary::GetProgramIndex(uint32_t partNumber) const {
    const auto found = weldProgramPartNumberToIndexMap.find(partNumber);
    return found == weldProgramPartNumberToIndexMap.end() ? 0 : found->second;
}

int TarrowindWeldLibrary::GetProcessIdOfProgramAt(unsigned index) const {
    // mFieldEntryCount may exceed the array, hence the smaller of the two. The index counts from
    // 1, so the 0 that GetProgramIndex gives for an unknown part number ends in the 0 below.
    const size_t count = std::min(programList.mFieldEntryCount, KelvaneMachineProgramList::kEntries);
    if (index < 1 || index > count) {
        return 0;
    }
    const uint16_t group =
        programList.mFieldArray[index - 1][KelvaneMachineProgramList::eFieldGroupID].Field.ui16;
    const auto found = weldProgramGroupIdToProcessIdMap.find(group);
    return found == weldProgramGroupIdToProcessIdMap.end() ? 0 : found->second;
}

bool TarrowindWeldLibrary::ToJson(cJSON* object, const std::string& key,
                                  const std::vector<WeldLibraryEntry>& list) {
    if (object == nullptr) {
        return false;
    }
    cJSON* array = BuildWeldLibraryArray(list);
    // Once added, the array belongs to object and is freed with it; until then it must be deleted
    // here. cJSON_Delete accepts null, so one branch covers both a failed build and a failed add.
    if (array == nullptr || !cJSON_AddItemToObject(object, key.c_str(), array)) {
        cJSON_Delete(array);
        return false;
    }
    return true;
}
