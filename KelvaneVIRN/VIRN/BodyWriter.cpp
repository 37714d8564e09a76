/*
 * Assembles a two-level cJSON tree and keeps one lasting failure flag for it. The adders end in
 * addItemTo() or addToArray(), which free an item they cannot place and set the flag, so callers
 * may add everything unchecked and test only finish(). Since mInner still points into the tree
 * after the handover, finish() must be the last call.
 */
#include "BodyWriter.h"

namespace KelvaneVIRN {

BodyWriter::BodyWriter(const char* bodyName)
    : mOuter(cJSON_CreateObject()), mInner(cJSON_CreateObject()), mFailed(false) {
    if (mOuter == nullptr || mInner == nullptr) {
        mFailed = true;
        // mOuter, if it was made, is left to the destructor; with mInner null, a later addItem()
        // just frees its item.
        cJSON_Delete(mInner);
        mInner = nullptr;
        return;
    }
    if (!cJSON_AddItemToObject(mOuter, bodyName, mInner)) {
        cJSON_Delete(mInner);
        mInner = nullptr;
        mFailed = true;
    }
}

BodyWriter::~BodyWriter() { cJSON_Delete(mOuter); }

cJSON* BodyWriter::addItemTo(cJSON* object, const char* key, cJSON* item) {
    if (item == nullptr || object == nullptr || !cJSON_AddItemToObject(object, key, item)) {
        // cJSON takes ownership only when the add succeeds, so a refused item must be freed here.
        cJSON_Delete(item);
        mFailed = true;
        return nullptr;
    }
    return item;
}

cJSON* BodyWriter::addToArray(cJSON* array, cJSON* item) {
    if (item == nullptr || array == nullptr || !cJSON_AddItemToArray(array, item)) {
        cJSON_Delete(item);
        mFailed = true;
        return nullptr;
    }
    return item;
}

void BodyWriter::addString(const char* key, const std::string& value) {
    addItem(key, cJSON_CreateString(value.c_str()));
}

void BodyWriter::addNumber(const char* key, double value) { addItem(key, cJSON_CreateNumber(value)); }

void BodyWriter::addBool(const char* key, bool value) { addItem(key, cJSON_CreateBool(value)); }

void BodyWriter::addUnitValue(const char* key, Kelvane::Kelvane_UnitValue& value) {
    if (value.isSet()) {
        addItem(key, value.ToJSON());
    }
}

int BodyWriter::finish(cJSON** out) {
    *out = nullptr;
    if (mFailed) {
        return -12;
    }
    *out = mOuter;
    // Keeps the destructor from deleting the tree the caller now owns.
    mOuter = nullptr;
    return 0;
}

}  // namespace KelvaneVIRN
