#pragma once
// The base of every body KelvaneVIRN sends to the cloud: a moment in time and a way to become a
// cJSON tree {"<BodyName>_v1": {...}}.
//
// Bodies are plain values built, serialised and deleted by one owner; no thread safety.

#include <cjson/cJSON.h>

#include "DateTime.h"

namespace KelvaneVIRN {

class KelvaneVIRNDataBody {
  public:
    // `time` is now, on the wall clock.
    KelvaneVIRNDataBody();
    explicit KelvaneVIRNDataBody(const Kelvane::DateTime& when);
    virtual ~KelvaneVIRNDataBody() = default;

    // Stores a new tree through `out`; the caller owns it. 0, or -12 (nothing stored, *out null)
    // when memory ran out.
    virtual int Serialize(cJSON** out) = 0;

    // The moment the body describes; the envelope's "Time" comes from it.
    Kelvane::DateTime time;
};

}  // namespace KelvaneVIRN
