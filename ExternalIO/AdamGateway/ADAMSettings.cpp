// ADAMInterface's settings file: {"ipAddress": "<dotted IPv4>", "modbusPort": "<decimal text>"}
// under the SD card's ExternalIO directory.

#include <cstdio>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "ExternalIO/AdamGateway/ADAMInterface.h"
#include "Common/Json/JsonTree.h"
#include "SystemPaths.h"

namespace {
// The load and the save both build the path here, so they work on the same file.
std::string settingsPath() {
    return Kelvane::systemPath(std::string(ADAMInterface::kSettingsDirectory) +
                               ADAMInterface::kSettingsFileName);
}
}  // namespace

bool ADAMInterface::LoadSettingsFromFile() {
    const std::string path = settingsPath();
    if (!DoesThisFileExist(path)) {
        return false;
    }
    cJSON* loaded = nullptr;
    if (!LoadFromAJSONFile(loaded, path) || !cJSON_IsObject(loaded)) {
        // Reached with a null tree when loading failed, which cJSON_Delete accepts, or with a
        // parsed value that is not an object and has to be freed.
        cJSON_Delete(loaded);
        std::printf("ADAMInterface::LoadSettingsFromFile - Unable to LoadFromAJSONFile%s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    JsonTree tree(loaded);
    return ReadStringFromJSON(tree.get(), IP_ADDRESS_JSON_KEY, ipAddress) &&
           ReadWORDFromJSON(tree.get(), MODBUS_PORT_JSON_KEY, modbusPort);
}

void ADAMInterface::LoadSettingsOrFallback() {
    if (!LoadSettingsFromFile()) {
        // A file with a good address and an unreadable port has already replaced ipAddress;
        // resetting both avoids pairing the file's address with a port that does not belong to it.
        ipAddress = DEFAULT_IP_ADDRESS;
        modbusPort = DEFAULT_MODBUS_PORT;
    }
}

bool ADAMInterface::SaveSettingsToFile() {
    // The directory is ensured first, because the file cannot be created in one that is missing.
    if (!MakeSureDirectoryExists(Kelvane::systemPath(kSettingsDirectory))) {
        return false;
    }
    const std::string path = settingsPath();
    std::printf("ADAMInterface::SaveSettingsToFile() - Saving to:%s\n", path.c_str());
    std::fflush(stdout);
    JsonTree tree(cJSON_CreateObject());
    // The file is written only when both values went into the tree.
    return WriteStringToJSON(tree.get(), IP_ADDRESS_JSON_KEY, ipAddress) &&
           WriteWORDToJSON(tree.get(), MODBUS_PORT_JSON_KEY, modbusPort) && SaveAJSONFile(tree.get(), path);
}
