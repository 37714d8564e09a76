#pragma once
// One memory slot of the welding power source: a stored weld program with its flags, part text
// and 79 parameter words in the machine's raw units. KelvaneModule sends it on the bus as a
// MemorySlotSettingsReport (ConvertTo); KelvaneQuorvantine turns the report back (ConvertFrom).
// The report packs the words two to a 32-bit member, in the fixed order of both ends.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "Common/Helper/CommonTypes.h"

namespace Kelvane {
class MemorySlotSettingsReport;
}

// The parameter words in declaration order.
// clang-format off
#define MEMORY_SLOT_PARAMETER_WORDS(X) \
    X(mADT_PRESET_PROCESS_ID) \
    X(mADT_PRESET_ARC_CONTROL) \
    X(mADT_PRESET_ARC_CONTROL_MAX) \
    X(mADT_PRESET_ARC_CONTROL_MIN) \
    X(mADT_LIMIT_ARC_CONTROL_HIGH) \
    X(mADT_LIMIT_ARC_CONTROL_LOW) \
    X(mADT_PRESET_ARC_LENGTH) \
    X(mADT_PRESET_ARC_LENGTH_BIAS) \
    X(mADT_PRESET_ARC_LENGTH_MAX) \
    X(mADT_PRESET_ARC_LENGTH_MIN) \
    X(mADT_LIMIT_ARC_LENGTH_HIGH) \
    X(mADT_LIMIT_ARC_LENGTH_LOW) \
    X(mADT_PRESET_CURRENT) \
    X(mADT_PRESET_CURRENT_MAX) \
    X(mADT_PRESET_CURRENT_MIN) \
    X(mADT_LIMIT_CURRENT_HIGH) \
    X(mADT_LIMIT_CURRENT_LOW) \
    X(mADT_PRESET_SPEED) \
    X(mADT_PRESET_SPEED_AMPERAGE) \
    X(mADT_PRESET_SPEED_MAX) \
    X(mADT_PRESET_SPEED_MIN) \
    X(mADT_LIMIT_SPEED_HIGH) \
    X(mADT_LIMIT_SPEED_LOW) \
    X(mADT_PRESET_VOLTAGE) \
    X(mADT_PRESET_VOLTAGE_MAX) \
    X(mADT_PRESET_VOLTAGE_MIN) \
    X(mADT_LIMIT_VOLTAGE_HIGH) \
    X(mADT_LIMIT_VOLTAGE_LOW) \
    X(mADT_PRESET_SEQUENCE_TYPE) \
    X(mADT_PRESET_TRIGGER_TIME) \
    X(mADT_TRIGGER_SELECT) \
    X(mADT_TRIGGER_SELECT_MEMORY) \
    X(mADT_TRIGGER_TACK_TIME) \
    X(mADT_PRESET_WIRE_CLEAN_TIME) \
    X(mADT_PRESET_PREFLOW) \
    X(mADT_PRESET_PREFLOW_TIME) \
    X(mADT_AUTO_JOG_DISTANCE) \
    X(mADT_AUTO_PURGE_TIME) \
    X(mADT_PRESET_RUN_IN_MODE) \
    X(mADT_PRESET_RUN_IN_SPEED) \
    X(mADT_PRESET_RUN_IN_SPEED_MAX) \
    X(mADT_PRESET_RUN_IN_SPEED_MIN) \
    X(mADT_PRESET_START_MODE) \
    X(mADT_PRESET_HALVEK_TIME) \
    X(mADT_START_ARC_LENGTH) \
    X(mADT_START_ARC_LENGTH_BIAS) \
    X(mADT_START_DWELL_TIME) \
    X(mADT_START_RAMP_TIME) \
    X(mADT_START_SPEED) \
    X(mADT_START_SPEED_AMPERAGE) \
    X(mADT_START_TACK_TIME) \
    X(mADT_START_VOLTAGE) \
    X(mADT_PRESET_CRATER_MODE) \
    X(mADT_CRATER_ARC_LENGTH) \
    X(mADT_CRATER_ARC_LENGTH_BIAS) \
    X(mADT_CRATER_DWELL_TIME) \
    X(mADT_CRATER_RAMP_TIME) \
    X(mADT_CRATER_SPEED) \
    X(mADT_CRATER_SPEED_AMPERAGE) \
    X(mADT_CRATER_TACK_TIME) \
    X(mADT_CRATER_VOLTAGE) \
    X(mADT_PRESET_BURNBACK_TIME) \
    X(mADT_PRESET_POSTFLOW) \
    X(mADT_PRESET_POSTFLOW_TIME) \
    X(mADT_RETRACT_DISTANCE) \
    X(mADT_RETRACT_ENABLE) \
    X(mADT_WELD_TACK_TIME) \
    X(mADT_PRESET_PROFILE_MODE) \
    X(mADT_PROFILE_ARC_LENGTH) \
    X(mADT_PROFILE_ARC_LENGTH_BIAS) \
    X(mADT_PROFILE_FREQUENCY) \
    X(mADT_PROFILE_SPEED) \
    X(mADT_PROFILE_SPEED_AMPERAGE) \
    X(mADT_PROFILE_SPEED_DELTA) \
    X(mADT_PROFILE_SPEED_DELTA_MAX) \
    X(mADT_PROFILE_SPEED_DELTA_MIN) \
    X(mADT_PROFILE_VOLTAGE) \
    X(mADT_PGM_GROUP_ID) \
    X(mADT_PGM_SUB_TYPE_ID)
