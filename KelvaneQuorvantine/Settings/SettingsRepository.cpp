#include "KelvaneQuorvantine/Settings/SettingsRepository.h"

#include <cstdio>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

std::string SettingsRepository::GetFileDirectory() const {
    return Kelvane::systemPath(std::string(Kelvane::kSdCardDir) + "Quorvantine/partsettings/");
}

std::string SettingsRepository::GetCompleteFileName(WORD partId) const {
    char name[32];
    std::snprintf(name, sizeof name, "Part%05d.json", static_cast<int>(partId));
    return GetFileDirectory() + name;
}

PartSettings* SettingsRepository::findCached(WORD partId) const {
    for (const auto& part : partSettings) {
        if (part->GetPartID() == partId) {
            return part.get();
        }
    }
    return nullptr;
}

PartSettings* SettingsRepository::GetPartById(WORD partId) {
    if (PartSettings* cached = findCached(partId)) {
        return cached;
    }
    const std::string path = GetCompleteFileName(partId);
    if (!DoesThisFileExist(path)) {
        return nullptr;
    }
    cJSON* loaded = nullptr;
    const bool parsed = LoadFromAJSONFile(loaded, path);
    JsonTree tree(loaded);
    if (!parsed || tree == nullptr) {
        std::printf("SettingsRepository::GetPartById() - Unable to LoadFromAJSONFile\n");
        std::fflush(stdout);
        return nullptr;
    }
    auto part = std::make_unique<PartSettings>(partId);
    part->ReadFromJSON(tree.get());
    // Caching a file under the id inside it would add an entry on every lookup of the file's
    // name, and would shadow the other part's own file.
    if (part->GetPartID() != partId) {
        KLOG_ERROR("SettingsRepository::GetPartById() - {} holds PartID {}, not {}: not used", path,
                   part->GetPartID(), partId);
        return nullptr;
    }
    partSettings.push_back(std::move(part));
    return partSettings.back().get();
}

bool SettingsRepository::LoadFromPartID(WORD partId, PartSettings* target) {
    const PartSettings* found = GetPartById(partId);
    if (found == nullptr || target == nullptr) {
        return false;
    }
    return target->CopyFrom(found);
}

bool SettingsRepository::AddOrUpdate(const PartSettings* part) {
    if (part == nullptr) {
        return false;
    }
    PartSettings* entry = GetPartById(part->GetPartID());
    if (entry == nullptr) {
        partSettings.push_back(std::make_unique<PartSettings>(part->GetPartID()));
        entry = partSettings.back().get();
    }
    if (entry->CopyFrom(part)) {
        (void)SaveAPartToFile(entry);
    }
    return true;
}

bool SettingsRepository::SaveAPartToFile(const PartSettings* part) const {
    if (part == nullptr) {
        return false;
    }
    const std::string path = GetCompleteFileName(part->GetPartID());
    std::printf("SettingsRepository::SaveAPartToFile() - Saving a part to:%s\n", path.c_str());
    std::fflush(stdout);
    JsonTree object(cJSON_CreateObject());
    if (object == nullptr || !part->WriteToJSON(object.get())) {
        KLOG_ERROR("SettingsRepository::SaveAPartToFile() - Out of memory building {}", path);
        return false;
    }
    return SaveAJSONFile(object.get(), path);
}
