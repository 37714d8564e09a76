/*
 * Writes the summary of a finished weld: its id, the lifetime arc hours and seven metrics, each a
 * value with its unit. The constructor only stores what it is given; Serialize computes nothing
 * and leaves the result code to finish.
 */
#include "KelvaneEndWeldBody.h"

#include "BodyWriter.h"

namespace Kelvane {

// The seven metrics share one type, so swapped arguments would compile and send values under the
// wrong keys.
Kelvane_EndWeldBody::Kelvane_EndWeldBody(const std::string& weldId, double lifetimeArc,
                                         const Kelvane_UnitValue& duration,
                                         const Kelvane_UnitValue& deposition, const Kelvane_UnitValue& wfs,
                                         const Kelvane_UnitValue& voltage, const Kelvane_UnitValue& current,
                                         const Kelvane_UnitValue& gas, const Kelvane_UnitValue& energy)
    : weldID(weldId),
      lifetimeArcHours(lifetimeArc),
      arcDuration(duration),
      totalDeposition(deposition),
      averageWFS(wfs),
      averageVoltage(voltage),
      averageCurrent(current),
      averageGas(gas),
      totalEnergy(energy) {}

int Kelvane_EndWeldBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("EndWeldBody_v1");
    body.addString("WeldId", weldID);
    // Zero or a negative number counts as unknown and drops the key, while the metrics below are
    // passed on whatever they hold.
    if (lifetimeArcHours > 0) {
        body.addNumber("LifetimeArc", lifetimeArcHours);
    }
    body.addUnitValue("TotalDeposition", totalDeposition);
    body.addUnitValue("AverageWFS", averageWFS);
    body.addUnitValue("AverageVolt", averageVoltage);
    body.addUnitValue("AverageCurrent", averageCurrent);
    body.addUnitValue("AverageGas", averageGas);
    body.addUnitValue("TotalEnergy", totalEnergy);
    // The cloud expects the duration last, though it is the first metric held.
    body.addUnitValue("ArcDuration", arcDuration);
    return body.finish(out);
}

}  // namespace Kelvane
