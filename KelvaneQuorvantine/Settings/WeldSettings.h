#pragma once
// One weld of a part program: its id, name and label, joint and monitoring flags, its false-arc,
// duration and deposition tests, the power-supply setting it wants, the memory-control settings
// part tracking reads for it (gun selection, synergic mode, up to four commands), and its limits.
//
// A part program owns its welds; part tracking keeps its own copy of the weld in progress. Main
// thread only.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "Common/Helper/CommonTypes.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"

// The members after the weld id, declared once: MEMBER(type, name, default, key in the part
// settings file), in member and file order. The weld id ("WeldID") comes first in the file and
// keeps its value through SetDefaults.
#define QUORVANTINE_WELD_SETTINGS_MEMBERS(MEMBER)                                               \
    MEMBER(std::string, sWeldName, "default", "WeldName")                                       \
    MEMBER(std::string, sWeldLabel, "", "WeldLabel")                                            \
    MEMBER(bool, isJoint, false, "isJoint")                                                     \
    MEMBER(bool, isMonitoringDisabled, false, "isMonitoringDisabled")                           \
    MEMBER(bool, useIndividualFalseArc, false, "useIndividualFalseArc")                         \
    MEMBER(BYTE, individualFalseArcinTenthsOfSeconds, 7, "individualFalseArcinTenthsOfSeconds") \
    MEMBER(bool, useDurationTest, false, "useDurationTest")                                     \
    MEMBER(float, fMaxDuration, 60.0f, "fMaxDuration")                                          \
    MEMBER(float, fMinDuration, 0.0f, "fMinDuration")                                           \
    MEMBER(bool, useDepositionTest, false, "useDepositionTest")                                 \
    MEMBER(float, fMaxDepositionGrams, 1.0f, "fMaxDepositionGrams")                             \
    MEMBER(float, fMinDepositionGrams, 0.0f, "fMinDepositionGrams")                             \
    MEMBER(bool, useAPowerSupplySetting, false, "useAPowerSupplySetting")                       \
    MEMBER(BYTE, thePowerSupplySetting, 1, "thePowerSupplySetting")                             \
    MEMBER(bool, areThereMemoryControlSettings, false, "areThereMemoryControlSettings")         \
    MEMBER(bool, isHighSampleRateDataEnabled, false, "isHighSampleRateDataEnabled")             \
    MEMBER(bool, isLeftGunSelected, false, "isLeftGunSelected")                                 \
    MEMBER(bool, isRightGunSelected, false, "isRightGunSelected")                               \
    MEMBER(bool, isSynergic, false, "isSynergic")                                               \
    MEMBER(bool, isVoltageCommandEnabled, false, "isVoltageCommandEnabled")                     \
    MEMBER(bool, isArcLengthCommandEnabled, false, "isArcLengthCommandEnabled")                 \
    MEMBER(bool, isWireSpeedCommandEnabled, false, "isWireSpeedCommandEnabled")                 \
    MEMBER(bool, isArcControlCommandEnabled, false, "isArcControlCommandEnabled")               \
    MEMBER(float, fVoltageCommand, 0.0f, "fVoltageCommand")                                     \
    MEMBER(float, fArcLengthCommand, 0.0f, "fArcLengthCommand")                                 \
    MEMBER(float, fWireSpeedCommand, 0.0f, "fWireSpeedCommand")                                 \
    MEMBER(float, fArcControlCommand, 0.0f, "fArcControlCommand")

class WeldSettings {
  public:
    WeldSettings() : WeldSettings(1) {}
    explicit WeldSettings(WORD weldId) : wWeldID(weldId) { SetDefaults(); }
    virtual ~WeldSettings() = default;
    WeldSettings(const WeldSettings&) = default;
    WeldSettings& operator=(const WeldSettings&) = default;

    // Every member but the weld id to its default, the limits included.
    void SetDefaults();
    // Copies every member, the weld id and the limits included; false, nothing changed, for a
    // null source.
    bool CopyFrom(const WeldSettings* source);

