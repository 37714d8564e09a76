#pragma once
// The device configuration the PC application downloads: kept in force and before its last
// change, persisted in DeviceConfiguration.json on the SD card, and asked through the predicates
// and getters below by the rest of the bridge. It also carries the machine's unit and language
// selections, as the machine reports them and as the PC last downloaded them.
//
// Main thread only; no lock.

#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

#include "Common/Json/PendingSave.h"
#include "KelvaneQuorvantine/State/DeviceConfigurationState.h"

class DeviceConfiguration {
  public:
    DeviceConfiguration() = default;
    virtual ~DeviceConfiguration() = default;

    // <root>/run/media/mmcblk1p1/Quorvantine/DeviceConfiguration.json
    static std::string ConfigurationFilePath();

    // Loads the file into the current state (the previous state gets the current one first).
    // False, nothing changed, when the file is missing or does not parse.
    bool LoadSettingsFromFile();
    // Writes the current state to the file; true when written. A failure keeps the save pending
    // (PendingSave.h): the state stays in force and RetryPendingSave writes it later.
    bool SaveSettingsToFile();
    // Saves again when a save failed and its pause is over; main loop.
    void RetryPendingSave();
    PendingSave& pendingSave() { return mPendingSave; }
    void UpdateConfigurationFile() { SaveSettingsToFile(); }
    bool WriteToJSON(cJSON* pjson) const { return currentState.WriteToJSON(pjson); }
    // Copies the current state into the previous one, then reads the file's object.
    bool ReadFromJSON(cJSON* pjson);

    void SetDownloadToSTMRequired() { currentState.downloadToSTMRequired = true; }
    void ClearDownloadToSTMRequired() { currentState.downloadToSTMRequired = false; }
    bool IsDownloadToSTMRequired() const { return currentState.downloadToSTMRequired; }

    // PC downloads: true when the body was long enough and taken (also when saving then failed).
    bool ReceiveGeneralConfigMessage(const uint8_t* pBYTE, int length);       // 0x00, long form
    bool ReceivePartTrackingConfigMessage(const uint8_t* pBYTE, int length);  // 0x12
    bool ReceiveRealTimeDataRequest(const uint8_t* pBYTE, int length);        // 0x91
    bool ReceiveTerminateRealTimeData(const uint8_t* pBYTE, int length);      // 0x92

    // The short general configuration's fields; each keeps the field's old value as previous.
    void SetweldEndRequirementMSecs(uint8_t in);
    // A non-finite threshold is logged and the current one kept.
    void SetweldStartCurrentThresholdAmps(float in);
    void SetGasType(uint8_t in);
    void SetpreWeldDataTenthSeconds(uint8_t in);
    void SetpostWeldDataTenthSeconds(uint8_t in);
    void SetRawDataSampleRate(uint8_t in);
    void SetGeneralSettingsForSPs(uint8_t in);
    void SetCurrentSensorType(uint8_t in) { currentState.currentSensorType = in; }

    // The machine's selections: stored cut to 8 bits; true when the value changed.
    bool SetTarrowindMetricSelection(uint16_t value);
    bool SetTarrowindLanguageSelection(uint16_t value);
    bool DidTarrowindMetricSelectionChange() const;
    bool DidTarrowindLanguageSelectionChange() const;
    bool IsDownloadedMetricSelectionDifferentFromCurrent() const;
    bool IsDownloadedLanguageSelectionDifferentFromCurrent() const;
    void SyncDownloadedData();

