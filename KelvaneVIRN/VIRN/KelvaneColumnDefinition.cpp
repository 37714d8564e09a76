/*
 * Turns a column's type and unit into a flat JSON object, with no versioned name around it; ToJSON
 * reduces Serialize's result code to a null pointer.
 */
#include "KelvaneColumnDefinition.h"

namespace Kelvane {

Kelvane_ColumnDefinition::Kelvane_ColumnDefinition(const std::string& columnType,
                                                   const std::string& columnUnit)
    : type(columnType), unit(columnUnit) {}

int Kelvane_ColumnDefinition::Serialize(cJSON** out) {
    *out = nullptr;
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) {
        return -12;
    }
    if (cJSON_AddStringToObject(object, "Type", type.c_str()) == nullptr ||
        cJSON_AddStringToObject(object, "Unit", unit.c_str()) == nullptr) {
        // Deleting the root also frees a "Type" string already added, and *out is still null from
        // the start of the call.
        cJSON_Delete(object);
        return -12;
    }
    *out = object;
    return 0;
}

cJSON* Kelvane_ColumnDefinition::ToJSON() {
    cJSON* object = nullptr;
    Serialize(&object);
    return object;
}

}  // namespace Kelvane
