// RTAModule's settings file: {"port": "<decimal text>"} under the SD card's ExternalIO directory.

#include <cstdio>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "ExternalIO/RTAModule/RTAModule.h"
#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace {
// Loading and saving both take the path from here, so they work on the same file.
std::string settingsPath() {
    return Kelvane::systemPath(std::string(RTAModule::kSettingsDirectory) + RTAModule::kSettingsFileName);
}
}  // namespace

// The result of reading the key is passed on, and a null object is refused before it is looked
// into.
bool RTAModule::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    return ReadWORDFromJSON(object, PORT_JSON_KEY, port);
}

bool RTAModule::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
    return WriteWORDToJSON(object, PORT_JSON_KEY, port);
}

// A missing file returns false without a log entry, while one that exists but cannot be loaded is
// logged. In both cases `port` keeps its value, 9897 unless it was changed before.
bool RTAModule::LoadSettingsFromFile() {
    const std::string path = settingsPath();
    if (!DoesThisFileExist(path)) {
        return false;
    }
    cJSON* loaded = nullptr;
    if (!LoadFromAJSONFile(loaded, path)) {
        std::printf("RTAModule::LoadSettingsFromFile - Unable to LoadFromAJSONFile%s\n", path.c_str());
        std::fflush(stdout);
        KLOG_ERROR("RTAModule::LoadSettingsFromFile - Unable to LoadFromAJSONFile {}", path);
        return false;
    }
    JsonTree tree(loaded);
    return ReadFromJSON(tree.get());
}

bool RTAModule::SaveSettingsToFile() {
    const std::string directory = Kelvane::systemPath(kSettingsDirectory);
    // The directory has to exist before the file can be created in it.
    if (!MakeSureDirectoryExists(directory)) {
        return false;
    }
    const std::string path = settingsPath();
    std::printf("RTAModule::SaveSettingsToFile() - Saving to:%s\n", path.c_str());
    std::fflush(stdout);
    JsonTree tree(cJSON_CreateObject());
    // The file is written after the port has gone into the object. If creating the object or
    // adding the port fails, saving is skipped and an existing file stays as it is.
    return WriteToJSON(tree.get()) && SaveAJSONFile(tree.get(), path);
}
