#pragma once
// Every part program known to the device: one JSON file per part ("Part%05d.json" of the part id)
// in the part settings directory on the SD card, with a cache in front of them.
//
// The repository owns the cached parts and hands out pointers that stay valid until
// DeletePartSettings, SetDefaults or its destruction; callers copy from them. The cache is
// filled from the files on first use and then never read from a file again; entries are not
// evicted. The directory is not created here (the program's start-up makes sure it exists).
// Main thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Helper/CommonTypes.h"
#include "Common/Json/PendingSave.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"

class SettingsRepository {
  public:
    SettingsRepository() { SetDefaults(); }
    virtual ~SettingsRepository() = default;
    SettingsRepository(const SettingsRepository&) = delete;
    SettingsRepository& operator=(const SettingsRepository&) = delete;

    void SetDefaults() { DeletePartSettings(); }
    // Empties the cache, deleting its parts (and the saves pending for them).
    void DeletePartSettings() {
        partSettings.clear();
        mUnsavedParts.clear();
        mPendingSave.noteResult(true);
    }

    // The directory of the part files, under the current system root (read at each call, so
    // tests may move the root).
    std::string GetFileDirectory() const;
    // The directory followed by "Part%05d.json" of the id.
    std::string GetCompleteFileName(WORD partId) const;

    // The cached part, else the part loaded from its file and cached; null when there is no file,
    // it cannot be read or parsed, or its "PartID" is not the id asked for (such a file is logged
    // and not cached, so asking again does not grow the cache).
    PartSettings* GetPartById(WORD partId);
    // Copies the part into the target; false, target unchanged, when there is no such part.
    bool LoadFromPartID(WORD partId, PartSettings* target);
    // Stores a copy of the part in the cache (loading its file first, when there is one) and
    // writes the part's file. False for a null part, and when the file could not be written: the
    // cache then holds the part, in force, and its save stays pending (PendingSave.h) until
    // RetryPendingSaves writes it.
    bool AddOrUpdate(const PartSettings* part);
    // Writes the parts whose save failed, when their pause is over; main loop.
    void RetryPendingSaves();
    PendingSave& pendingSave() { return mPendingSave; }
    // Writes the part's file, replacing it whole; false for a null part or a failed write.
    bool SaveAPartToFile(const PartSettings* part) const;

    // Removes the temporary files a save cut short by a crash or power loss left beside the part
    // files ("Part%05d.json.tmp<pid>.<n>"); files of any other name, and those of a save in
    // flight in this process, stay. Returns how many were removed.
    int RemoveStaleTemporaryFiles() const;

    // How many parts the cache holds.
    size_t GetNumberOfCachedParts() const { return partSettings.size(); }

  private:
    // The first cached part with the id, or null.
    PartSettings* findCached(WORD partId) const;

    // Writes the cached part's file and keeps it pending when that fails.
    bool savePart(const PartSettings* part);

    std::vector<std::unique_ptr<PartSettings>> partSettings;
    std::set<WORD> mUnsavedParts;  // ids of cached parts whose file is older than the cache
    PendingSave mPendingSave{"Part files"};
};
