/*
 * Supplies the numbers and tables from which memory-slot queries are put together. The two enums
 * hold the codes, the constants fix table lengths and field positions, and the builder owns the
 * tables as public member arrays. A caller runs the build method for a setter table and then takes
 * the table straight from the member, as the methods return nothing. The two read-only tables have
 * no build method of their own.
 */
#pragma once
// The field tables of the memory-slot lists KelvaneModule's shim hands to the machine, and the
// filling-in of the values it writes. A field whose unit is ADS_UNIT_ALL (value 0) asks the
// machine only to read it; any other unit carries a value, in that unit, to write.
//
// Main thread only, under the shim mutex. The setter tables keep the values of the last build.

#include <cstddef>
#include <cstdint>

#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"

namespace KelvaneApi {

// The machine data dictionary's tokens and symbols the shim's slot lists use.
namespace AuxData {
// The enum is unscoped with a uint16_t base, so a symbol converts by itself to the uint16_t value
// and unit parameters of the builder's methods. Its names share the AuxData scope with those of
// Token, so a name may occur in one of the two enums but not in both.
enum Symbol : uint16_t {
    ADS_UNIT_NONE = 512,
    ADS_UNIT_SYMBOL = 513,
    ADS_UNIT_PERCENT = 518,
    ADS_UNIT_SECOND = 526,
    ADS_UNIT_SECOND10 = 527,
    ADS_UNIT_MILLISECOND = 528,
    ADS_UNIT_MICROSECOND = 529,
    ADS_UNIT_FREQUENCY10 = 531,
    ADS_UNIT_VOLT10 = 533,
    ADS_UNIT_AMP = 536,
    ADS_UNIT_INCH = 546,
    ADS_UNIT_INCH_PER_MINUTE = 552,
    ADS_UNIT_ARC_LENGTH10 = 559,
    ADS_UNIT_ARC_CONTROL = 594,
    ADS_UNIT_INCH10 = 601,
    ADS_UNIT_ALL = 1023,
    ADS_LIST_LANGUAGE = 1070,
    ADS_LANGUAGE_NONE = 0x3F00,
    ADS_TEXT_OFF = 49157,
    ADS_TEXT_ON = 49158,
    ADS_TEXT_TRIGGER = 49178,
    ADS_TEXT_DSS_SWITCH = 49179,
    ADS_TEXT_MEMORY = 49235,
};

// The numbers belong to the machine's dictionary. Each enumerator therefore has its number written
// out, so that adding or moving a line never shifts another token.
enum Token : uint16_t {
    ADT_PRESET_PROCESS_ID = 1537,
    ADT_PRESET_CURRENT = 1539,
    ADT_PRESET_CURRENT_MIN = 1540,
    ADT_PRESET_CURRENT_MAX = 1541,
    ADT_PRESET_VOLTAGE = 1542,
    ADT_PRESET_VOLTAGE_MIN = 1543,
    ADT_PRESET_VOLTAGE_MAX = 1544,
    ADT_PRESET_SPEED = 1566,
    ADT_PRESET_SPEED_MIN = 1567,
    ADT_PRESET_SPEED_MAX = 1568,
    ADT_PRESET_ARC_LENGTH = 1575,
    ADT_PRESET_ARC_LENGTH_MIN = 1576,
    ADT_PRESET_ARC_LENGTH_MAX = 1577,
    ADT_PRESET_SYNERGIC = 1584,
    ADT_PRESET_TRIGGER_TIME = 1587,
    ADT_PRESET_PREFLOW_TIME = 1588,
    ADT_PRESET_RUN_IN_SPEED = 1589,
    ADT_PRESET_BURNBACK_TIME = 1590,
    ADT_PRESET_POSTFLOW_TIME = 1591,
    ADT_START_SPEED = 1595,
    ADT_START_VOLTAGE = 1596,
    ADT_START_ARC_LENGTH = 1597,
    ADT_START_DWELL_TIME = 1598,
    ADT_START_RAMP_TIME = 1599,
    ADT_PROFILE_SPEED = 1601,
    ADT_PROFILE_VOLTAGE = 1602,
    ADT_PROFILE_ARC_LENGTH = 1603,
    ADT_PROFILE_FREQUENCY = 1604,
    ADT_CRATER_SPEED = 1606,
    ADT_CRATER_VOLTAGE = 1607,
    ADT_CRATER_ARC_LENGTH = 1608,
    ADT_CRATER_RAMP_TIME = 1609,
    ADT_CRATER_DWELL_TIME = 1610,
    ADT_CRATER_TACK_TIME = 1611,
    ADT_DUAL_SCHEDULE = 1617,
    ADT_PRESET_RUN_IN_MODE = 1623,
    ADT_PRESET_SEQUENCE_TYPE = 1648,
    ADT_PRESET_ARC_CONTROL = 1649,
    ADT_PRESET_LOCKED = 1656,
    ADT_PRESET_LIMITS = 1657,
    ADT_LIMIT_CURRENT_LOW = 1658,
    ADT_LIMIT_CURRENT_HIGH = 1659,
    ADT_LIMIT_VOLTAGE_LOW = 1660,
    ADT_LIMIT_VOLTAGE_HIGH = 1661,
    ADT_LIMIT_ARC_CONTROL_LOW = 1662,
    ADT_LIMIT_ARC_CONTROL_HIGH = 1663,
    ADT_LIMIT_SPEED_LOW = 1664,
    ADT_LIMIT_SPEED_HIGH = 1665,
    ADT_LIMIT_ARC_LENGTH_LOW = 1666,
    ADT_LIMIT_ARC_LENGTH_HIGH = 1667,
    ADT_PRESET_PREFLOW = 1669,
    ADT_PRESET_POSTFLOW = 1670,
    ADT_PRESET_WIRE_CLEAN_TIME = 1671,
    ADT_PRESET_HALVEK_TIME = 1672,
    ADT_PRESET_JOG_SPEED = 1679,
    ADT_PRESET_RUN_IN_SPEED_MIN = 1688,
    ADT_PRESET_RUN_IN_SPEED_MAX = 1689,
    ADT_PRESET_START_MODE = 1690,
    ADT_PRESET_CRATER_MODE = 1691,
    ADT_PRESET_PROFILE_MODE = 1692,
    ADT_PROFILE_SPEED_DELTA = 1693,
    ADT_PROFILE_SPEED_DELTA_MIN = 1694,
    ADT_PROFILE_SPEED_DELTA_MAX = 1695,
    ADT_RETRACT_ENABLE = 1696,
    ADT_RETRACT_DISTANCE = 1698,
    ADT_TRIGGER_SELECT = 1699,
    ADT_TRIGGER_SELECT_MEMORY = 1702,
    ADT_TRIGGER_TACK_TIME = 1703,
    ADT_AUTO_JOG_DISTANCE = 1705,
    ADT_AUTO_PURGE_TIME = 1711,
    ADT_MEMORY_LOCKOUT_ENABLE = 1716,
    ADT_START_TACK_TIME = 1717,
    ADT_WELD_TACK_TIME = 1718,
    ADT_PRESET_ARC_CONTROL_MIN = 1719,
    ADT_PRESET_ARC_CONTROL_MAX = 1720,
    ADT_PGM_GROUP_ID = 1792,
    ADT_PGM_FILLER_METAL = 1794,
    ADT_PGM_SHIELDING_GAS = 1795,
    ADT_PGM_SIZE_METRIC = 1799,
    ADT_PGM_SIZE_ENGLISH = 1800,
    ADT_PGM_PART_NUMBER_L = 1872,
    ADT_PGM_PART_NUMBER_H = 1873,
    ADT_PGM_SIZE_FACTOR = 1891,
    ADT_PGM_SUB_TYPE_ID = 1923,
    // The numbers fall back here from 1923 to 1060 and climb again to 2563 at the end. Code must
    // not take the order of the lines for the order of the values.
    ADT_MEMORY_PROGRAM_SLOT = 1060,
    ADT_PRESET_ARC_LENGTH_BIAS = 1096,
    ADT_START_ARC_LENGTH_BIAS = 1097,
    ADT_PROFILE_ARC_LENGTH_BIAS = 1098,
    ADT_CRATER_ARC_LENGTH_BIAS = 1099,
    ADT_PRESET_SPEED_AMPERAGE = 1100,
    ADT_START_SPEED_AMPERAGE = 1101,
    ADT_PROFILE_SPEED_AMPERAGE = 1102,
    ADT_CRATER_SPEED_AMPERAGE = 1103,
    ADT_MEMORY_VIRTUAL_SLOT = 1122,
    ADT_CONFIG_METRIC_UNITS = 2365,
    ADT_CONFIG_LOCK_CODE = 2403,
    ADT_CONFIG_LANGUAGE = 2421,
    ADT_TEXT_PART_01_02 = 2560,
    ADT_TEXT_PART_03_04 = 2561,
    ADT_TEXT_PART_05_06 = 2562,
    ADT_TEXT_PART_07_08 = 2563,
};
}  // namespace AuxData

// The arrays are held by value, 7 + 63 + 26 + 14 + 58 + 5 = 173 fields in all, so copying a
// builder copies every table.
class MemorySlotQueryBuilder {
  public:
    using FieldStruct = KelvaneMachineSlot::FieldStruct;

