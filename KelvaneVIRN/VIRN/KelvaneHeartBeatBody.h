#pragma once
// "HeartBeatBody_v1": the keep-alive body, with nothing inside.

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_HeartBeatBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_HeartBeatBody() = default;
    // {"HeartBeatBody_v1": {}}
    int Serialize(cJSON** out) override;
};

}  // namespace Kelvane
