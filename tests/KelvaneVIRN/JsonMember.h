#pragma once
// Reading one member of a bus payload in the service's tests.

#include <cjson/cJSON.h>

#include <string>

// The member of a JSON object as JSON text (strings with their quotes); "" when absent.
inline std::string jsonMember(const std::string& json, const char* key) {
    cJSON* tree = cJSON_Parse(json.c_str());
    char* text = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(tree, key));
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    cJSON_Delete(tree);
    return out;
}
