/*
 * Turns payloads into JSON and back around two virtual hooks. ToJson and Package create an empty
 * cJSON object and hand it to _packageData; FromJson and the Unpackage forms hand a node to
 * _unpackageData. The static _toJson and _fromJson helpers are the building blocks for those
 * hooks, and their payload forms call the member's own hooks, so nesting works by recursion.
 * Failures travel upward as false and become negative codes only in Package and Unpackage.
 */
#include "KelvaneDataTypeBase.h"

#include <uuid/uuid.h>

#include <cmath>
#include <limits>
#include <memory>

namespace Kelvane {

int32_t jsonNumberToInt32(double value) {
    // NaN compares false with everything, so it would slip past both limits to the cast, which is
    // undefined for values an int32_t cannot hold.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are exact as doubles. 3e9 gives 2147483647, and -2.9 passes both tests and is
    // cut to -2.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Every writer reports a key it could not add (memory ran out): a message without it, "_id" above
// all, would pass for a whole one.
bool KelvaneDataTypeBase::_packageData(cJSON* object) {
    if (!id.empty() && cJSON_AddStringToObject(object, "_id", id.c_str()) == nullptr) {
        return false;
    }
    return sequence_tag < 0 || cJSON_AddNumberToObject(object, "_sequence_tag", sequence_tag) != nullptr;
}

bool KelvaneDataTypeBase::_unpackageData(cJSON* node) {
    if (node == nullptr) {
        return true;
    }
    // The readers' results do not fail the unpacking, since both keys are optional. A key that is
    // missing or mistyped leaves the field's earlier value in place, which matters when an object
    // is reused.
    _str_fromJson("_id", &id, node);
    int tag;
    if (_int_fromJson("_sequence_tag", &tag, node)) {
        sequence_tag = tag;
    }
    return true;
}

int KelvaneDataTypeBase::copy(const KelvaneDataTypeBase* source) {
    // A null source changes nothing and still returns 0.
    if (source != nullptr) {
        id = source->id;
        sequence_tag = source->sequence_tag;
    }
    return 0;
}

bool KelvaneDataTypeBase::ToJson(std::string& text) {
    // The smart pointer frees the tree on every return path, including a failed packing.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> object(cJSON_CreateObject(), cJSON_Delete);
    if (!object) {
        return false;
    }
    bool ok = _packageData(object.get());
    if (ok) {
        char* printed = cJSON_Print(object.get());
        if (printed == nullptr) {
            return false;
        }
        // Assigned only once packing and printing have both succeeded. The printed buffer is
        // cJSON's own, hence cJSON_free instead of delete.
        text = printed;
        cJSON_free(printed);
    }
    return ok;
}

bool KelvaneDataTypeBase::FromJson(const std::string& text) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(text.data(), text.size()),
                                                         cJSON_Delete);
    if (!root) {
        return false;
    }
    // The tree is freed on return, so an _unpackageData must copy what it keeps. Nothing is rolled
    // back here when it fails partway.
    return _unpackageData(root.get());
}

int KelvaneDataTypeBase::Package(cJSON** out) {
    *out = cJSON_CreateObject();
    if (*out == nullptr) {
        return -12;
    }
    // On failure the object stays in *out, possibly partly filled, for the caller to delete.
    return _packageData(*out) ? 0 : packagingFailure();
}

// This object serves only as a prototype: it supplies the dynamic type through BuildNewDataType
// and is not changed itself.
int KelvaneDataTypeBase::Unpackage(cJSON* node, KelvaneDataTypeBase** out) const {
    *out = BuildNewDataType();
    if (*out == nullptr) {
        return -12;
    }
    if ((*out)->_unpackageData(node)) {
        return 0;
    }
    delete *out;
    *out = nullptr;
    return -22;
}

int KelvaneDataTypeBase::Unpackage(cJSON* node) { return _unpackageData(node) ? 0 : -22; }

void KelvaneDataTypeBase::generate_id() {
    // An existing id is kept, so calling this again does not change the payload's identity.
    if (!id.empty()) {
        return;
    }
    uuid_t uuid;
    uuid_generate(uuid);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    uuid_unparse(uuid, text);
    id = text;
}

bool KelvaneDataTypeBase::_toJson(const char* key, int value, cJSON* object) {
    return cJSON_AddNumberToObject(object, key, value) != nullptr;
}

bool KelvaneDataTypeBase::_toJson(const char* key, const std::string& value, cJSON* object) {
    return cJSON_AddStringToObject(object, key, value.c_str()) != nullptr;
}

// Without this overload a string literal would pick the bool one, as pointer to bool ranks above a
// conversion to std::string. A null pointer is written as an empty string.
bool KelvaneDataTypeBase::_toJson(const char* key, const char* value, cJSON* object) {
    return cJSON_AddStringToObject(object, key, value != nullptr ? value : "") != nullptr;
}

// cJSON prints NaN and infinity as null, which the double reader then refuses.
bool KelvaneDataTypeBase::_toJson(const char* key, double value, cJSON* object) {
    return cJSON_AddNumberToObject(object, key, value) != nullptr;
}

bool KelvaneDataTypeBase::_toJson(const char* key, bool value, cJSON* object) {
    return cJSON_AddBoolToObject(object, key, value) != nullptr;
}

bool KelvaneDataTypeBase::_toJson(const char* key, KelvaneDataTypeBase& value, cJSON* object) {
    cJSON* item = cJSON_CreateObject();
    if (item == nullptr) {
        return false;
    }
    // Packed before it is attached, so a member may turn its node into another kind, as DateTime
    // does with a string. Until the add succeeds the item is ours, and both failures leave it
    // unattached, so deleting it cannot free it twice; afterwards `object` owns it.
    if (!value._packageData(item) || !cJSON_AddItemToObject(object, key, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

bool KelvaneDataTypeBase::_int_fromJson(const char* key, int* target, cJSON* object) {
    cJSON* item = cJSON_GetObjectItem(object, key);
    // The cJSON type tests are false for null, so a missing key and a wrong type take the same
    // path in these readers.
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    *target = jsonNumberToInt32(item->valuedouble);
    return true;
}

bool KelvaneDataTypeBase::_str_fromJson(const char* key, std::string* target, cJSON* object) {
    cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        return false;
    }
    *target = item->valuestring;
    return true;
}

bool KelvaneDataTypeBase::_double_fromJson(const char* key, double* target, cJSON* object) {
    cJSON* item = cJSON_GetObjectItem(object, key);
    // A number past the double range parses as infinity, which would go out again as null:
    // refused like a mistyped value, so what is taken can always be sent on.
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) {
        return false;
    }
    *target = item->valuedouble;
    return true;
}

bool KelvaneDataTypeBase::_bool_fromJson(const char* key, bool* target, cJSON* object) {
    cJSON* item = cJSON_GetObjectItem(object, key);
    // Only true and false count; a number 0 or 1 is refused.
    if (!cJSON_IsBool(item)) {
        return false;
    }
    *target = cJSON_IsTrue(item);
    return true;
}

bool KelvaneDataTypeBase::_object_fromJson(const char* key, KelvaneDataTypeBase* target, cJSON* object) {
    cJSON* item = cJSON_GetObjectItem(object, key);
    // Needed because the base _unpackageData accepts a null node: without this test a missing
    // member could pass as read. A JSON null is a real node and is left to the target to judge.
    if (item == nullptr) {
        return false;
    }
    return target->_unpackageData(item);
}

}  // namespace Kelvane
