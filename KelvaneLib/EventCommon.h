#pragma once
// Name lookups of the welding and system enumerations, and the inch/millimetre conversions.
//
// Every lookup is bounds-checked: a value without an entry in its table (255, the "not set"
// value, or anything else the machine sends) gives "unknown" ("?unknown?" for the status-line
// names). The texts are static; callers must not free them. All functions are thread-safe.

#include "EventEnums.h"
#include "KelvaneData/SystemInformationTypes.h"
#include "KelvaneData/WeldSettingsTypes.h"

namespace Kelvane {

double ConvertInchesTomm(double inches);
double ConvertmmToInches(double mm);

// Diameter in inches; 0 for a size without one (the NA sizes, WireSize_Count, UndefinedSize, 255).
double GetWireDiameterInInches(WireSize_e size);
// The wire size whose diameter `inches` is nearest to; 255 outside the sizes' range.
WireSize_e GetWireDiameterFromInches(float inches);

const char* GetProcessIDString(VirnProcessId id);
const char* GetWireTypeString(WireType_e type);
const char* GetWireSizeString(WireSize_e size);
const char* GetGasIDString(_GasID_e gas);
const char* GetAlloyIDString(AlloyID_e alloy);
// The wire as the cloud describes it: the alloy's name alone.
const char* GetCompleteWireDescriptor(AlloyID_e alloy);
const char* GetPowerSupplyTypeString(PowerSupplyType_e type);
const char* GetPowerSupplyStateString(_PowerSupplyState_e state);
const char* GetFeederTypeString(FeederType_e type);
const char* GetGenericErrorTypeString(_GenericErrorType_e type);
const char* GetUIMenuStatusStringType(UIMenuStatusString_e type);
const char* GetUIMenuStatusStringType(int type);

}  // namespace Kelvane
