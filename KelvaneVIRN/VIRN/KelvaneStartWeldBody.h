#pragma once
// "StartWeldBody_v1": what the machine was set to when a weld started. Unit values that are not
// set, empty texts and arc adjust/control values of -1000000 or less are left out.

#include <string>

#include "KelvaneUnitValue.h"
#include "KelvaneVIRNDataBody.h"
#include "WeldSettingsTypes.h"

namespace Kelvane {

class Kelvane_StartWeldBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    // The marker the sampler passes for an arc adjust or arc control it does not have.
    static constexpr double kNoArcValue = -1000000;

    Kelvane_StartWeldBody(const std::string& weldId, VirnProcessId weldProcess, int program,
                          const std::string& wireAlloy, const std::string& shieldingGas,
                          const Kelvane_UnitValue& current, const Kelvane_UnitValue& voltage,
                          const Kelvane_UnitValue& wfs, const Kelvane_UnitValue& diameter, double arcAdjust,
                          double arcControl, const Kelvane_UnitValue& inductance, const std::string& side);

    // Keys in order: "WeldId", "Process" ("" for a value outside the process table),
    // "ProgramNumber", "Alloy", "Gas", "CommandCurrent", "CommandVoltage", "CommandWFS",
    // "WireDiameter", "CommandInductance", "CommandArcAdjust", "CommandArcControl", "FeederSide".
    int Serialize(cJSON** out) override;

    std::string weldID;
    VirnProcessId process;
    int programNumber;
    std::string alloy;
    std::string gas;
    Kelvane_UnitValue commandCurrent;
    Kelvane_UnitValue commandVoltage;
    Kelvane_UnitValue commandWFS;
    Kelvane_UnitValue wireDiameter;
    double commandArcAdjust;
    double commandArcControl;
    Kelvane_UnitValue commandInductance;
    std::string feederSide;
};

}  // namespace Kelvane
