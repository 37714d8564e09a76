/*
 * Keeps a part and its owned welds in step through defaults, deep copies and the JSON settings
 * file. The plain members go through one macro list, expanded once for each operation, so a member
 * added there is defaulted, copied, read and written alike. The part id, the flag, the counters
 * and the weld list are outside that list and are handled by hand. Reading and copying replace the
 * existing welds.
 */
#include "KelvaneQuorvantine/Settings/PartSettings.h"

#include "Common/Json/JsonTree.h"
#include "KelvaneQuorvantine/Settings/SettingsJsonValues.h"

using Quorvantine::detail::readSetting;
using Quorvantine::detail::writeSetting;

namespace {

constexpr const char* kPartIdKey = "PartID";
constexpr const char* kNumberOfWeldsKey = "NumberOfWelds";
constexpr const char* kWeldsKey = "Welds";

}  // namespace

PartSettings::PartSettings(WORD partId) : wPartID(partId) { SetDefaults(); }

void PartSettings::SetDefaults() {
#define QUORVANTINE_PART_SETTINGS_DEFAULT_(type, name, defaultValue, key) name = defaultValue;
    QUORVANTINE_PART_SETTINGS_MEMBERS(QUORVANTINE_PART_SETTINGS_DEFAULT_)
#undef QUORVANTINE_PART_SETTINGS_DEFAULT_
    weldSettings.clear();
    weldSettings.push_back(std::make_unique<WeldSettings>(1));
}

bool PartSettings::CopyFrom(const PartSettings* source) {
    if (source == nullptr) {
        return false;
    }
    // Set before the self-copy test, so copying a part onto itself still marks it initialised.
    // That test must precede the clear() below, which would otherwise empty the source as well.
    isUnInitialized = false;
    if (source == this) {
        return true;
    }
    wPartID = source->wPartID;
#define QUORVANTINE_PART_SETTINGS_COPY_(type, name, defaultValue, key) name = source->name;
    QUORVANTINE_PART_SETTINGS_MEMBERS(QUORVANTINE_PART_SETTINGS_COPY_)
#undef QUORVANTINE_PART_SETTINGS_COPY_
    weldSettings.clear();
    for (const auto& sourceWeld : source->weldSettings) {
        auto weld = std::make_unique<WeldSettings>();
        if (weld->CopyFrom(sourceWeld.get())) {
            weldSettings.push_back(std::move(weld));
        }
    }
    return true;
}

bool PartSettings::AddDefaultWeldWhenEmpty() {
    if (!weldSettings.empty()) {
        return false;
    }
    weldSettings.push_back(std::make_unique<WeldSettings>(1));
    return true;
}

bool PartSettings::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    // Resets first, so a key absent from the object yields its default and not the value from an
    // earlier read.
    SetDefaults();
    isUnInitialized = false;
    readSetting(object, kPartIdKey, wPartID);
#define QUORVANTINE_PART_SETTINGS_READ_(type, name, defaultValue, key) readSetting(object, key, name);
    QUORVANTINE_PART_SETTINGS_MEMBERS(QUORVANTINE_PART_SETTINGS_READ_)
#undef QUORVANTINE_PART_SETTINGS_READ_

    // A part always has a weld to track: without a count, or with a count of 0, it keeps its one
    // default weld and any "Welds" beside the count are not read.
    WORD numberOfWelds = 0;
    (void)ReadWORDFromJSON(object, kNumberOfWeldsKey, numberOfWelds);
    if (numberOfWelds == 0) {
        return true;
    }
    // The default weld from SetDefaults goes only now that a non-zero count was found. A count of
    // 3 beside an array of two items gives two welds.
    weldSettings.clear();
    // The array decides how many welds there are; the count only says whether to look.
    const cJSON* welds = cJSON_GetObjectItemCaseSensitive(object, kWeldsKey);
    if (!cJSON_IsArray(welds)) {
        return true;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, welds) {
        auto weld = std::make_unique<WeldSettings>();
        weld->ReadFromJSON(const_cast<cJSON*>(item));
        weldSettings.push_back(std::move(weld));
    }
    return true;
}

bool PartSettings::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
    writeSetting(object, kPartIdKey, wPartID);
#define QUORVANTINE_PART_SETTINGS_WRITE_(type, name, defaultValue, key) writeSetting(object, key, name);
    QUORVANTINE_PART_SETTINGS_MEMBERS(QUORVANTINE_PART_SETTINGS_WRITE_)
#undef QUORVANTINE_PART_SETTINGS_WRITE_
    writeSetting(object, kNumberOfWeldsKey, static_cast<WORD>(weldSettings.size()));
    // cJSON would add a second item under the same name, so an old array is removed first. This
    // also leaves no stale welds when the part has none.
    cJSON_DeleteItemFromObjectCaseSensitive(object, kWeldsKey);
    if (weldSettings.empty()) {
        return true;
    }
    // Out of memory: false rather than a part written without some of its welds.
    JsonTree welds(cJSON_CreateArray());
    if (welds == nullptr) {
        return false;
    }
    for (const auto& weld : weldSettings) {
        cJSON* item = cJSON_CreateObject();
        if (item == nullptr) {
            return false;
        }
        // Attached before it is filled, so the array owns the item and an early return frees both.
        // Only release() below hands the array to the object.
        cJSON_AddItemToArray(welds.get(), item);
        weld->WriteToJSON(item);
    }
    cJSON_AddItemToObject(object, kWeldsKey, welds.release());
    return true;
}

// The pointer stays good while welds are appended, since the vector holds pointers, but not after
// the list is cleared by a new download, read or copy.
WeldSettings* PartSettings::GetWeldAtIndex(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= weldSettings.size()) {
        return nullptr;
    }
    return weldSettings[static_cast<size_t>(index)].get();
}

WeldSettings* PartSettings::GetWeldById(WORD weldId) const {
    for (const auto& weld : weldSettings) {
        if (weld->GetWeldID() == weldId) {
            return weld.get();
        }
    }
    return nullptr;
}
