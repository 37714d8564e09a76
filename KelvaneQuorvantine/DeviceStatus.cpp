#include "KelvaneQuorvantine/DeviceStatus.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "SystemPaths.h"

DeviceStatus g_DeviceStatus;

namespace {

void flushLog() {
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

// The reader of a flag: true when the text contains "true"; a missing or non-string key
// leaves it.
void readFlag(cJSON* object, const char* key, bool& field) { ReadBoolFromJSON(object, key, field); }

}  // namespace

DeviceStatus::DeviceStatus() : translator(Kelvane::systemPath("/Kelvane/QuorvantineCatalog")) {}

std::string DeviceStatus::SettingsFilePath() { return Kelvane::systemPath("/Kelvane/DeviceSettings.json"); }

bool DeviceStatus::DoesQuorvantineInterfaceHaveAConnection() const {
    return pquorvantine != nullptr && pquorvantine->ConnectedHosts() > 0;
}

void DeviceStatus::SetLockCode(uint16_t value) {
    if (value != mLockCode) {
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
    if (!text.empty() && text != mTWSerialNumber) {
        mTWSerialNumber = text;
    }
}

bool DeviceStatus::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
    WriteStringToJSON(object, "serialNumber", serialNumber);
    WriteBYTEToJSON(object, "deviceID", deviceID);
    WriteWORDToJSON(object, "lastSelectedPartId", lastSelectedPartId);
    WriteWORDToJSON(object, "lastSelectedPartAccessLevel", lastSelectedPartAccessLevel);
    WriteBoolToJSON(object, "IsLeftTorchDisabled", mIsLeftTorchDisabled);
    WriteBoolToJSON(object, "IsRightTorchDisabled", mIsRightTorchDisabled);
    WriteBYTEToJSON(object, "TorchDisabledBecause", mTorchDisabledBecause);
    WriteBoolToJSON(object, "TorchesDisableWasRequested", mTorchesDisableWasRequested);
    WriteBoolToJSON(object, "TorchesEnableWasRequested", mTorchesEnableWasRequested);
    WriteBoolToJSON(object, "PartFaultActive", mPartFaultActive);
    WriteBoolToJSON(object, "WeldFaultActive", mWeldFaultActive);
    WriteBYTEToJSON(object, "mLocked", mLocked);
    WriteWORDToJSON(object, "mLockCode", mLockCode);
    return true;
}

bool DeviceStatus::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    ReadStringFromJSON(object, "serialNumber", serialNumber);
    ReadBYTEFromJSON(object, "deviceID", deviceID);
    ReadWORDFromJSON(object, "lastSelectedPartId", lastSelectedPartId);
    ReadWORDFromJSON(object, "lastSelectedPartAccessLevel", lastSelectedPartAccessLevel);
    readFlag(object, "IsLeftTorchDisabled", mIsLeftTorchDisabled);
    readFlag(object, "IsRightTorchDisabled", mIsRightTorchDisabled);
    ReadBYTEFromJSON(object, "TorchDisabledBecause", mTorchDisabledBecause);
    readFlag(object, "TorchesDisableWasRequested", mTorchesDisableWasRequested);
    readFlag(object, "TorchesEnableWasRequested", mTorchesEnableWasRequested);
    readFlag(object, "PartFaultActive", mPartFaultActive);
    readFlag(object, "WeldFaultActive", mWeldFaultActive);
    ReadBYTEFromJSON(object, "mLocked", mLocked);
    ReadWORDFromJSON(object, "mLockCode", mLockCode);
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
        return false;
    }
    const bool result = WriteToJSON(object.get()) && SaveAJSONFile(object.get(), path);
    KLOG_INFO("DeviceStatus::SaveSettingsToFile() result = {}", result);
    flushLog();
    return result;
}

bool DeviceStatus::LoadSettingsFromFile() {
    KLOG_INFO("Begin DeviceStatus::LoadSettingsFromFile()");
    flushLog();
    logThread("LoadSettingsFromFile");
    const std::string path = SettingsFilePath();
    bool result = false;
    if (DoesThisFileExist(path)) {
        cJSON* tree = nullptr;
        if (!LoadFromAJSONFile(tree, path) || !cJSON_IsObject(tree)) {
            cJSON_Delete(tree);
            if (KelvaneErrorLog::gVerbosity >= 0) {
                std::printf("DeviceStatus::LoadSettingsFromFile - Unable to LoadFromAJSONFile%s\n",
                            path.c_str());
            }
        } else {
            JsonTree owned(tree);
            result = ReadFromJSON(owned.get());
        }
    }
    KLOG_INFO("DeviceStatus::LoadSettingsFromFile() result = {}", result);
    flushLog();
    return result;
}
