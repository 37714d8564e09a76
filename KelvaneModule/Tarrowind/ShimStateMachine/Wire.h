#pragma once
// The weight per foot of welding wire, for the deposition of a weld: from a table of inches per
// pound by wire size and alloy family, or computed from the diameter and the alloy's density
// where the table has no entry.

#include <cstdint>

#include "KelvaneLib/KelvaneData/WeldSettingsTypes.h"

namespace Kelvane {

class Wire {
  public:
    // Columns of the weight table.
    enum eLUTAlloys {
        STL = 0,
        SS = 1,
        MCOR = 2,
        ALUM = 3,
        UNUSED_ALLOY_1 = 4,
        INCO = 5,
        FCAW = 6,
        UNUSED_ALLOY_2 = 7,
        SBR = 8,
        NoLUTRepresentation = 9,
        lutAlloyCount = 10,
    };
    static constexpr int kTableColumns = 9;

    Wire();

    double GetWireWeight_lbsPerFoot(AlloyID_e alloy, double wireDiameterInches, WireSize_e wireSize) const;
    static eLUTAlloys ConvertTWAlloyToLUTAlloyEnum(AlloyID_e alloy);
    // 0 for a diameter below 0.01 inch or not a number.
    double CouputeWireWeight_lbsPerFoot(AlloyID_e alloy, double wireDiameterInches) const;

    // Diameter in inches of each wire size; the sizes without one read 1.0.
    double mLUTWireSizes[WireSize_Count];
    static const uint16_t mWeightTable_InchesPerLb[WireSize_Count][kTableColumns];

    // Pounds per cubic inch.
    const double Density_Stl_lb_per_in3 = 0.28489;
    const double Density_SS_lb_per_in3 = 0.29031;
    const double Density_MC_lb_per_in3 = 0.26659;
    const double Density_AL_lb_per_in3 = 0.09574;
    const double Density_Inco_lb_per_in3 = 0.29031;
    const double Density_FC_lb_per_in3 = 0.22664;
    const double Density_SiBR_lb_per_in3 = 0.30715;
    const double Density_AlBR_lb_per_in3 = 0.276;
    const double Density_Ti_lb_per_in3 = 0.163;
    const double Density_Ni_lb_per_in3 = 0.312;
    const double Density_Cu_lb_per_in3 = 0.322;
};

}  // namespace Kelvane
