#pragma once
// The compact text of a cJSON tree, for comparing whole objects member order included.

#include <cjson/cJSON.h>

#include <string>

namespace Kelvane::test {

inline std::string compactJson(const cJSON* tree) {
    char* text = cJSON_PrintUnformatted(tree);
    std::string result = text != nullptr ? text : "";
    cJSON_free(text);
    return result;
}

}  // namespace Kelvane::test
