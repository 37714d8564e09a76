/*
 * Turns enumeration values into static display texts and converts wire diameters between inches,
 * millimetres and wire sizes. The name lookups share one bounds-checked helper and differ only in
 * the table and the fallback text. The way from a measured diameter to a size goes through a
 * ladder of ascending bounds, while the way back indexes a table by the size. No function keeps
 * state between calls.
 */
#include "EventCommon.h"

#include "KelvaneData/NameTable.h"

namespace Kelvane {

namespace {

constexpr const char* kUnknown = "unknown";
constexpr const char* kUnknownStatusLine = "?unknown?";
constexpr int kUnknownWireSize = 255;

// Indexed by the numeric value of UIMenuStatusString_e, so the order must follow the enumeration.
// The texts are not always the enumerator's name: value 3, EthernetGateway, reads
// "EthernetDefaultGateway".
constexpr const char* UIMenuStatusStrings[] = {
    "Unknown",
    "EthernetIP",
    "EthernetSubMask",
    "EthernetDefaultGateway",
    "EtherneMAC",
    "WifiSSID",
    "WifiIP",
    "WifiSubMask",
    "WifiDefaultGateway",
    "WifiMAC",
    "WifiFCCID",
    "WifiStrength",
    "OperatorIdCount",
    "OperatorName",
    "OperatorStatusLine",
    "QuorvantineLine-01",
    "QuorvantineLine-02",
    "QuorvantineLine-03",
    "QuorvantineLine-04",
    "QuorvantineLine-05",
    "QuorvantineLine-06",
    "AdditionalLine-01",
    "AdditionalLine-02",
    "AdditionalLine-03",
    "AdditionalLine-04",
    "AdditionalLine-05",
};
// Compares the count only: 26 names against the last value, 25, plus one. Two swapped names would
// still compile, and a line added after AdditionalLine05 must be named here as well.
static_assert(sizeof(UIMenuStatusStrings) / sizeof(UIMenuStatusStrings[0]) ==
                  UIMenuStatusString_AdditionalLine05 + 1,
              "one name per status line");

// Upper bounds (exclusive) of the diameters that map to each wire size, in ascending order.
// Each bound lies about halfway between two neighbouring diameters; 1.6 mm (0.0629921 in) and
// 0.063 in are only 0.000008 in apart, which is why that bound is so tight.
struct DiameterBound {
    double below;
    int size;
};
// The search takes the first bound above the value, so the rows must stay ascending. The first row
// turns everything below 0.0115, negative numbers included, into "unknown".
constexpr DiameterBound kDiameterLadder[] = {
    {0.0115, kUnknownWireSize}, {0.0235, WireSize_023},     {0.027, WireSize_024},
    {0.030748, WireSize_030},   {0.033248, WireSize_08mm},  {0.0352165, WireSize_035},
    {0.0374016, WireSize_09mm}, {0.039685, WireSize_10mm},  {0.0425, WireSize_040},
    {0.0459375, WireSize_045},  {0.0470595, WireSize_3_64}, {0.049622, WireSize_12mm},
    {0.0535591, WireSize_052},  {0.0585591, WireSize_14mm}, {0.06225, WireSize_062},
    {0.0627461, WireSize_1_16}, {0.0629961, WireSize_16mm}, {0.0669331, WireSize_063},
    {0.0744956, WireSize_18mm}, {0.0784326, WireSize_5_64}, {0.0862451, WireSize_20mm},
    {0.0960876, WireSize_3_32}, {0.1039001, WireSize_25mm}, {0.1137426, WireSize_7_64},
    {0.1215551, WireSize_30mm}, {0.140625, WireSize_1_8},   {0.171875, WireSize_5_32},
};

}  // namespace

double ConvertInchesTomm(double inches) { return inches * kMillimetresPerInch; }

double ConvertmmToInches(double mm) { return mm / kMillimetresPerInch; }

double GetWireDiameterInInches(WireSize_e size) {
    // The range test guards the array access, because a size may be cast from a raw number; 255
    // gives 0.0.
    return (size >= 0 && size < WireSize_Count) ? WireSizeDiametersInInches[size] : 0.0;
}

WireSize_e GetWireDiameterFromInches(float inches) {
    const double value = inches;
    // For example, 0.045 is not below 0.0425 but is below 0.0459375, which gives WireSize_045. A
    // value equal to a bound belongs to the next row.
    for (const DiameterBound& bound : kDiameterLadder) {
        if (value < bound.below) {
            return static_cast<WireSize_e>(bound.size);
        }
    }
    // Reached from 0.171875 upwards, and for NaN, which compares false with every bound.
    return static_cast<WireSize_e>(kUnknownWireSize);
}

const char* GetProcessIDString(VirnProcessId id) {
    return detail::nameOrUnknown(ProcessIDStrings, id, kUnknown);
}

const char* GetWireTypeString(WireType_e type) {
    return detail::nameOrUnknown(WireTypeStrings, type, kUnknown);
}

const char* GetWireSizeString(WireSize_e size) {
    return detail::nameOrUnknown(WireSizeStrings, size, kUnknown);
}

const char* GetGasIDString(_GasID_e gas) { return detail::nameOrUnknown(GasIDStrings, gas, kUnknown); }

const char* GetAlloyIDString(AlloyID_e alloy) {
    return detail::nameOrUnknown(AlloyIDStrings, alloy, kUnknown);
}

const char* GetCompleteWireDescriptor(AlloyID_e alloy) { return GetAlloyIDString(alloy); }

const char* GetPowerSupplyTypeString(PowerSupplyType_e type) {
    return detail::nameOrUnknown(PowerSupplyTypeStrings, type, kUnknown);
}

const char* GetPowerSupplyStateString(_PowerSupplyState_e state) {
    return detail::nameOrUnknown(PowerSupplyStateStrings, state, kUnknown);
}

const char* GetFeederTypeString(FeederType_e type) {
    return detail::nameOrUnknown(FeederTypeStrings, type, kUnknown);
}

const char* GetGenericErrorTypeString(_GenericErrorType_e type) {
    return detail::nameOrUnknown(GenericErrorTypeStrings, type, kUnknown);
}

const char* GetUIMenuStatusStringType(UIMenuStatusString_e type) {
    // The cast selects the int overload; without it this function would call itself for ever.
    return GetUIMenuStatusStringType(static_cast<int>(type));
}

const char* GetUIMenuStatusStringType(int type) {
    return detail::nameOrUnknown(UIMenuStatusStrings, type, kUnknownStatusLine);
}

}  // namespace Kelvane
