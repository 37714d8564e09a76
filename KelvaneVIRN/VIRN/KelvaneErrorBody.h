#pragma once
// "ErrorBody_v1": an error the system reports to the cloud.

#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_ErrorBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_ErrorBody(const std::string& code, const std::string& text);
    // {"ErrorBody_v1": {"Code": errorCode, "Message": message}}
    int Serialize(cJSON** out) override;

    std::string errorCode;
    std::string message;
};

}  // namespace Kelvane
