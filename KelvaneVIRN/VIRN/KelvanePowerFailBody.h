#pragma once
// "PowerFailBody_v1", with nothing inside. A power failure is reported as an event body of type
// "PowerFail"; this body exists for the cloud's catalogue of bodies.

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_PowerFailBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_PowerFailBody() = default;
    // {"PowerFailBody_v1": {}}
    int Serialize(cJSON** out) override;
};

}  // namespace Kelvane
