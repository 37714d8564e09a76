/*
 * Tells whether a directory holds an entry with mmcblk in its name, as Linux names SD and eMMC
 * block devices.
 */
#include "SdCardStatus.h"

#include <dirent.h>

#include <cstring>

bool isSdCardMounted(const std::string& mediaDirectory) {
    DIR* dir = ::opendir(mediaDirectory.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        // Matches anywhere in the name, so mmcblk0p1 counts too.
        if (std::strstr(entry->d_name, "mmcblk") != nullptr) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}
