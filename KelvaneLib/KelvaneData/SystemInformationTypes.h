/*
 * Pairs each of four integer enumerations with a constexpr table of names, where the enumerator's
 * value is the index of its text. The values run from 0 without gaps and the closing _Count
 * enumerator sizes the table, so it is an exclusive upper bound and not a value with a name. An
 * index must be checked against that bound before a table is read; nameOrUnknown() does so and
 * takes arrays of this form.
 */
#pragma once
// Power source, power source state, wire feeder and error class enumerations with their names.
//
// As with the weld settings, the enumerations have a fixed underlying type: the values come from
// the machine, and one without an entry must still be a value of the type.

namespace Kelvane {

enum _PowerSupplyType_e : int {
    PowerSupplyType_Unknown = 0,
    PowerSupplyType_Tarrowind350 = 1,
    PowerSupplyType_Tarrowind500 = 2,
    PowerSupplyType_Merivalon2 = 3,
    PowerSupplyType_Count = 4,
};
typedef _PowerSupplyType_e PowerSupplyType_e;

// Order matters here: index 2 must stay the text of PowerSupplyType_Tarrowind500. More strings
// than _Count do not compile, but fewer would leave null pointers at the end.
inline constexpr const char* PowerSupplyTypeStrings[PowerSupplyType_Count] = {
    "Unknown",
    "Tarrowind350",
    "Tarrowind500",
    "Merivalon2",
};

// Unlike the two type enumerations, this one has no unknown entry: 0 is already a real state, so a
// zeroed value reads as "Power-on".
enum _PowerSupplyState_e : int {
    PowerSupplyState_POWER_ON = 0,
    PowerSupplyState_IDLE = 1,
    PowerSupplyState_ERROR = 2,
    PowerSupplyState_FIRMWARE_UPDATE = 3,
    PowerSupplyState_CONTACTOR_ON = 4,
    PowerSupplyState_WELDING = 5,
    PowerSupplyState_JOG = 6,
    PowerSupplyState_PURGE = 7,
    PowerSupplyState_CLONING_WRITE = 8,
    PowerSupplyState_CLONING_READ = 9,
    PowerSupplyState_LIBRARY_WRITE = 10,
    PowerSupplyState_LIBRARY_READ = 11,
    PowerSupplyState_Count = 12,
};

inline constexpr const char* PowerSupplyStateStrings[PowerSupplyState_Count] = {
    "Power-on", "Idle",  "Error",         "Firmware-update", "Contactor-engaged", "Welding",
    "Jog",      "Purge", "Cloning-write", "Cloning-read",    "Library-write",     "Library-read",
};

enum _FeederType_e : int {
    FeederType_Unknown = 0,
    FeederType_NotPresent = 1,
    FeederType_Generic = 2,
    FeederType_Ferrovy = 3,
    FeederType_FerrovyPro = 4,
    FeederType_FerrovyVeskar = 5,
    FeederType_Count = 6,
};
typedef _FeederType_e FeederType_e;

inline constexpr const char* FeederTypeStrings[FeederType_Count] = {
    "Unknown", "NotPresent", "Generic", "Ferrovy", "FerrovyPro", "FerrovyVeskar",
};

enum _GenericErrorType_e : int {
    GenericErrorType_NONE = 0,
    GenericErrorType_INTERNAL = 1,
    GenericErrorType_TEMPERATURE = 2,
    GenericErrorType_DUTY_CYCLE = 3,
    GenericErrorType_INPUT_POWER = 4,
    GenericErrorType_OUTPUT_POWER = 5,
    GenericErrorType_COMMUNICATION = 6,
    GenericErrorType_POWER_SOURCE = 7,
    GenericErrorType_WIRE_FEEDER = 8,
    GenericGenericErrorType_USER_INTERFACE = 9,
    GenericErrorType_USER_SETTINGS = 10,
    GenericErrorType_SYSTEM_DATA = 11,
    GenericErrorType_Count = 12,
};

// The texts do not all follow the enumerator names: GenericErrorType_DUTY_CYCLE (3) gives
// "Duty-cycle-exceeded", so one cannot be derived from the other.
inline constexpr const char* GenericErrorTypeStrings[GenericErrorType_Count] = {
    "None",
    "Internal",
    "Temperature",
    "Duty-cycle-exceeded",
    "Input-power-(primary)",
    "Output-power-(secondary)",
    "Communication",
    "Power-source",
    "Wire-feeder",
    "User-interface",
    "User-settings",
    "Internal-system-data",
};

}  // namespace Kelvane
