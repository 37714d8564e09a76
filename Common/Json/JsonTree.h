#pragma once
// Ownership of a cJSON tree: deleted with cJSON_Delete when the holder goes (the library's one
// owner type, under the name the common utilities use).

#include "CJsonPtr.h"

using JsonTree = Kelvane::CJsonPtr;
