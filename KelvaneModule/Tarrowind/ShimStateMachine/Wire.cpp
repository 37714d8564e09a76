/*
 * Turns an alloy and a wire size into pounds per foot in one of two ways. GetWireWeight_lbsPerFoot
 * maps the alloy to a table column and, if there is one and the size is a row of the table,
 * divides 12 inches by the inches per pound found there; the diameter plays no part in this.
 * Otherwise it weighs a one-foot cylinder from the diameter and a density, and the size plays no
 * part.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/Wire.h"

#include <cmath>

#include "KelvaneLib/KelvaneErrorLog.h"

namespace Kelvane {

// Inches of wire per pound, by wire size (row) and table column; columns 4 and 7 and the sizes
// without a diameter hold the placeholder 99.
const uint16_t Wire::mWeightTable_InchesPerLb[WireSize_Count][kTableColumns] = {
    {8450, 8289, 9000, 25289, 99, 8289, 10584, 99, 7834},  // 0.023
    {4960, 4872, 5290, 14412, 99, 4872, 6221, 99, 4596},   // 0.030
    {3650, 3590, 3900, 10596, 99, 3590, 4785, 99, 3375},   // 0.035
    {2803, 2742, 2976, 8361, 99, 2742, 3499, 99, 2583},    // 0.040
    {2210, 2162, 2350, 6606, 99, 2162, 2750, 99, 2040},    // 0.045
    {2034, 1996, 2167, 6100, 99, 1996, 2548, 99, 1886},    // 3/64
    {1660, 1622, 1757, 4947, 99, 1622, 2000, 99, 1533},    // 0.052
    {1160, 1140, 1235, 3372, 99, 1140, 1450, 99, 1070},    // 0.062
    {1160, 1140, 1235, 3372, 99, 1140, 1450, 99, 1070},    // 1/16
    {730, 718, 778, 2192, 99, 718, 1000, 99, 679},         // 5/64
    {282, 281, 304, 856, 99, 281, 355, 99, 265},           // 1/8
    {99, 99, 99, 99, 99, 99, 99, 99, 99},                  // NA
    {99, 99, 99, 99, 99, 99, 99, 99, 99},                  // NA1
    {99, 99, 99, 99, 99, 99, 99, 99, 99},                  // NA2
    {7788, 7613, 8266, 23226, 99, 7613, 9720, 99, 7194},   // 0.024
    {4505, 4420, 4799, 13486, 99, 4420, 5644, 99, 4177},   // 0.8 mm
    {3560, 3493, 3792, 10655, 99, 3493, 4460, 99, 3301},   // 0.9 mm
    {2803, 2742, 3065, 8358, 99, 2742, 3612, 99, 2674},    // 1.0 mm
    {2009, 1974, 2129, 6005, 99, 1974, 2509, 99, 1857},    // 1.2 mm
    {1471, 1443, 1567, 4404, 99, 1443, 1843, 99, 1364},    // 1.4 mm
    {519, 505, 590, 1500, 99, 505, 625, 99, 480},          // 3/32
    {1126, 1105, 1200, 3372, 99, 1105, 1411, 99, 1044},    // 1.6 mm
    {1126, 1105, 1200, 3371, 99, 1105, 1411, 99, 1044},    // 0.063
    {890, 873, 948, 2664, 99, 873, 1115, 99, 825},         // 1.8 mm
    {183, 180, 195, 548, 99, 180, 229, 99, 170},           // 5/32
    {721, 707, 767, 2158, 99, 707, 903, 99, 668},          // 2.0 mm
    {461, 453, 491, 1381, 99, 453, 578, 99, 428},          // 2.5 mm
    {374, 367, 398, 1118, 99, 367, 480, 99, 346},          // 7/64
    {320, 314, 341, 959, 99, 314, 401, 99, 297},           // 3.0 mm
};

Wire::Wire() {
    for (int size = 0; size < WireSize_Count; ++size) {
        // The test is false for not-a-number too, so every entry ends up above zero.
        const double diameter = WireSizeDiametersInInches[size];
        mLUTWireSizes[size] = diameter > 0.0 ? diameter : 1.0;
    }
}

// The case labels are the plain numbers of AlloyID_e, so renumbering that enum would move alloys
// to other columns without a compile error. Alloy 5 gives ALUM, for example, while 20 has no label
// and gives NoLUTRepresentation.
Wire::eLUTAlloys Wire::ConvertTWAlloyToLUTAlloyEnum(AlloyID_e alloy) {
    switch (alloy) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 26:
            return STL;
        case 5:
        case 6:
        case 7:
            return ALUM;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 27:
            return SS;
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 28:
        case 29:
        case 30:
        case 35:
            return MCOR;
        case 22:
            return SBR;
        case 23:
        case 24:
        case 40:
            return INCO;
        case 36:
            return FCAW;
        default:
            return NoLUTRepresentation;
    }
}

double Wire::CouputeWireWeight_lbsPerFoot(AlloyID_e alloy, double wireDiameterInches) const {
    // Written as a negated comparison because comparisons with not-a-number are false, so such a
    // diameter is caught here as well.
    if (!(wireDiameterInches >= 0.01)) {
        return 0.0;
    }
    // The alloys with a table column share its density; of the others, four have their own.
    double density = Density_Stl_lb_per_in3;
    switch (ConvertTWAlloyToLUTAlloyEnum(alloy)) {
        case SS:
            density = Density_SS_lb_per_in3;
            break;
        case MCOR:
            density = Density_MC_lb_per_in3;
            break;
        case ALUM:
            density = Density_AL_lb_per_in3;
            break;
        case INCO:
            density = Density_Inco_lb_per_in3;
            break;
        case FCAW:
            density = Density_FC_lb_per_in3;
            break;
        case SBR:
            density = Density_SiBR_lb_per_in3;
            break;
        // STL and the alloys without a column keep the steel density set above, so an unknown
        // alloy is weighed as steel.
        default:
            break;
    }
    // This switch looks at the alloy itself and comes second, so a density chosen here stands
    // whatever the family switch picked.
    switch (alloy) {
        case AlloyID_AlBronze:
            density = Density_AlBR_lb_per_in3;
            break;
        case AlloyID_Titanium:
            density = Density_Ti_lb_per_in3;
            break;
        case AlloyID_Nickel:
            density = Density_Ni_lb_per_in3;
            break;
        case AlloyID_Copper:
            density = Density_Cu_lb_per_in3;
            break;
        default:
            break;
    }
    const double radius = wireDiameterInches / 2.0;
    // Volume of 12 inches of wire times density. For 0.045 inch steel the radius is 0.0225, the
    // volume about 0.01909 cubic inches and the weight about 0.00544 lb, close to the 12 / 2210 =
    // 0.00543 of the table.
    return 12.0 * M_PI * radius * radius * density;
}

double Wire::GetWireWeight_lbsPerFoot(AlloyID_e alloy, double wireDiameterInches, WireSize_e wireSize) const {
    const eLUTAlloys lutAlloy = ConvertTWAlloyToLUTAlloyEnum(alloy);
    // SBR is the last column, so the first test turns away NoLUTRepresentation; the size tests
    // keep a value outside the enum from reading past the table.
    if (lutAlloy <= SBR && wireSize >= 0 && wireSize < WireSize_Count) {
        // The row is the numeric value of the size, so the rows of the table must stay in the
        // order of WireSize_e.
        const uint16_t inchesPerLb = mWeightTable_InchesPerLb[wireSize][lutAlloy];
        // The 12.0 makes this a floating-point division; with an integer 12 each entry above 12
        // would give 0.
        const double weight = 12.0 / inchesPerLb;
        KLOG_INFO("Converted TW alloy{} to LUT alloy: {}", static_cast<int>(alloy),
                  static_cast<int>(lutAlloy));
        KLOG_INFO("WeightTable[wireSizeIndex:{}][lutAlloy:{}] (in/lbs): {}, lbs/ft: {}",
                  static_cast<int>(wireSize), static_cast<int>(lutAlloy), inchesPerLb, weight);
        return weight;
    }
    const double weight = CouputeWireWeight_lbsPerFoot(alloy, wireDiameterInches);
    // For a diameter below 0.01 inch the weight is 0 and the logged inches per pound become
    // infinite; the caller gets the 0 and must not divide by it unchecked.
    KLOG_INFO("Alloy({}) or size({}) beyond LUT - computed weight(lb/ft): {}, in/lb: {}",
              static_cast<int>(alloy), wireDiameterInches, weight, 12.0 / weight);
    return weight;
}

}  // namespace Kelvane
