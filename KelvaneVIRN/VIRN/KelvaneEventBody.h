#pragma once
// "EventBody_v1": a named event ("StartWeld", "PowerOn", "PowerFail", firmware steps...).

#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_EventBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    explicit Kelvane_EventBody(const std::string& type);
    // {"EventBody_v1": {"Type": eventType}}
    int Serialize(cJSON** out) override;

    std::string eventType;
};

}  // namespace Kelvane
