/*
 * Finds, caches and saves part programs, one JSON file per part. A lookup goes to the cache first
 * and then to the part's file, and a file is cached only when its id matches the one asked for. An
 * update loads the existing entry, overwrites it in memory and writes it out. A failed write
 * leaves the id in mUnsavedParts, from where RetryPendingSaves writes it again once mPendingSave
 * says it is due. The clean-up of leftover temporaries works on the directory alone and touches
 * neither cache nor pending set.
 */
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace {

// Tests the half-open range [from, to). An empty range is false, so a name with nothing before or
// after the pid's dot is rejected.
bool allDigits(const std::string& text, size_t from, size_t to) {
    if (from >= to) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// "Part" 5 digits ".json.tmp" <pid> "." <n>, as the file replacement names a part file's
// temporary; the pid through `pid`.
bool isPartTemporaryName(const std::string& name, std::string& pid) {
    static const std::string kPrefix = "Part";
    static const std::string kMiddle = ".json.tmp";
    // The shortest name that passes has 4 + 5 + 9 + 3 = 21 characters, as in
    // "Part00042.json.tmp1.0". The length is tested first because allDigits indexes the text
    // without a bounds check.
    if (name.size() < kPrefix.size() + 5 + kMiddle.size() + 3 || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        !allDigits(name, kPrefix.size(), kPrefix.size() + 5) ||
        name.compare(kPrefix.size() + 5, kMiddle.size(), kMiddle) != 0) {
        return false;
    }
    // For "Part00042.json.tmp812.3" pidStart is 18 and the dot is at 21, which gives the pid
    // "812". A second dot, as in "812.3.4", fails the digit test on the tail.
    const size_t pidStart = kPrefix.size() + 5 + kMiddle.size();
    const size_t dot = name.find('.', pidStart);
    if (dot == std::string::npos || !allDigits(name, pidStart, dot) || !allDigits(name, dot + 1, name.size())) {
        return false;
    }
    pid = name.substr(pidStart, dot - pidStart);
    return true;
}

}  // namespace

int SettingsRepository::RemoveStaleTemporaryFiles() const {
    const std::string directory = GetFileDirectory();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (dir == nullptr) {
        KLOG_ERROR("SettingsRepository::RemoveStaleTemporaryFiles() - Unable to read {}: errno = {}", directory,
                   errno);
        return 0;
    }
    const std::string ownPid = std::to_string(::getpid());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        std::string pid;
        // A temporary carrying this process's own pid may belong to a save still in progress, so
        // it is left alone.
        if (!isPartTemporaryName(name, pid) || pid == ownPid) {
            continue;
        }
        const std::string path = directory + name;
        struct stat info {};
        // lstat does not follow symbolic links, so a link or directory with a matching name is
        // skipped and only regular files are unlinked.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (::unlink(path.c_str()) != 0) {
            KLOG_ERROR("SettingsRepository::RemoveStaleTemporaryFiles() - Unable to remove {}: errno = {}", path,
                       errno);
            continue;
        }
        KLOG_WARN("SettingsRepository::RemoveStaleTemporaryFiles() - Removed {}, left by a save cut short", path);
        ++removed;
    }
    return removed;
}

std::string SettingsRepository::GetFileDirectory() const {
    // The trailing slash is needed, because callers append a file name directly to the result.
    return Kelvane::systemPath(std::string(Kelvane::kSdCardDir) + "Quorvantine/partsettings/");
}

std::string SettingsRepository::GetCompleteFileName(WORD partId) const {
    char name[32];
    // The id is zero-padded to five digits, so part 42 becomes "Part00042.json";
    // isPartTemporaryName relies on this width.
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
    // A missing file is not remembered, so each lookup of an unknown part checks the disk again.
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
    // The vector holds pointers to the parts, so its growth moves those pointers and not the
    // parts, and addresses handed out earlier stay valid.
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
    // An entry already present is overwritten in place rather than replaced, so pointers callers
    // hold to it stay valid. A new one is created only when neither cache nor file yields the
    // part.
    PartSettings* entry = GetPartById(part->GetPartID());
    if (entry == nullptr) {
        partSettings.push_back(std::make_unique<PartSettings>(part->GetPartID()));
        entry = partSettings.back().get();
    }
    return entry->CopyFrom(part) && savePart(entry);
}

bool SettingsRepository::savePart(const PartSettings* part) {
    const bool saved = SaveAPartToFile(part);
    if (saved) {
        mUnsavedParts.erase(part->GetPartID());
    } else {
        mUnsavedParts.insert(part->GetPartID());
    }
    // The pause runs for the whole set: a part saved while another still waits ends nothing.
    if (!saved || mUnsavedParts.empty()) {
        // If part 3 is waiting and part 7 is saved, the set is still {3} and the success is not
        // reported. A failure is reported at once.
        mPendingSave.noteResult(saved);
    }
    return saved;
}

void SettingsRepository::RetryPendingSaves() {
    if (!mPendingSave.due()) {
        return;
    }
    // The loop works on a copy, because erasing from mUnsavedParts while iterating over it would
    // invalidate the iterator in use.
    const std::set<WORD> unsaved = mUnsavedParts;
    bool allSaved = true;
    for (WORD id : unsaved) {
        const PartSettings* part = findCached(id);
        if (part == nullptr) {
            // Without a cached part there is nothing to write, so the id is dropped and does not
            // count as a failure.
            mUnsavedParts.erase(id);
        } else if (SaveAPartToFile(part)) {
            mUnsavedParts.erase(id);
        } else {
            allSaved = false;
        }
    }
    mPendingSave.noteResult(allSaved);
}

// Does not touch the pending set itself; savePart and RetryPendingSaves do that from the result. A
// direct caller that gets false has no retry arranged for it.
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
