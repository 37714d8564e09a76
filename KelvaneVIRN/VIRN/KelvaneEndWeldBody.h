#pragma once
// "EndWeldBody_v1": the metrics of a finished weld. Unit values that are not set are left out.

#include <string>

#include "KelvaneUnitValue.h"
#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_EndWeldBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_EndWeldBody(const std::string& weldId, double lifetimeArc, const Kelvane_UnitValue& duration,
                        const Kelvane_UnitValue& deposition, const Kelvane_UnitValue& wfs,
                        const Kelvane_UnitValue& voltage, const Kelvane_UnitValue& current,
                        const Kelvane_UnitValue& gas, const Kelvane_UnitValue& energy);
    // Keys in order: "WeldId", "LifetimeArc" (above 0), "TotalDeposition", "AverageWFS",
    // "AverageVolt", "AverageCurrent", "AverageGas", "TotalEnergy", "ArcDuration".
    int Serialize(cJSON** out) override;

    std::string weldID;
    double lifetimeArcHours;
    Kelvane_UnitValue arcDuration;
    Kelvane_UnitValue totalDeposition;
    Kelvane_UnitValue averageWFS;
    Kelvane_UnitValue averageVoltage;
    Kelvane_UnitValue averageCurrent;
    Kelvane_UnitValue averageGas;
    Kelvane_UnitValue totalEnergy;
};

}  // namespace Kelvane
