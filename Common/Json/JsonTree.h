#pragma once
// Ownership of a cJSON tree: deleted with cJSON_Delete when the holder goes.

#include <cjson/cJSON.h>

#include <memory>

struct JsonTreeDeleter {
    void operator()(cJSON* tree) const noexcept { cJSON_Delete(tree); }
};
using JsonTree = std::unique_ptr<cJSON, JsonTreeDeleter>;