    // A bus value that means: do not write, only read.
    static constexpr uint16_t DONT_CHANGE_VALUE = 0xFFFF;
    // The same number as AuxData::ADS_TEXT_ON; the two must stay equal if either is edited.
    static constexpr uint16_t ADT_CONFIG_METRIC_UNITS_ENABLED_VALUE = 49158;
    // Covers the seven positions 0 to 6 named below. A new global field needs both its own index
    // and a larger size here.
    static constexpr size_t GLOBAL_SLOT_FIELD_ARRAY_SIZE = 7;
    // These are positions in globalSlotSetterFields, not dictionary tokens. An index has to name
    // the place where its token stands in the table, or a value ends up under another field.
    static constexpr size_t ADT_PRESET_JOG_SPEED_INDEX = 0;
    static constexpr size_t ADT_AUTO_JOG_DISTANCE_INDEX = 1;
    static constexpr size_t ADT_AUTO_PURGE_TIME_INDEX = 2;
    static constexpr size_t ADT_CONFIG_LOCK_CODE_INDEX = 3;
    static constexpr size_t ADT_PRESET_LOCKED_INDEX = 4;
    static constexpr size_t ADT_CONFIG_METRIC_UNITS_INDEX = 5;
    static constexpr size_t ADT_CONFIG_LANGUAGE_INDEX = 6;
    static constexpr size_t READONLY_FIELDS_1_ARRAY_SIZE = 63;
    static constexpr size_t READONLY_FIELDS_2_ARRAY_SIZE = 26;
    static constexpr size_t ENABLES_AND_WELD_PROGRAM_ARRAY_SIZE = 14;
    // PrepareFleetManagementField advances its index by one field at a time, so a complete fill
    // may make at most 58 calls starting from index 0.
    static constexpr size_t FLEET_MANAGEMENT_FIELD_ARRAY_SIZE = 58;
    static constexpr size_t WELD_CONTROL_FIELD_ARRAY_SIZE = 5;
    // Positions in weldControlSetterFields. The named ones run from 1 to 4 in a table of 5, so
    // position 0 is taken by a field that has no index constant.
    static constexpr size_t ARC_LENGTH_INDEX = 1;
    static constexpr size_t VOLTAGE_INDEX = 2;
    static constexpr size_t WIRE_FEED_SPEED_INDEX = 3;
    static constexpr size_t ARC_CONTROL_INDEX = 4;

