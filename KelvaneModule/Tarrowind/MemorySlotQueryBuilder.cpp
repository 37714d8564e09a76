/*
 * Builds the field lists that go with memory-slot requests to the machine. Each row pairs a token
 * with a unit, a value and a default. The constructor fixes the tokens and starting units. A Build
 * call then fills one list from a bus request or from plain numbers, passing every value through
 * setField, which turns an all-ones value into a row that is only read back. The lists are members
 * and are overwritten in place, so a list holds what its last Build call left there, and the
 * read-only lists keep their constructor contents.
 */
#include "KelvaneModule/Tarrowind/MemorySlotQueryBuilder.h"

#include <algorithm>

namespace KelvaneApi {

using namespace AuxData;

namespace {

using FieldStruct = MemorySlotQueryBuilder::FieldStruct;

// The tokens of the read-only sets, in the order the parse reads them back.
constexpr uint16_t kReadonly1Tokens[] = {
    ADT_MEMORY_VIRTUAL_SLOT,
    ADT_PRESET_PROCESS_ID,
    ADT_PRESET_ARC_CONTROL,
    ADT_PRESET_ARC_CONTROL_MAX,
    ADT_PRESET_ARC_CONTROL_MIN,
    ADT_LIMIT_ARC_CONTROL_HIGH,
    ADT_LIMIT_ARC_CONTROL_LOW,
    ADT_PRESET_ARC_LENGTH,
    ADT_PRESET_ARC_LENGTH_BIAS,
    ADT_PRESET_ARC_LENGTH_MAX,
    ADT_PRESET_ARC_LENGTH_MIN,
    ADT_LIMIT_ARC_LENGTH_HIGH,
    ADT_LIMIT_ARC_LENGTH_LOW,
    ADT_PRESET_CURRENT,
    ADT_PRESET_CURRENT_MAX,
    ADT_PRESET_CURRENT_MIN,
    ADT_LIMIT_CURRENT_HIGH,
    ADT_LIMIT_CURRENT_LOW,
    ADT_PRESET_SPEED,
    ADT_PRESET_SPEED_AMPERAGE,
    ADT_PRESET_SPEED_MAX,
    ADT_PRESET_SPEED_MIN,
    ADT_LIMIT_SPEED_HIGH,
    ADT_LIMIT_SPEED_LOW,
    ADT_PRESET_VOLTAGE,
    ADT_PRESET_VOLTAGE_MAX,
    ADT_PRESET_VOLTAGE_MIN,
    ADT_LIMIT_VOLTAGE_HIGH,
    ADT_LIMIT_VOLTAGE_LOW,
    ADT_PRESET_SEQUENCE_TYPE,
    ADT_PRESET_TRIGGER_TIME,
    ADT_TRIGGER_SELECT,
    ADT_TRIGGER_SELECT_MEMORY,
    ADT_TRIGGER_TACK_TIME,
    ADT_PRESET_WIRE_CLEAN_TIME,
    ADT_PRESET_PREFLOW,
    ADT_PRESET_PREFLOW_TIME,
    ADT_AUTO_JOG_DISTANCE,
    ADT_AUTO_PURGE_TIME,
    ADT_PRESET_RUN_IN_MODE,
    ADT_PRESET_RUN_IN_SPEED,
    ADT_PRESET_RUN_IN_SPEED_MAX,
    ADT_PRESET_RUN_IN_SPEED_MIN,
    ADT_PRESET_START_MODE,
    ADT_PRESET_HALVEK_TIME,
    ADT_START_ARC_LENGTH,
    ADT_START_ARC_LENGTH_BIAS,
    ADT_START_DWELL_TIME,
    ADT_START_RAMP_TIME,
    ADT_START_SPEED,
    ADT_START_SPEED_AMPERAGE,
    ADT_START_TACK_TIME,
    ADT_START_VOLTAGE,
    ADT_PRESET_CRATER_MODE,
    ADT_CRATER_ARC_LENGTH,
    ADT_CRATER_ARC_LENGTH_BIAS,
    ADT_CRATER_DWELL_TIME,
    ADT_CRATER_RAMP_TIME,
    ADT_CRATER_SPEED,
    ADT_CRATER_SPEED_AMPERAGE,
    ADT_CRATER_TACK_TIME,
    ADT_CRATER_VOLTAGE,
    ADT_PRESET_BURNBACK_TIME,
};
// The second read-only set names the virtual slot again at its head, so each of the two sets
// carries its own slot number. As with the first set, moving a token here means moving it in the
// parse too.
constexpr uint16_t kReadonly2Tokens[] = {
    ADT_MEMORY_VIRTUAL_SLOT, ADT_PRESET_POSTFLOW,         ADT_PRESET_POSTFLOW_TIME,
    ADT_RETRACT_DISTANCE,    ADT_RETRACT_ENABLE,          ADT_WELD_TACK_TIME,
    ADT_PRESET_PROFILE_MODE, ADT_PROFILE_ARC_LENGTH,      ADT_PROFILE_ARC_LENGTH_BIAS,
    ADT_PROFILE_FREQUENCY,   ADT_PROFILE_SPEED,           ADT_PROFILE_SPEED_AMPERAGE,
    ADT_PROFILE_SPEED_DELTA, ADT_PROFILE_SPEED_DELTA_MAX, ADT_PROFILE_SPEED_DELTA_MIN,
    ADT_PROFILE_VOLTAGE,     ADT_PRESET_SYNERGIC,         ADT_DUAL_SCHEDULE,
    ADT_PRESET_LIMITS,       ADT_TEXT_PART_01_02,         ADT_TEXT_PART_03_04,
    ADT_TEXT_PART_05_06,     ADT_TEXT_PART_07_08,         ADT_PGM_GROUP_ID,
    ADT_PGM_SUB_TYPE_ID,     ADT_MEMORY_LOCKOUT_ENABLE,
};
// BuildEnableAndWeldProgramFields addresses these rows by bare number, f[0] to f[13], so the
// position of a token is part of the contract. Inserting one in the middle would shift each later
// value onto the wrong token.
constexpr uint16_t kEnablesTokens[] = {
    ADT_PRESET_SEQUENCE_TYPE, ADT_PRESET_LIMITS,       ADT_PRESET_PREFLOW,    ADT_PRESET_POSTFLOW,
    ADT_RETRACT_ENABLE,       ADT_PRESET_PROFILE_MODE, ADT_PRESET_START_MODE, ADT_PRESET_CRATER_MODE,
    ADT_PRESET_RUN_IN_MODE,   ADT_PRESET_SYNERGIC,     ADT_PRESET_PROCESS_ID, ADT_MEMORY_PROGRAM_SLOT,
    ADT_PGM_PART_NUMBER_H,    ADT_PGM_PART_NUMBER_L,
};
// The first 47 tokens, up to ADT_MEMORY_LOCKOUT_ENABLE, match the rows table in
// BuildFleetManagementFields one for one. The last 11, from ADT_PRESET_PROCESS_ID on, have no row
// there and are only read back. A new settable token therefore has to go before that tail, with
// its row at the same position.
constexpr uint16_t kFleetTokens[] = {
    ADT_PRESET_ARC_CONTROL,     ADT_LIMIT_ARC_CONTROL_HIGH,
    ADT_LIMIT_ARC_CONTROL_LOW,  ADT_PRESET_ARC_LENGTH,
    ADT_LIMIT_ARC_LENGTH_HIGH,  ADT_LIMIT_ARC_LENGTH_LOW,
    ADT_PRESET_CURRENT,         ADT_LIMIT_CURRENT_HIGH,
    ADT_LIMIT_CURRENT_LOW,      ADT_PRESET_SPEED,
    ADT_LIMIT_SPEED_HIGH,       ADT_LIMIT_SPEED_LOW,
    ADT_PRESET_VOLTAGE,         ADT_LIMIT_VOLTAGE_HIGH,
    ADT_LIMIT_VOLTAGE_LOW,      ADT_TRIGGER_SELECT,
    ADT_TRIGGER_SELECT_MEMORY,  ADT_TRIGGER_TACK_TIME,
    ADT_PRESET_WIRE_CLEAN_TIME, ADT_PRESET_PREFLOW_TIME,
    ADT_AUTO_JOG_DISTANCE,      ADT_AUTO_PURGE_TIME,
    ADT_PRESET_RUN_IN_SPEED,    ADT_PRESET_HALVEK_TIME,
    ADT_START_ARC_LENGTH,       ADT_START_DWELL_TIME,
    ADT_START_RAMP_TIME,        ADT_START_SPEED,
    ADT_START_TACK_TIME,        ADT_START_VOLTAGE,
    ADT_CRATER_ARC_LENGTH,      ADT_CRATER_DWELL_TIME,
    ADT_CRATER_RAMP_TIME,       ADT_CRATER_SPEED,
    ADT_CRATER_TACK_TIME,       ADT_CRATER_VOLTAGE,
    ADT_PRESET_BURNBACK_TIME,   ADT_PRESET_POSTFLOW_TIME,
    ADT_RETRACT_DISTANCE,       ADT_WELD_TACK_TIME,
    ADT_PROFILE_ARC_LENGTH,     ADT_PROFILE_FREQUENCY,
    ADT_PROFILE_SPEED,          ADT_PROFILE_SPEED_DELTA,
    ADT_PROFILE_VOLTAGE,        ADT_DUAL_SCHEDULE,
    ADT_MEMORY_LOCKOUT_ENABLE,  ADT_PRESET_PROCESS_ID,
    ADT_MEMORY_PROGRAM_SLOT,    ADT_PGM_PART_NUMBER_H,
    ADT_PGM_PART_NUMBER_L,      ADT_PRESET_SYNERGIC,
    ADT_PGM_FILLER_METAL,       ADT_PGM_SIZE_ENGLISH,
    ADT_PGM_SIZE_METRIC,        ADT_PGM_SIZE_FACTOR,
    ADT_PGM_SHIELDING_GAS,      ADT_MEMORY_VIRTUAL_SLOT,
};
// Dividing by 2 turns bytes into a count, as a token is a two-byte uint16_t. The checks catch a
// token added or dropped without its array size being changed; they cannot catch two tokens that
// swapped places.
static_assert(sizeof(kReadonly1Tokens) / 2 == MemorySlotQueryBuilder::READONLY_FIELDS_1_ARRAY_SIZE, "");
static_assert(sizeof(kReadonly2Tokens) / 2 == MemorySlotQueryBuilder::READONLY_FIELDS_2_ARRAY_SIZE, "");
static_assert(sizeof(kEnablesTokens) / 2 == MemorySlotQueryBuilder::ENABLES_AND_WELD_PROGRAM_ARRAY_SIZE, "");
static_assert(sizeof(kFleetTokens) / 2 == MemorySlotQueryBuilder::FLEET_MANAGEMENT_FIELD_ARRAY_SIZE, "");

// N is deduced from both arrays, so a list and its token table of different lengths do not
// compile. The row's value and default start at 0.
template <size_t N>
void load(FieldStruct (&fields)[N], const uint16_t (&tokens)[N], uint16_t unit) {
    for (size_t i = 0; i < N; ++i) {
        fields[i] = {tokens[i], unit, 0, 0};
    }
}

// The bus carries the value in the low 16 bits; all ones there means: only read it back.
void setField(FieldStruct& field, uint32_t busValue, uint16_t defaultValue, uint16_t unit) {
    // Only the low half survives: 70000 is stored as 4464. The comparison below is made after this
    // cut, so 0xFFFFFFFF and 0xFFFF both count as all ones.
    const uint16_t value = static_cast<uint16_t>(busValue);
    if (value == MemorySlotQueryBuilder::DONT_CHANGE_VALUE) {
        // ADS_UNIT_ALL is also the unit that load gives to rows that are just read. Value and
        // default are cleared as well, so a number from an earlier request does not stay behind in
        // the reused row. The token is left alone in both branches.
        field.Unit = ADS_UNIT_ALL;
        field.Value = 0;
        field.DefaultValue = 0;
    } else {
        field.Unit = unit;
        field.Value = value;
        field.DefaultValue = defaultValue;
    }
}

}  // namespace

// The order of the rows in these two initializers must agree with the _INDEX constants that the
// Build methods use to reach them. The virtual-slot row of the weld-control list gets its contents
// here and is not among the values BuildWeldControlFields takes.
MemorySlotQueryBuilder::MemorySlotQueryBuilder()
    : globalSlotSetterFields{{ADT_PRESET_JOG_SPEED, ADS_UNIT_INCH_PER_MINUTE, 0, 0},
                             {ADT_AUTO_JOG_DISTANCE, ADS_UNIT_INCH, 0, 0},
                             {ADT_AUTO_PURGE_TIME, ADS_UNIT_SECOND, 0, 0},
                             {ADT_CONFIG_LOCK_CODE, ADS_UNIT_NONE, 0, 0},
                             {ADT_PRESET_LOCKED, ADS_UNIT_SYMBOL, 0, 0},
                             {ADT_CONFIG_METRIC_UNITS, ADS_UNIT_SYMBOL, 0, 0},
                             {ADT_CONFIG_LANGUAGE, ADS_LIST_LANGUAGE, 0, 0}},
      weldControlSetterFields{{ADT_MEMORY_VIRTUAL_SLOT, ADS_UNIT_ALL, 0, 0},
                              {ADT_PRESET_ARC_LENGTH, ADS_UNIT_ARC_LENGTH10, 0, 0},
                              {ADT_PRESET_VOLTAGE, ADS_UNIT_VOLT10, 0, 0},
                              {ADT_PRESET_SPEED, ADS_UNIT_INCH_PER_MINUTE, 0, 0},
                              {ADT_PRESET_ARC_CONTROL, ADS_UNIT_ARC_CONTROL, 0, 0}} {
    // These four lists start out with every row as read-back. The last two become setters once
    // their Build method has run; until then they would change nothing.
    load(readonlyFields1, kReadonly1Tokens, ADS_UNIT_ALL);
    load(readonlyFields2, kReadonly2Tokens, ADS_UNIT_ALL);
    load(enablesAndWeldProgramFields, kEnablesTokens, ADS_UNIT_ALL);
    load(fleetManagementSetterFields, kFleetTokens, ADS_UNIT_ALL);
}

// Sets the unit again on each row, because an earlier request may have turned it into a read-back
// row. A setting the sender wants left as it is arrives as all ones.
void MemorySlotQueryBuilder::BuildGlobalSlotFields(Kelvane::GlobalMemorySlotDownload& settings) {
    FieldStruct* f = globalSlotSetterFields;
    setField(f[ADT_PRESET_JOG_SPEED_INDEX], settings.get_PresetJogSpeed(), 0, ADS_UNIT_INCH_PER_MINUTE);
    setField(f[ADT_AUTO_JOG_DISTANCE_INDEX], settings.get_AutoJogDistance(), 0, ADS_UNIT_INCH);
    setField(f[ADT_AUTO_PURGE_TIME_INDEX], settings.get_AutoPurgeTime(), 0, ADS_UNIT_SECOND);
    // The cast lets a lock code of -1 become 0xFFFFFFFF, whose low half is all ones, so the lock
    // code is then only read back.
    setField(f[ADT_CONFIG_LOCK_CODE_INDEX], static_cast<uint32_t>(settings.get_LockCode()), 0, ADS_UNIT_NONE);
    setField(f[ADT_PRESET_LOCKED_INDEX], settings.get_Locked(), 0, ADS_UNIT_SYMBOL);
    setField(f[ADT_CONFIG_METRIC_UNITS_INDEX], settings.get_MetricUnits(), 0, ADS_UNIT_SYMBOL);
    // The machine takes the language as a symbol, not as an entry of its language list.
    setField(f[ADT_CONFIG_LANGUAGE_INDEX], settings.get_LanguageIndex(), 0, ADS_UNIT_SYMBOL);
}

// All eight parameters have the same type, so swapped arguments compile without a warning. Their
// order, voltage first, also differs from the row order, where arc length comes before voltage;
// the named indexes bridge the two. A value of 0xFFFF drops its default too.
void MemorySlotQueryBuilder::BuildWeldControlFields(uint16_t voltage, uint16_t voltageDefault,
                                                    uint16_t arcLength, uint16_t arcLengthDefault,
                                                    uint16_t wireFeedSpeed, uint16_t wireFeedSpeedDefault,
                                                    uint16_t arcControl, uint16_t arcControlDefault) {
    setField(weldControlSetterFields[VOLTAGE_INDEX], voltage, voltageDefault, ADS_UNIT_VOLT10);
    setField(weldControlSetterFields[ARC_LENGTH_INDEX], arcLength, arcLengthDefault, ADS_UNIT_ARC_LENGTH10);
    setField(weldControlSetterFields[WIRE_FEED_SPEED_INDEX], wireFeedSpeed, wireFeedSpeedDefault,
             ADS_UNIT_INCH_PER_MINUTE);
    setField(weldControlSetterFields[ARC_CONTROL_INDEX], arcControl, arcControlDefault, ADS_UNIT_ARC_CONTROL);
}

// The process and the program slot come from the caller, not from the request. Together with the
// part number and the synergic flag they are written through this list, since the fleet list only
// reads those tokens back.
void MemorySlotQueryBuilder::BuildEnableAndWeldProgramFields(Kelvane::FleetManagementDownloadRequest& r,
                                                             uint16_t processId, uint16_t programSlotIndex) {
    const uint32_t control = r.get_ControlByte();
    FieldStruct* f = enablesAndWeldProgramFields;
    setField(f[0], r.get_presetSequenceType(), 0, ADS_UNIT_SYMBOL);
    // The limits switch takes the symbol for memory or off, not on or off. It is derived from a
    // control bit, as is the synergic row, so the sender has no all-ones value with which to leave
    // it unchanged.
    setField(f[1], (control & 0x40) != 0 ? ADS_TEXT_MEMORY : ADS_TEXT_OFF, 0, ADS_UNIT_SYMBOL);
    setField(f[2], r.get_presetPreflow(), 0, ADS_UNIT_SYMBOL);
    setField(f[3], r.get_presetPostflow(), 0, ADS_UNIT_SYMBOL);
    setField(f[4], r.get_retractEnable(), 0, ADS_UNIT_SYMBOL);
    setField(f[5], r.get_presetProfileMode(), 0, ADS_UNIT_SYMBOL);
    setField(f[6], r.get_presetStartMode(), 0, ADS_UNIT_SYMBOL);
    setField(f[7], r.get_presetCraterMode(), 0, ADS_UNIT_SYMBOL);
    setField(f[8], r.get_presetRunInMode(), 0, ADS_UNIT_SYMBOL);
    // Unlike its neighbours this row is a plain 1 or 0 without a symbol unit.
    setField(f[9], (control & 0x08) != 0 ? 1 : 0, 0, ADS_UNIT_NONE);
    setField(f[10], processId, 0, ADS_UNIT_SYMBOL);
    setField(f[11], programSlotIndex, 0, ADS_UNIT_NONE);
    // The 32-bit part number travels as two 16-bit rows, high half first: 300000 gives 4 here and
    // 37856 in the next row. Each half is tested for all ones separately, so 0xFFFFFFFF leaves
    // both as read-back.
    setField(f[12], r.get_programPartNumber() >> 16, 0, ADS_UNIT_NONE);
    setField(f[13], r.get_programPartNumber() & 0xFFFF, 0, ADS_UNIT_NONE);
}

void MemorySlotQueryBuilder::BuildFleetManagementFields(Kelvane::FleetManagementDownloadRequest& r) {
    // The row below goes out as a number without a unit, so the on and off symbols are turned into
    // 1 and 0 first. Other values, all ones included, pass through unchanged.
    uint32_t selectMemory = r.get_triggerSelectMemory();
    if (selectMemory == ADS_TEXT_ON) {
        selectMemory = 1;
    } else if (selectMemory == ADS_TEXT_OFF) {
        selectMemory = 0;
    }
    const uint32_t control = r.get_ControlByte();
    // Bit 0x10 is tested first and wins when both bits are set: a control byte of 0x32 gives the
    // trigger symbol here, and its bit 0x02 gives a lockout of off below.
    const uint16_t dualSchedule = (control & 0x10) != 0   ? ADS_TEXT_TRIGGER
                                  : (control & 0x20) != 0 ? ADS_TEXT_DSS_SWITCH
                                                          : ADS_TEXT_OFF;
    // A slot the operator may select is not locked out.
    const uint16_t lockout = (control & 0x02) != 0 ? ADS_TEXT_OFF : ADS_TEXT_ON;

    // The rows carry no token, so their order alone ties a value to its field: row 0 goes to the
    // first entry of kFleetTokens, row 46 to the lockout.
    const struct {
        uint32_t value;
        uint16_t unit;
    } rows[] = {
        {r.get_presetArcControl(), ADS_UNIT_ARC_CONTROL},
        {r.get_limitArcControlHigh(), ADS_UNIT_ARC_CONTROL},
        {r.get_limitArcControlLow(), ADS_UNIT_ARC_CONTROL},
        {r.get_presetArcLength(), ADS_UNIT_ARC_LENGTH10},
        {r.get_limitArcLengthHigh(), ADS_UNIT_ARC_LENGTH10},
        {r.get_limitArcLengthLow(), ADS_UNIT_ARC_LENGTH10},
        {r.get_presetCurrent(), ADS_UNIT_AMP},
        {r.get_limitCurrentHigh(), ADS_UNIT_AMP},
        {r.get_limitCurrentLow(), ADS_UNIT_AMP},
        {r.get_presetWireFeedSpeed(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_limitWfsHigh(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_limitWfsLow(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_presetVoltage(), ADS_UNIT_VOLT10},
        {r.get_limitVoltHigh(), ADS_UNIT_VOLT10},
        {r.get_limitVoltLow(), ADS_UNIT_VOLT10},
        {r.get_triggerSelect(), ADS_UNIT_NONE},
        {selectMemory, ADS_UNIT_NONE},
        {r.get_triggerTackTime(), ADS_UNIT_SECOND10},
        {r.get_presetWireCleanTime(), ADS_UNIT_MICROSECOND},
        {r.get_presetPreflowTime(), ADS_UNIT_SECOND10},
        {r.get_presetAutoJogDistance(), ADS_UNIT_INCH},
        {r.get_presetAutoPurgeTime(), ADS_UNIT_SECOND},
        {r.get_presetRunInSpeed(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_presetHalvekTime(), ADS_UNIT_MILLISECOND},
        {r.get_startArcLength(), ADS_UNIT_ARC_LENGTH10},
        {r.get_startDwellTime(), ADS_UNIT_SECOND10},
        {r.get_startRampTime(), ADS_UNIT_SECOND10},
        {r.get_startSpeed(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_startTackTime(), ADS_UNIT_SECOND10},
        {r.get_startVoltage(), ADS_UNIT_VOLT10},
        {r.get_craterArcLength(), ADS_UNIT_ARC_LENGTH10},
        {r.get_craterDwellTime(), ADS_UNIT_SECOND10},
        {r.get_craterRampTime(), ADS_UNIT_SECOND10},
        {r.get_craterSpeed(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_craterTackTime(), ADS_UNIT_SECOND10},
        {r.get_craterVoltage(), ADS_UNIT_VOLT10},
        {r.get_presetBurnbackTime(), ADS_UNIT_MILLISECOND},
        {r.get_presetPostflowTime(), ADS_UNIT_SECOND10},
        {r.get_retractDistance(), ADS_UNIT_INCH10},
        {r.get_weldTackTime(), ADS_UNIT_SECOND10},
        {r.get_profileArcLength(), ADS_UNIT_ARC_LENGTH10},
        {r.get_profileFrequence(), ADS_UNIT_FREQUENCY10},
        {r.get_profileSpeed(), ADS_UNIT_INCH_PER_MINUTE},
        {r.get_profileSpeedDelta(), ADS_UNIT_PERCENT},
        {r.get_profileVoltage(), ADS_UNIT_VOLT10},
        {dualSchedule, ADS_UNIT_SYMBOL},
        {lockout, ADS_UNIT_SYMBOL},
    };
    // Runs on through both loops: it stands at 47 after the table, which is where the read-back
    // tail begins.
    size_t index = 0;
    for (const auto& row : rows) {
        PrepareFleetManagementField(index, static_cast<uint16_t>(row.value), 0, row.unit);
    }
    // The program identity and the slot number are the machine's to keep: only read back.
    while (index < FLEET_MANAGEMENT_FIELD_ARRAY_SIZE) {
        PrepareFleetManagementField(index, DONT_CHANGE_VALUE, 0, ADS_UNIT_ALL);
    }
}

// Fills the row at index and moves index on by one, so callers must not advance it themselves.
void MemorySlotQueryBuilder::PrepareFleetManagementField(size_t& index, uint16_t value, uint16_t defaultValue,
                                                         uint16_t unit) {
    // A position beyond the list is skipped but still counted, so surplus rows would be dropped
    // instead of written past the array.
    if (index < FLEET_MANAGEMENT_FIELD_ARRAY_SIZE) {
        setField(fleetManagementSetterFields[index], value, defaultValue, unit);
    }
    ++index;
}

}  // namespace KelvaneApi
