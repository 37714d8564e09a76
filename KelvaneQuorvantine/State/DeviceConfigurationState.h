#pragma once
// The device configuration downloaded from the PC application, as one plain record.
//
// The 75 persisted fields are declared once, in DEVICE_CONFIGURATION_FIELDS (in file order),
// and that list drives the defaults, the JSON form and the assignment. Not thread-safe: the
// bridge's main thread owns it.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

// X(type, name, default)
#define DEVICE_CONFIGURATION_FIELDS(X)              \
    X(float, weldStartCurrentThresholdAmps, 50.0f)  \
    X(uint8_t, gasType, 0)                          \
    X(uint8_t, currentSensorType, 1)                \
    X(uint8_t, rawDataSampleRate, 3)                \
    X(uint8_t, weldEndRequirementMSecs, 100)        \
    X(uint8_t, preWeldDataTenthSeconds, 0)          \
    X(uint8_t, postWeldDataTenthSeconds, 0)         \
    X(uint8_t, generalSettingsForSPs, 0)            \
    X(std::string, deviceName, "unnamed")           \
    X(uint8_t, operationalMode, 3)                  \
    X(uint8_t, nonPTFaultMode, 2)                   \
    X(uint8_t, nonPTDurationReporting, 2)           \
    X(uint8_t, nonPTSPReporting, 2)                 \
    X(uint8_t, nonPTSAReporting, 2)                 \
    X(uint8_t, nonPTNGAReporting, 2)                \
    X(uint8_t, nonPTAdvReporting, 2)                \
    X(uint8_t, weldStartEndRequirement, 0)          \
    X(uint8_t, periodicStatusEnabled, 0)            \
    X(uint8_t, periodicStatusRate, 1)               \
    X(uint8_t, weldReportSetting, 1)                \
    X(uint8_t, weldReportRate, 1)                   \
    X(uint8_t, advancedSettings, 2)                 \
    X(uint8_t, advancedSettings2, 0)                \
    X(uint8_t, sampleSize, 1)                       \
    X(uint8_t, activeSensors, 3)                    \
    X(uint8_t, globalDisable, 0)                    \
    X(uint8_t, autoResetWeldCount, 0)               \
    X(uint8_t, autoResetWeldCountOptions, 1)        \
    X(uint8_t, weldFaultResetRequired, 0)           \
    X(uint8_t, weldFaultResetSource, 1)             \
    X(uint8_t, shiftEnables, 0)                     \
    X(uint8_t, startOfDayHour, 6)                   \
    X(uint8_t, startOfDayMinute, 0)                 \
    X(uint8_t, shift1StartHour, 6)                  \
    X(uint8_t, shift1StartMinute, 0)                \
    X(uint8_t, shift2StartHour, 14)                 \
    X(uint8_t, shift2StartMinute, 0)                \
    X(uint8_t, shift3StartHour, 22)                 \
    X(uint8_t, shift3StartMinute, 0)                \
    X(uint8_t, shift1EndHour, 14)                   \
    X(uint8_t, shift1EndMinute, 0)                  \
    X(uint8_t, shift2EndHour, 22)                   \
    X(uint8_t, shift2EndMinute, 0)                  \
    X(uint8_t, shift3EndHour, 6)                    \
    X(uint8_t, shift3EndMinute, 0)                  \
    X(uint8_t, ptTorchDisable, 0)                   \
    X(uint8_t, triggerDisableConfigurationFlags, 0) \
    X(uint8_t, ptEnable, 1)                         \
    X(uint8_t, ptFaultHandling, 0)                  \
    X(uint8_t, ptMissingWeldsReporting, 2)          \
    X(uint8_t, ptExtraWeldsReporting, 2)            \
    X(uint8_t, ptDurationReporting, 2)              \
    X(uint8_t, ptSPFaultsReporting, 2)              \
    X(uint8_t, ptSAFaultsReporting, 2)              \
    X(uint8_t, ptNGAFaultsReporting, 2)             \
    X(uint8_t, ptAdvFaultsReporting, 2)             \
    X(uint8_t, ptPartStartSelect, 2)                \
    X(uint8_t, ptAdvancedSettings, 1)               \
    X(uint8_t, ptGeneralSettings, 3)                \
    X(uint8_t, ptFalseArcEnable, 0)                 \
    X(uint8_t, ptFalseArcTimeInTenths, 0)           \
    X(uint8_t, autoResetPartCount, 0)               \
    X(uint8_t, autoResetPartCountOptions, 0)        \
    X(uint8_t, partFaultResetRequired, 0)           \
    X(uint8_t, partFaultResetSource, 0)             \
    X(uint8_t, sendTimeSeries, 1)                   \
    X(uint8_t, sendFeatureSets, 1)                  \
    X(uint16_t, adamInterfacePort, 502)             \
    X(uint8_t, adamInterfaceIPHighOctet, 192)       \
    X(uint8_t, adamInterfaceIPMidHighOctet, 168)    \
    X(uint8_t, adamInterfaceIPMidLowOctet, 1)       \
    X(uint8_t, adamInterfaceIPLowOctet, 107)        \
    X(uint16_t, rtaInterfacePort, 9897)             \
    X(uint8_t, tarrowindMetricSelection, 255)       \
    X(uint8_t, tarrowindLanguageSelection, 2)

struct DeviceConfigurationState {
    // Set when a general configuration arrived and the raw-data capture settings must go to the
    // carrier; neither persisted nor copied by assignment.
    bool downloadToSTMRequired = false;

#define DEVICE_CONFIGURATION_DECLARE(type, name, value) type name = value;
    DEVICE_CONFIGURATION_FIELDS(DEVICE_CONFIGURATION_DECLARE)
#undef DEVICE_CONFIGURATION_DECLARE

    DeviceConfigurationState() = default;
    DeviceConfigurationState(const DeviceConfigurationState& other) = default;
    // Copies every field but downloadToSTMRequired.
    DeviceConfigurationState& operator=(const DeviceConfigurationState& other);

    // Adds the 75 fields as string members, in file order. False only for a null object.
    bool WriteToJSON(cJSON* object) const;
    // Reads the members that are present, are strings and hold a valid value of the field's
    // type; any other member leaves its field as it was. False only for a null object.
    bool ReadFromJSON(cJSON* object);
};
