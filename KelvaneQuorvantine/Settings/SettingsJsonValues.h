#pragma once
// One read and one write per member type of the part settings file, so that the member lists of
// the part, weld and limit records can drive their JSON forms without naming each type's helper.
//
// Every value is a JSON string. A read that fails (missing key, another item type, a text without
// a number in range) leaves the member as it was, which the records' readers rely on to keep the
// defaults they set first.

#include <cjson/cJSON.h>

#include <string>

#include "Common/Helper/CommonTypes.h"
#include "Common/Json/CommonJSONFunctions.h"

namespace Quorvantine::detail {

inline void readSetting(cJSON* object, const char* key, bool& value) { ReadBoolFromJSON(object, key, value); }
inline void readSetting(cJSON* object, const char* key, BYTE& value) { ReadBYTEFromJSON(object, key, value); }
inline void readSetting(cJSON* object, const char* key, WORD& value) { ReadWORDFromJSON(object, key, value); }
inline void readSetting(cJSON* object, const char* key, float& value) {
    ReadFloatFromJSON(object, key, value);
}
inline void readSetting(cJSON* object, const char* key, std::string& value) {
    ReadStringFromJSON(object, key, value);
}

inline void writeSetting(cJSON* object, const char* key, bool value) { WriteBoolToJSON(object, key, value); }
inline void writeSetting(cJSON* object, const char* key, BYTE value) { WriteBYTEToJSON(object, key, value); }
inline void writeSetting(cJSON* object, const char* key, WORD value) { WriteWORDToJSON(object, key, value); }
inline void writeSetting(cJSON* object, const char* key, float value) {
    WriteFloatToJSON(object, key, value);
}
inline void writeSetting(cJSON* object, const char* key, const std::string& value) {
    WriteStringToJSON(object, key, value);
}

}  // namespace Quorvantine::detail
