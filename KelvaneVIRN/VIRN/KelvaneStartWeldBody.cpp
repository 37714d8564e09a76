/*
 * Holds a snapshot of the settings at the start of a weld and writes it as one flat JSON object.
 * The constructor only copies its arguments; what is left out is decided in Serialize. Each kind
 * of field has its own way of saying "absent": an empty string, an unset unit or a marker number.
 */
#include "KelvaneStartWeldBody.h"

#include "BodyWriter.h"
#include "NameTable.h"

namespace Kelvane {

Kelvane_StartWeldBody::Kelvane_StartWeldBody(
    const std::string& weldId, VirnProcessId weldProcess, int program, const std::string& wireAlloy,
    const std::string& shieldingGas, const Kelvane_UnitValue& current, const Kelvane_UnitValue& voltage,
    const Kelvane_UnitValue& wfs, const Kelvane_UnitValue& diameter, double arcAdjust, double arcControl,
    const Kelvane_UnitValue& inductance, const std::string& side)
    : weldID(weldId),
      process(weldProcess),
      programNumber(program),
      alloy(wireAlloy),
      gas(shieldingGas),
      commandCurrent(current),
      commandVoltage(voltage),
      commandWFS(wfs),
      wireDiameter(diameter),
      commandArcAdjust(arcAdjust),
      commandArcControl(arcControl),
      commandInductance(inductance),
      feederSide(side) {}

int Kelvane_StartWeldBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("StartWeldBody_v1");
    body.addString("WeldId", weldID);
    // The process comes from the machine over the network: any number may arrive.
    body.addString("Process", detail::nameOrUnknown(ProcessIDStrings, process, ""));
    // Written without a test, so a program number of 0 still appears.
    body.addNumber("ProgramNumber", programNumber);
    if (!alloy.empty()) {
        body.addString("Alloy", alloy);
    }
    if (!gas.empty()) {
        body.addString("Gas", gas);
    }
    body.addUnitValue("CommandCurrent", commandCurrent);
    body.addUnitValue("CommandVoltage", commandVoltage);
    body.addUnitValue("CommandWFS", commandWFS);
    body.addUnitValue("WireDiameter", wireDiameter);
    body.addUnitValue("CommandInductance", commandInductance);
    // Strictly greater, so the marker itself is left out while real settings of 0 or below pass:
    // -5 is written, -1000000 is not.
    if (commandArcAdjust > kNoArcValue) {
        body.addNumber("CommandArcAdjust", commandArcAdjust);
    }
    if (commandArcControl > kNoArcValue) {
        body.addNumber("CommandArcControl", commandArcControl);
    }
    if (!feederSide.empty()) {
        body.addString("FeederSide", feederSide);
    }
    return body.finish(out);
}

}  // namespace Kelvane
