#pragma once
// A JSON member by its path of keys, for tests that read bus payloads. Header only.

#include <cjson/cJSON.h>

#include <initializer_list>

namespace Kelvane::test {

// The member at a path of keys ({"metrics", "ArcDuration", "Value"}); null when any is missing.
inline const cJSON* jsonMember(const cJSON* object, std::initializer_list<const char*> path) {
    for (const char* key : path) {
        object = cJSON_GetObjectItemCaseSensitive(object, key);
    }
    return object;
}

}  // namespace Kelvane::test
