#pragma once
// The weld-library file that KelvaneModule writes on request and KelvaneQuorvantine reads:
// one JSON object whose single member, under the requested key, is an array with one object
// per entry in library order (see WeldLibraryEntry::WriteToJSON).

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "Common/MemorySlots/WeldLibraryEntry.h"

// The library as a JSON array with one object per entry, in library order; null when an entry
// cannot be written (nothing half-built is left). The caller owns the array.
cJSON* BuildWeldLibraryArray(const std::vector<WeldLibraryEntry>& entries);

// Builds the document and saves it with SaveAJSONFile (the previous file stays whole on any
// failure). False when the document cannot be built (nothing is saved) or the save fails.
bool WriteWeldLibraryFile(const std::string& path, const std::string& key,
                          const std::vector<WeldLibraryEntry>& entries);

// Loads the file and fills one entry per array element, each from the defaults. False, with the
// entries untouched, when the file cannot be loaded or the key does not hold an array.
bool ReadWeldLibraryFile(const std::string& path, const std::string& key,
                         std::vector<WeldLibraryEntry>& entries);
