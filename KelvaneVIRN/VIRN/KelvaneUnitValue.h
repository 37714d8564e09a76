#pragma once
// A number with its unit, as the cloud bodies carry it: {"Unit": "<unit text>", "Value": n}.
// A unit of EmptyType means "not set": bodies leave such a value out.

#include <cjson/cJSON.h>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

enum UnitType : int {
    EmptyType = 0,
    Pound,
    IPM,
    Second,
    Inch,
    Centimeter,
    Volt,
    Amp,
    Henry,
    Gas,
    ArcLength,
    ArcControl,
    Energy,
    UnitTypeCount  // not a unit: the number of entries of UnitString
};

// The cloud's text for each UnitType, indexed by it.
extern const char* const UnitString[UnitTypeCount];

// Derives from the body base for its Serialize slot only; its time is never written.
class Kelvane_UnitValue : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_UnitValue(UnitType unitType = EmptyType, double number = 0.0);

    // {"Unit": ..., "Value": ...}; a unit outside the table is written as "".
    int Serialize(cJSON** out) override;
    // A new object owned by the caller; null when memory ran out.
    cJSON* ToJSON();
    // Takes "Unit" (a string naming a table entry) and "Value" (a number); a key that is
    // missing, mistyped or names no unit leaves its member unchanged. Returns 0.
    int FromJSON(const cJSON* object);

    bool isSet() const { return unit != EmptyType; }

    UnitType unit;
    double value;
};

}  // namespace Kelvane
