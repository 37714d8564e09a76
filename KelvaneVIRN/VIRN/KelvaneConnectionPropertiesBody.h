#pragma once
// "ConnectionPropertiesBody_v1": the state of the WiFi link.

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_ConnectionPropertiesBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_ConnectionPropertiesBody(int signalStrength, bool connected);
    // {"ConnectionPropertiesBody_v1": {"WifiSignalStrength": n, "WifiConnectionStatus": bool}}
    int Serialize(cJSON** out) override;

    int wifiSignalStrength;
    bool wifiConnectionStatus;
};

}  // namespace Kelvane
