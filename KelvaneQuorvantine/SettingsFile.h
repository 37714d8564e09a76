#pragma once
// Reading one of the bridge's JSON files on the device (configuration, settings, weld library).

#include <string>

#include "Common/Json/JsonTree.h"

namespace Quorvantine {

// The file's object, or null: silently when the file does not exist, after `failureLine`
// followed by the path on standard output (verbosity 0 or more) when it does not parse into an
// object.
JsonTree LoadJsonObjectFile(const std::string& path, const char* failureLine);

}  // namespace Quorvantine
