/*
 * Keeps the persisted part of the device state in step with a JSON settings file. One table of
 * keys drives both directions, so a field added there is saved and loaded alike. Saving builds a
 * whole object, writes it and reports the outcome to mPendingSave, which RetryPendingSave consults
 * to run the same save again. The setters here change memory alone, so a new lock state reaches
 * the file at the next save.
 */
#include "KelvaneQuorvantine/DeviceStatus.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/SettingsFile.h"
#include "SystemPaths.h"

// Constructed during static initialization, in no guaranteed order relative to globals of other
// source files, so the constructor must not depend on those.
DeviceStatus g_DeviceStatus;

namespace {

void flushLog() {
    // The logger pointer can be null, in which case there is nothing to flush.
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
}

void logThread(const char* operation) {
    const std::thread::id id = std::this_thread::get_id();
    std::ostringstream text;
    text << id;
    KLOG_INFO("DeviceStatus::{}() thread id: {} hashed to {}", operation, text.str(),
              std::hash<std::thread::id>{}(id));
    flushLog();
}

}  // namespace

DeviceStatus::DeviceStatus() : translator(Kelvane::systemPath("/Kelvane/QuorvantineCatalog")) {}

std::string DeviceStatus::SettingsFilePath() { return Kelvane::systemPath("/Kelvane/DeviceSettings.json"); }

bool DeviceStatus::DoesQuorvantineInterfaceHaveAConnection() const {
    // The null test must come first, since the link is dereferenced after it.
    return pquorvantine != nullptr && pquorvantine->ConnectedHosts() > 0;
}

void DeviceStatus::SetLockCode(uint16_t value) {
    if (value != mLockCode) {
        // The old code is copied before it is overwritten. Repeating a value changes neither
        // field: from 0, setting 5 twice leaves 5 current and 0 old.
        mOldLockCode = mLockCode;
        mLockCode = value;
    }
}

void DeviceStatus::SetLocked(uint8_t value) {
    if (value != mLocked) {
        mOldLocked = mLocked;
        mLocked = value;
    }
}

void DeviceStatus::SetTWSerialNumber(const std::string& text) {
    // An empty text is ignored, so it cannot erase a serial number already held.
    if (!text.empty() && text != mTWSerialNumber) {
        mTWSerialNumber = text;
    }
}

// The file's keys in the order written: X(key, field, kind).
#define DEVICE_SETTINGS_KEYS(X)                                         \
    X("serialNumber", serialNumber, String)                             \
    X("deviceID", deviceID, BYTE)                                       \
    X("lastSelectedPartId", lastSelectedPartId, WORD)                   \
    X("lastSelectedPartAccessLevel", lastSelectedPartAccessLevel, WORD) \
    X("IsLeftTorchDisabled", mIsLeftTorchDisabled, Bool)                \
    X("IsRightTorchDisabled", mIsRightTorchDisabled, Bool)              \
    X("TorchDisabledBecause", mTorchDisabledBecause, BYTE)              \
    X("TorchesDisableWasRequested", mTorchesDisableWasRequested, Bool)  \
    X("TorchesEnableWasRequested", mTorchesEnableWasRequested, Bool)    \
    X("PartFaultActive", mPartFaultActive, Bool)                        \
    X("WeldFaultActive", mWeldFaultActive, Bool)                        \
    X("mLocked", mLocked, BYTE)                                         \
    X("mLockCode", mLockCode, WORD)

bool DeviceStatus::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
// The kind is pasted into the function name: WORD gives WriteWORDToJSON, so each kind in the table
// needs a matching Write and Read function.
#define DEVICE_SETTINGS_WRITE(key, field, kind) Write##kind##ToJSON(object, key, field);
    DEVICE_SETTINGS_KEYS(DEVICE_SETTINGS_WRITE)
#undef DEVICE_SETTINGS_WRITE
    return true;
}

// A key that is missing or not a string leaves its field; a flag is true when its text
// contains "true".
bool DeviceStatus::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
#define DEVICE_SETTINGS_READ(key, field, kind) Read##kind##FromJSON(object, key, field);
    DEVICE_SETTINGS_KEYS(DEVICE_SETTINGS_READ)
#undef DEVICE_SETTINGS_READ
    return true;
}

bool DeviceStatus::SaveSettingsToFile() {
    KLOG_INFO("Begin DeviceStatus::SaveSettingsToFile()");
    flushLog();
    logThread("SaveSettingsToFile");
    const std::string path = SettingsFilePath();
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("DeviceStatus::SaveSettingsToFile() - Saving to: %s\n", path.c_str());
    }
    JsonTree object(cJSON_CreateObject());
    if (!object) {
        // Failure to create the object counts as a failed save too, so it stays pending for a
        // retry.
        mPendingSave.noteResult(false);
        return false;
    }
    // The file is not touched when filling the object fails, because the second call is then
    // skipped.
    const bool result = WriteToJSON(object.get()) && SaveAJSONFile(object.get(), path);
    KLOG_INFO("DeviceStatus::SaveSettingsToFile() result = {}", result);
    mPendingSave.noteResult(result);
    flushLog();
    return result;
}

void DeviceStatus::RetryPendingSave() {
    if (mPendingSave.due()) {
        SaveSettingsToFile();
    }
}

bool DeviceStatus::LoadSettingsFromFile() {
    KLOG_INFO("Begin DeviceStatus::LoadSettingsFromFile()");
    flushLog();
    logThread("LoadSettingsFromFile");
    const std::string path = SettingsFilePath();
    const JsonTree object = Quorvantine::LoadJsonObjectFile(
        path, "DeviceStatus::LoadSettingsFromFile - Unable to LoadFromAJSONFile");
    // When no object was loaded, ReadFromJSON is not called and the fields keep their current
    // values.
    const bool result = object && ReadFromJSON(object.get());
    KLOG_INFO("DeviceStatus::LoadSettingsFromFile() result = {}", result);
    flushLog();
    return result;
}
