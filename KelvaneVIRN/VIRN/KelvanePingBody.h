#pragma once
// "PingBody_v1": asks the cloud whether it is reachable, optionally saying why.

#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_PingBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    explicit Kelvane_PingBody(const std::string& reason);
    // {"PingBody_v1": {"ReasonForPing": m_reasonForPing}}, the key only when the reason is not empty.
    int Serialize(cJSON** out) override;

    std::string m_reasonForPing;
};

}  // namespace Kelvane
