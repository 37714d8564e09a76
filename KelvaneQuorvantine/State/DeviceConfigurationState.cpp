/*
 * Copies the configuration record and moves it to and from JSON. Each operation expands the field
 * list from the header with its own macro, and overloading on the field's type picks the matching
 * JSON helper. A new field therefore needs only a list entry, while a new type also needs a
 * writeField() and readField() pair.
 */
#include "KelvaneQuorvantine/State/DeviceConfigurationState.h"

#include <cmath>

#include "Common/Json/CommonJSONFunctions.h"

namespace {

bool writeField(cJSON* object, const char* key, float value) { return WriteFloatToJSON(object, key, value); }
bool writeField(cJSON* object, const char* key, uint8_t value) { return WriteBYTEToJSON(object, key, value); }
bool writeField(cJSON* object, const char* key, uint16_t value) {
    return WriteWORDToJSON(object, key, value);
}
bool writeField(cJSON* object, const char* key, const std::string& value) {
    return WriteStringToJSON(object, key, value);
}

// Each reader leaves the field untouched unless the member holds a whole valid value.
void readField(cJSON* object, const char* key, float& field) {
    // Read into a local first, so an infinite or NaN value never reaches the field.
    float value;
    if (ReadFloatFromJSON(object, key, value) && std::isfinite(value)) {
        field = value;
    }
}
void readField(cJSON* object, const char* key, uint8_t& field) { ReadBYTEFromJSON(object, key, field); }
void readField(cJSON* object, const char* key, uint16_t& field) { ReadWORDFromJSON(object, key, field); }
void readField(cJSON* object, const char* key, std::string& field) { ReadStringFromJSON(object, key, field); }

}  // namespace

DeviceConfigurationState& DeviceConfigurationState::operator=(const DeviceConfigurationState& other) {
    if (&other != this) {
// The flag is outside the list, so a download pending in the target survives assignment; the
// defaulted copy constructor does copy it.
#define DEVICE_CONFIGURATION_ASSIGN(type, name, value) name = other.name;
        DEVICE_CONFIGURATION_FIELDS(DEVICE_CONFIGURATION_ASSIGN)
#undef DEVICE_CONFIGURATION_ASSIGN
    }
    return *this;
}

bool DeviceConfigurationState::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
// The key is the field's own name, so renaming a field orphans its value in files already saved.
#define DEVICE_CONFIGURATION_WRITE(type, name, value) writeField(object, #name, name);
    DEVICE_CONFIGURATION_FIELDS(DEVICE_CONFIGURATION_WRITE)
#undef DEVICE_CONFIGURATION_WRITE
    return true;
}

bool DeviceConfigurationState::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
#define DEVICE_CONFIGURATION_READ(type, name, value) readField(object, #name, name);
    DEVICE_CONFIGURATION_FIELDS(DEVICE_CONFIGURATION_READ)
#undef DEVICE_CONFIGURATION_READ
    return true;
}
