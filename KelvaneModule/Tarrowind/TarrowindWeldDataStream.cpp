/*
 * Chooses a stream's socket path by mode; only the weld-data path goes through
 * Kelvane::systemPath.
 */
#include "KelvaneModule/Tarrowind/TarrowindWeldDataStream.h"

#include "KelvaneLib/SystemPaths.h"

std::string GetWeldDataStreamPath(bool quorvantineMode, const std::string& busSocketPath) {
    return quorvantineMode ? Kelvane::systemPath(Kelvane::kModuleWeldDataSocketPath) : busSocketPath;
}
