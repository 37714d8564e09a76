/*
 * Turns one JSON file into an owned tree, giving null unless its root is an object.
 */
#include "KelvaneQuorvantine/SettingsFile.h"

#include <cstdio>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "KelvaneErrorLog.h"

namespace Quorvantine {

JsonTree LoadJsonObjectFile(const std::string& path, const char* failureLine) {
    if (!DoesThisFileExist(path)) {
        return nullptr;
    }
    cJSON* tree = nullptr;
    const bool loaded = LoadFromAJSONFile(tree, path);
    // Ownership is taken before the checks, so a root that parsed as an array is still released on
    // the null return.
    JsonTree owned(tree);
    if (!loaded || !cJSON_IsObject(owned.get())) {
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::printf("%s%s\n", failureLine, path.c_str());
        }
        return nullptr;
    }
    return owned;
}

}  // namespace Quorvantine