    // Defaults first (the weld id stays unless "WeldID" is read), then the weld keys and the
    // limit keys of the same flat object; a bad or missing key keeps its default. False only for
    // a null object.
    bool ReadFromJSON(cJSON* object);
    // The weld keys, then the limit keys, into the same object. False only for a null object.
    bool WriteToJSON(cJSON* object) const;

    // The weld fields and the limits of a PC weld configuration body (message 0x20). Bodies of
    // fewer than 240 bytes carry no memory-control block: the flag turns false and the block's
    // members keep their values. Prints the block's details (or its absence) at verbosity 0 and
    // up. A body below the message's minimum length is refused unread.
    bool ReceiveWeldConfigMessage(const uint8_t* body, int length);
    // Two lines (no final newline) naming the memory-control flags and the commands given.
    std::string GetDetailsOfMemoryControlSettings() const;

    WORD GetWeldID() const { return wWeldID; }
    void SetWeldID(WORD weldId) { wWeldID = weldId; }
    const std::string& GetWeldName() const { return sWeldName; }
    const std::string& GetWeldLabel() const { return sWeldLabel; }
    WeldLimits* GetWeldLimitsPointer() { return &weldLimits; }
    const WeldLimits* GetWeldLimitsPointer() const { return &weldLimits; }
    bool IsJointSetting() const { return isJoint; }
    bool IsMonitoringDisabled() const { return isMonitoringDisabled; }
    void SetMonitoringDisabled(bool disabled) { isMonitoringDisabled = disabled; }
    bool IsDurationTestingEnabled() const { return useDurationTest; }
    float GetMinDurationLimit() const { return fMinDuration; }
    float GetMaxDurationLimit() const { return fMaxDuration; }
    bool IsDepositionTestingEnabled() const { return useDepositionTest; }
    float GetMinDepositionLimit() const { return fMinDepositionGrams; }
    float GetMaxDepositionLimit() const { return fMaxDepositionGrams; }
    bool IsIndividualFalseArcEnabled() const { return useIndividualFalseArc; }
    BYTE GetIndividualFalseArcLength() const { return individualFalseArcinTenthsOfSeconds; }
    bool IsUseAPowerSupplySettingEnabled() const { return useAPowerSupplySetting; }
    BYTE GetThePowerSupplySetting() const { return thePowerSupplySetting; }
    bool AreThereMemoryControlSettings() const { return areThereMemoryControlSettings; }
    bool IsHighSampleRateDataEnabled() const { return isHighSampleRateDataEnabled; }
    bool IsLeftGunSelected() const { return isLeftGunSelected; }
    bool IsRightGunSelected() const { return isRightGunSelected; }
    bool IsSynergic() const { return isSynergic; }
    bool IsVoltageCommandEnabled() const { return isVoltageCommandEnabled; }
    bool IsArcLengthCommandEnabled() const { return isArcLengthCommandEnabled; }
    bool IsWireSpeedCommandEnabled() const { return isWireSpeedCommandEnabled; }
    bool IsArcControlCommandEnabled() const { return isArcControlCommandEnabled; }
    bool IsACommandEnabled() const {
        return isVoltageCommandEnabled || isArcLengthCommandEnabled || isWireSpeedCommandEnabled ||
               isArcControlCommandEnabled;
    }
    float GetVoltageCommand() const { return fVoltageCommand; }
    float GetArcLengthCommand() const { return fArcLengthCommand; }
    float GetWireSpeedCommand() const { return fWireSpeedCommand; }
    float GetArcControlCommand() const { return fArcControlCommand; }

  private:
    WORD wWeldID;
#define QUORVANTINE_WELD_SETTINGS_FIELD_(type, name, defaultValue, key) type name{};
    QUORVANTINE_WELD_SETTINGS_MEMBERS(QUORVANTINE_WELD_SETTINGS_FIELD_)
#undef QUORVANTINE_WELD_SETTINGS_FIELD_
    WeldLimits weldLimits;
};
