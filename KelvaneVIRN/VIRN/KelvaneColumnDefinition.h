#pragma once
// One column of a trace table: {"Type": ..., "Unit": ...}, both free texts chosen by the sampler.

#include <cjson/cJSON.h>

#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

// Derives from the body base for its Serialize slot only; its time is never written.
class Kelvane_ColumnDefinition : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_ColumnDefinition(const std::string& columnType, const std::string& columnUnit);

    int Serialize(cJSON** out) override;
    // A new object owned by the caller; null when memory ran out.
    cJSON* ToJSON();

    std::string type;
    std::string unit;
};

}  // namespace Kelvane
