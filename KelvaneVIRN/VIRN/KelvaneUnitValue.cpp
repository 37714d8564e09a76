/*
 * Converts a number with its unit to and from JSON, using one table in both directions: the enum
 * value indexes it for writing, and a linear search finds the index for reading.
 */
#include "KelvaneUnitValue.h"

#include <cstring>

namespace Kelvane {

// The order must follow UnitType, as Gas (9) gives "CFH" and Energy (12) gives "Joule"; a new unit
// needs its text at the same position.
const char* const UnitString[UnitTypeCount] = {
    "",    "Pounds", "IPM", "Second",    "Inch",       "Centimeter", "Volt",
    "Amp", "Henry",  "CFH", "ArcLength", "ArcControl", "Joule",
};

Kelvane_UnitValue::Kelvane_UnitValue(UnitType unitType, double number) : unit(unitType), value(number) {}

int Kelvane_UnitValue::Serialize(cJSON** out) {
    *out = nullptr;
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) {
        return -12;
    }
    const char* text = (unit >= EmptyType && unit < UnitTypeCount) ? UnitString[unit] : "";
    if (cJSON_AddStringToObject(object, "Unit", text) == nullptr ||
        cJSON_AddNumberToObject(object, "Value", value) == nullptr) {
        cJSON_Delete(object);
        return -12;
    }
    *out = object;
    return 0;
}

// The result code can be ignored because Serialize leaves the pointer null on failure.
cJSON* Kelvane_UnitValue::ToJSON() {
    cJSON* object = nullptr;
    Serialize(&object);
    return object;
}

int Kelvane_UnitValue::FromJSON(const cJSON* object) {
    const cJSON* unitItem = cJSON_GetObjectItemCaseSensitive(object, "Unit");
    if (cJSON_IsString(unitItem)) {
        for (int i = 0; i < UnitTypeCount; ++i) {
            // An empty text matches entry 0, so reading "" makes the value unset.
            if (std::strcmp(unitItem->valuestring, UnitString[i]) == 0) {
                unit = static_cast<UnitType>(i);
                break;
            }
        }
    }
    const cJSON* valueItem = cJSON_GetObjectItemCaseSensitive(object, "Value");
    if (cJSON_IsNumber(valueItem)) {
        value = valueItem->valuedouble;
    }
    return 0;
}

}  // namespace Kelvane