// clang-format on

class MemorySlotEntry {
  public:
    // Bits of mControlByte.
    static constexpr BYTE kSecondaryBit = 0x01;
    static constexpr BYTE kSelectableBit = 0x02;
    static constexpr BYTE kModifiableBit = 0x04;
    static constexpr BYTE kSynergicBit = 0x08;
    static constexpr BYTE kDualScheduleFirstBit = 0x10;
    static constexpr BYTE kDualScheduleSecondBit = 0x20;
    static constexpr BYTE kLimitsEnabledBit = 0x40;

    MemorySlotEntry() = default;
    MemorySlotEntry(const MemorySlotEntry& other) = default;
    MemorySlotEntry& operator=(const MemorySlotEntry& other);
    virtual ~MemorySlotEntry() = default;

    void CopyFrom(const MemorySlotEntry& other);
    bool operator==(const MemorySlotEntry& other) const;
    bool operator!=(const MemorySlotEntry& other) const { return !(*this == other); }

    void SetControlByteIsSlotSecondary(bool on);
    void SetControlByteIsSlotSelectable(bool on);
    void SetControlByteIsSlotModifiable(bool on);
    void SetControlByteIsSlotSynergic(bool on);
    void SetControlByteDualSchedule(bool first, bool second);
    void SetControlByteLimitsEnabled(bool on);
    static void SetControlByteSynergic(bool on, BYTE& controlByte);
    static void SetControlByteModifiable(bool on, BYTE& controlByte);
    static void SetControlByteSelectable(bool on, BYTE& controlByte);

    // packed = high << 16 | low, and back.
    static void PackWordsIntoUint(WORD low, WORD high, uint32_t& packed);
    static void UnpackWordsFromUint(WORD& low, WORD& high, uint32_t packed);

    void ConvertTo(Kelvane::MemorySlotSettingsReport& report) const;
    void ConvertFrom(Kelvane::MemorySlotSettingsReport& report);

    // The entry has no JSON form of its own: both only tell whether the object is there.
    bool WriteToJSON(cJSON* object) const { return object != nullptr; }
    bool ReadFromJSON(cJSON* object) { return object != nullptr; }

    // "name=value" lines: every member, or the few that identify a slot.
    std::string ToString() const;
    std::string SummaryString() const;

    bool mIsActive = false;
    BYTE mControlByte = 0;
    std::string mPartText;
    WORD mSlotId = 0;
#define MEMORY_SLOT_DECLARE_WORD(name) WORD name = 0;
    MEMORY_SLOT_PARAMETER_WORDS(MEMORY_SLOT_DECLARE_WORD)
#undef MEMORY_SLOT_DECLARE_WORD
};