    bool IsNonPartTrackingMode() const { return currentState.operationalMode == 1; }
    bool IsPartTrackingMode() const {
        return currentState.operationalMode == 3 || currentState.operationalMode == 4;
    }
    bool IsAuditingMode() const { return currentState.operationalMode == 4; }
    bool IsCurrentSensor637Amps() const { return currentState.currentSensorType == 0; }
    bool IsCurrentSensor1000Amps() const { return currentState.currentSensorType == 1; }
    bool IsCurrentSensor150Amps() const { return currentState.currentSensorType == 2; }
    // The sensor in the carrier's numbering.
    uint8_t GetCurrentSensorTypeInSTMEnum() const;
    bool IsRawDataSampleRate1KHz() const { return currentState.rawDataSampleRate == 0; }
    bool IsRawDataSampleRate10KHz() const { return currentState.rawDataSampleRate == 3; }
    bool IsDebugMessagesEnabled() const { return bit(currentState.generalSettingsForSPs, 0); }
    bool IsWCEIOBoardEnabled() const { return bit(currentState.generalSettingsForSPs, 1); }
    bool IsOstrelModeEnabled() const { return bit(currentState.generalSettingsForSPs, 2); }
    bool IsVoltageRange600V() const { return bit(currentState.generalSettingsForSPs, 3); }
    bool IsDisableBasedOnQuorvantineDisconnect() const { return bit(currentState.advancedSettings, 0); }
    bool InhibitAllDIOOutputs() const { return bit(currentState.advancedSettings, 6); }
    bool IsDisableBasedOnNoOperator() const { return bit(currentState.advancedSettings, 7); }
    bool IsDisableBasedOnOperatorLevel() const { return bit(currentState.advancedSettings2, 0); }
    bool IsLeftLTDTorch() const { return bit(currentState.advancedSettings2, 1); }
    bool IsRightLTDTorch() const { return bit(currentState.advancedSettings2, 2); }
    bool IsADAMInterfaceEnabled() const { return bit(currentState.advancedSettings2, 3); }
    bool IsRTAInterfaceEnabled() const { return bit(currentState.advancedSettings2, 4); }
    bool IsEnableHighSpeedData() const { return bit(currentState.advancedSettings2, 5); }
    bool UseWireFeedSensor() const { return bit(currentState.activeSensors, 2); }
    bool UseGasSensor() const { return bit(currentState.activeSensors, 3); }
    uint8_t GetActiveSensors() const { return currentState.activeSensors; }
    bool AreSetPointsGlobalDisabled() const { return bit(currentState.globalDisable, 0); }
    bool AreSAsGlobalDisabled() const { return bit(currentState.globalDisable, 1); }
    bool AreDurationsGlobalDisabled() const { return bit(currentState.globalDisable, 5); }
    bool AreDepositionGlobalDisabled() const { return bit(currentState.globalDisable, 6); }
    uint8_t GetGlobalDisableForWeldReport() const { return currentState.globalDisable & 0x07; }
    bool IsTorchDisabledOnPartMissingWelds() const { return bit(currentState.ptTorchDisable, 0); }
    bool IsTorchDisabledOnPartWithExtraWelds() const { return bit(currentState.ptTorchDisable, 1); }
    bool IsTorchDisabledOnPartWithDurationFaults() const { return bit(currentState.ptTorchDisable, 2); }
    bool IsTorchDisabledOnPartWithSetPointFaults() const { return bit(currentState.ptTorchDisable, 3); }
    bool IsTorchDisableOnAnyPartFaults() const { return currentState.ptTorchDisable != 0; }
    bool IsTorchDisabledOnWeldWithDurationFault() const {
        return bit(currentState.triggerDisableConfigurationFlags, 2);
    }
    bool IsTorchDisabledOnWeldWithSetPointFault() const {
        return bit(currentState.triggerDisableConfigurationFlags, 3);
    }
    bool IsTorchDisabledOnWeldWithDepositionFault() const {
        return bit(currentState.triggerDisableConfigurationFlags, 5);
    }
    bool IsGlobalFalseArcEnabled() const {
        return currentState.ptEnable != 0 && currentState.ptFalseArcEnable != 0;
    }
    uint8_t GetGlobalFalseArcLength() const { return currentState.ptFalseArcTimeInTenths; }
    bool CanADAMStartPart() const { return currentState.ptPartStartSelect == 1; }
    bool CanRTAStartPart() const {
        return currentState.ptPartStartSelect == 1 || currentState.ptPartStartSelect == 4;
    }
    bool CanADAMSelectPart() const { return bit(currentState.ptAdvancedSettings, 1); }
    bool CanADAMSelectWeld() const { return bit(currentState.ptAdvancedSettings, 1); }
    bool CanRTASelectPart() const { return bit(currentState.ptAdvancedSettings, 3); }
    bool CanRTASelectWeld() const { return bit(currentState.ptAdvancedSettings, 3); }
    bool CanADAMResetFault() const { return bit(currentState.partFaultResetSource, 1); }
    bool CanRTAResetFault() const { return bit(currentState.partFaultResetSource, 3); }
    bool IsJoinWeldEnabled() const { return bit(currentState.ptGeneralSettings, 1); }
    bool IsSendTimeSeriesOn() const { return bit(currentState.sendTimeSeries, 0); }
    bool IsSendFeatureSetsOn() const { return bit(currentState.sendFeatureSets, 0); }

    float GetweldStartCurrentThresholdAmps() const { return currentState.weldStartCurrentThresholdAmps; }
    uint8_t GetweldEndRequirementMSecs() const { return currentState.weldEndRequirementMSecs; }
    uint8_t GetGasType() const { return currentState.gasType; }
    uint8_t GetpreWeldDataTenthSeconds() const { return currentState.preWeldDataTenthSeconds; }
    uint8_t GetpostWeldDataTenthSeconds() const { return currentState.postWeldDataTenthSeconds; }
    uint8_t GetRawDataSampleRate() const { return currentState.rawDataSampleRate; }
    uint16_t GetAdamInterfacePort() const { return currentState.adamInterfacePort; }
    uint8_t GetAdamInterfaceIPHighOctet() const { return currentState.adamInterfaceIPHighOctet; }
    uint8_t GetAdamInterfaceIPMidHighOctet() const { return currentState.adamInterfaceIPMidHighOctet; }
    uint8_t GetAdamInterfaceIPMidLowOctet() const { return currentState.adamInterfaceIPMidLowOctet; }
    uint8_t GetAdamInterfaceIPLowOctet() const { return currentState.adamInterfaceIPLowOctet; }
    uint16_t GetRtaInterfacePort() const { return currentState.rtaInterfacePort; }
    uint8_t GetTarrowindMetricSelection() const { return currentState.tarrowindMetricSelection; }
    uint8_t GetTarrowindLanguageSelection() const { return currentState.tarrowindLanguageSelection; }
    uint8_t GetDownloadedMetricSelection() const { return downloadedTarrowindMetricSelection; }
    uint8_t GetDownloadedLanguageSelection() const { return downloadedTarrowindLanguageSelection; }
    // The device name is only printed.
    const std::string& GetDeviceName() const { return currentState.deviceName; }

  private:
    static bool bit(uint8_t field, int index) { return (field >> index) & 1u; }
    // Byte 0 (time series) and byte 1 (feature sets) equal to 1 set their switch to `value`.
    bool switchRealTimeData(const uint8_t* pBYTE, int length, uint8_t value, const char* tooShortText,
                            const char* saveFailureText);
    // Saves, logging `failureText` when that fails.
    void save(const char* failureText);

    DeviceConfigurationState previousState;
    DeviceConfigurationState currentState;
    uint8_t downloadedTarrowindMetricSelection = 255;
    uint8_t downloadedTarrowindLanguageSelection = 2;
    PendingSave mPendingSave{"DeviceConfiguration.json"};
};

// The bridge's one instance, built before main.
extern DeviceConfiguration g_DeviceConfiguration;
