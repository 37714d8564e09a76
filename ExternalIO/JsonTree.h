#pragma once
// An owned cJSON tree for the I/O services' settings files.

#include <cjson/cJSON.h>

#include <memory>

struct JsonTreeDeleter {
    void operator()(cJSON* tree) const noexcept { cJSON_Delete(tree); }
};
using JsonTree = std::unique_ptr<cJSON, JsonTreeDeleter>;
