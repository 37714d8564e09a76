/*
 * Writes the signal strength and link state exactly as the constructor received them, with no
 * range check; the steps go unchecked here and finish gives the result code.
 */
#include "KelvaneConnectionPropertiesBody.h"

#include "BodyWriter.h"

namespace Kelvane {

Kelvane_ConnectionPropertiesBody::Kelvane_ConnectionPropertiesBody(int signalStrength, bool connected)
    : wifiSignalStrength(signalStrength), wifiConnectionStatus(connected) {}

int Kelvane_ConnectionPropertiesBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("ConnectionPropertiesBody_v1");
    body.addNumber("WifiSignalStrength", wifiSignalStrength);
    body.addBool("WifiConnectionStatus", wifiConnectionStatus);
    return body.finish(out);
}

}  // namespace Kelvane
