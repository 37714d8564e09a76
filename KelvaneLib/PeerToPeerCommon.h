#pragma once
// What both ends of the point-to-point weld-data socket agree on.

#include "SystemPaths.h"

namespace Kelvane {

// The device path of the weld-data socket; pass it through systemPath().
inline constexpr const char* PATH_TO_MODULE_WELD_DATA_UNIX_FILE = kModuleWeldDataSocketPath;

}  // namespace Kelvane