    MemorySlotQueryBuilder();

    // Values already in machine form.
    void BuildGlobalSlotFields(Kelvane::GlobalMemorySlotDownload& settings);
    // The arguments come in pairs, a value and then its default. All eight are uint16_t, so the
    // compiler does not notice a swapped pair. Voltage comes before arc length here, while in the
    // table arc length stands at 1 and voltage at 2; match them by name and not by position.
    void BuildWeldControlFields(uint16_t voltage, uint16_t voltageDefault, uint16_t arcLength,
                                uint16_t arcLengthDefault, uint16_t wireFeedSpeed,
                                uint16_t wireFeedSpeedDefault, uint16_t arcControl,
                                uint16_t arcControlDefault);
    // processId and programSlotIndex are DONT_CHANGE_VALUE for a program the library lacks.
    void BuildEnableAndWeldProgramFields(Kelvane::FleetManagementDownloadRequest& request, uint16_t processId,
                                         uint16_t programSlotIndex);
    // The request is taken by non-const reference, so a temporary or a const request does not bind
    // to it.
    void BuildFleetManagementFields(Kelvane::FleetManagementDownloadRequest& request);
    // Sets field index of the fleet-management table and advances the index.
    void PrepareFleetManagementField(size_t& index, uint16_t value, uint16_t defaultValue, uint16_t unit);

    // The tables sit inside the builder and are reused. A pointer to one stays valid as long as
    // the builder lives, but it shows the values of whichever build ran last, so a query must be
    // finished before its table is built again.
    FieldStruct globalSlotSetterFields[GLOBAL_SLOT_FIELD_ARRAY_SIZE];
    FieldStruct readonlyFields1[READONLY_FIELDS_1_ARRAY_SIZE];
    FieldStruct readonlyFields2[READONLY_FIELDS_2_ARRAY_SIZE];
    FieldStruct enablesAndWeldProgramFields[ENABLES_AND_WELD_PROGRAM_ARRAY_SIZE];
    FieldStruct fleetManagementSetterFields[FLEET_MANAGEMENT_FIELD_ARRAY_SIZE];
    FieldStruct weldControlSetterFields[WELD_CONTROL_FIELD_ARRAY_SIZE];
};

}  // namespace KelvaneApi
