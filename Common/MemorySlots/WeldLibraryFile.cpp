/*
 * Turns a list of weld library entries into a JSON file and back. Writing builds the array, hangs
 * it under the key of a new object and saves that; reading looks the array up under the key and
 * builds a new list from it. A cJSON item that could not be attached to a tree has to be freed by
 * hand.
 */
#include "Common/MemorySlots/WeldLibraryFile.h"

#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"

cJSON* BuildWeldLibraryArray(const std::vector<WeldLibraryEntry>& entries) {
    JsonTree library(cJSON_CreateArray());
    if (!library) {
        return nullptr;
    }
    for (const WeldLibraryEntry& entry : entries) {
        cJSON* object = cJSON_CreateObject();
        // A failed cJSON_CreateObject shows up here, since WriteToJSON refuses null. Until the add
        // succeeds the object belongs to no tree, so it is deleted separately.
        if (!entry.WriteToJSON(object) || !cJSON_AddItemToArray(library.get(), object)) {
            cJSON_Delete(object);
            return nullptr;
        }
    }
    return library.release();
}

bool WriteWeldLibraryFile(const std::string& path, const std::string& key,
                          const std::vector<WeldLibraryEntry>& entries) {
    JsonTree document(cJSON_CreateObject());
    cJSON* library = BuildWeldLibraryArray(entries);
    if (!document || library == nullptr || !cJSON_AddItemToObject(document.get(), key.c_str(), library)) {
        // The array is still unattached here, or null, which cJSON_Delete ignores.
        cJSON_Delete(library);
        return false;
    }
    return SaveAJSONFile(document.get(), path);
}

bool ReadWeldLibraryFile(const std::string& path, const std::string& key,
                         std::vector<WeldLibraryEntry>& entries) {
    cJSON* loaded = nullptr;
    if (!LoadFromAJSONFile(loaded, path)) {
        return false;
    }
    const JsonTree document(loaded);
    const cJSON* library = cJSON_GetObjectItemCaseSensitive(document.get(), key.c_str());
    // Also false for null, so a missing key ends here too.
    if (!cJSON_IsArray(library)) {
        return false;
    }
    std::vector<WeldLibraryEntry> read;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, library) {
        WeldLibraryEntry entry;
        entry.ReadFromJSON(const_cast<cJSON*>(element));
        read.push_back(std::move(entry));
    }
    // Replaced only now, so the earlier returns leave the caller's list alone.
    entries = std::move(read);
    return true;
}
