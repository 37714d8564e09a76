#pragma once
// Part programs for part tracking's tests, written in the part settings file's own form: every
// value a JSON string, missing keys at their defaults, a weld object with only "WeldID" a
// default weld.

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "Common/Json/JsonTree.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"

namespace Quorvantine::test {

inline std::unique_ptr<PartSettings> partFromJson(const std::string& json) {
    auto part = std::make_unique<PartSettings>();
    JsonTree object(cJSON_Parse(json.c_str()));
    part->ReadFromJSON(object.get());
    return part;
}

// The part's keys (without braces) and its welds' objects (without brackets).
inline std::unique_ptr<PartSettings> partProgram(const std::string& partKeys, int numberOfWelds,
                                                 const std::string& welds) {
    std::string json = "{" + partKeys;
    json += std::string(partKeys.empty() ? "" : ",") + "\"NumberOfWelds\":\"" +
            std::to_string(numberOfWelds) + "\"";
    if (numberOfWelds > 0) {
        json += ",\"Welds\":[" + welds + "]";
    }
    return partFromJson(json + "}");
}

}  // namespace Quorvantine::test
