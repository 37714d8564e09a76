#pragma once
// Builds the tree every cloud body serialises to, {"<body name>": {<inner object>}}, key by key
// in the order of the calls. An allocation that fails is remembered, so a body reports -12
// instead of handing over a tree with keys missing.

#include <cjson/cJSON.h>

#include <string>

#include "KelvaneUnitValue.h"

namespace KelvaneVIRN {

class BodyWriter {
  public:
    explicit BodyWriter(const char* bodyName);
    ~BodyWriter();  // deletes a tree not handed over
    BodyWriter(const BodyWriter&) = delete;
    BodyWriter& operator=(const BodyWriter&) = delete;

    void addString(const char* key, const std::string& value);
    void addNumber(const char* key, double value);
    void addBool(const char* key, bool value);
    // Left out when the unit is not set.
    void addUnitValue(const char* key, Kelvane::Kelvane_UnitValue& value);
    // The adders below take ownership of `item` and return it, now part of the tree, or null
    // when it or its container is null (a failed allocation), which fails the whole tree.
    cJSON* addItem(const char* key, cJSON* item) { return addItemTo(mInner, key, item); }
    // Adds to an object or array already in the tree, for nested parts.
    cJSON* addItemTo(cJSON* object, const char* key, cJSON* item);
    cJSON* addToArray(cJSON* array, cJSON* item);

    // Hands the tree over through `out`: 0, or -12 with *out null when an allocation failed.
    int finish(cJSON** out);

  private:
    cJSON* mOuter;
    cJSON* mInner;
    bool mFailed;
};

}  // namespace KelvaneVIRN
