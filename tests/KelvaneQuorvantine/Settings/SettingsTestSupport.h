#pragma once
// What the part, weld and limit tests share: JSON objects built from text, a part's compact file
// form, captured standard output, and an object whose every value differs from the one it was
// made from, so that a key read into the wrong member or not read at all shows in a round trip.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../../Common/JsonText.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"

namespace Quorvantine::test {

using Kelvane::test::compactJson;

inline JsonTree parse(const std::string& text) { return JsonTree(cJSON_Parse(text.c_str())); }

inline JsonTree newObject() { return JsonTree(cJSON_CreateObject()); }

// The part's file form, compact, for comparing whole parts.
inline std::string textOf(const PartSettings& part) {
    JsonTree object = newObject();
    part.WriteToJSON(object.get());
    return compactJson(object.get());
}

// Runs the calls with standard output captured; returns what they printed.
template <typename Calls>
std::string printed(Calls calls) {
    testing::internal::CaptureStdout();
    calls();
    return testing::internal::GetCapturedStdout();
}

// Gives every string value of the object (and of the objects in its arrays) a new value of the
// same kind as the file writes it: "true" and "false" swap, a "%f" float becomes its position
// plus 0.25, a decimal integer its position plus 1 (plus 100 where that is the old value, which
// keeps every integer within a byte), any other text "text<position>".
inline void makeEveryValueDistinct(cJSON* object) {
    int position = 0;
    for (cJSON* item = object->child; item != nullptr; item = item->next, ++position) {
        if (cJSON_IsArray(item)) {
            for (cJSON* element = item->child; element != nullptr; element = element->next) {
                makeEveryValueDistinct(element);
            }
            continue;
        }
        if (!cJSON_IsString(item)) {
            continue;
        }
        const std::string old = item->valuestring;
        char text[64];
        if (old == "true" || old == "false") {
            std::snprintf(text, sizeof text, "%s", old == "true" ? "false" : "true");
        } else if (!old.empty() && old.find_first_not_of("0123456789.") == std::string::npos) {
            if (old.find('.') != std::string::npos) {
                std::snprintf(text, sizeof text, "%f", position + 0.25);
            } else {
                const int value = position + 1;
                std::snprintf(text, sizeof text, "%d", std::to_string(value) == old ? value + 100 : value);
            }
        } else {
            std::snprintf(text, sizeof text, "text%d", position);
        }
        cJSON_SetValuestring(item, text);
    }
}

}  // namespace Quorvantine::test
