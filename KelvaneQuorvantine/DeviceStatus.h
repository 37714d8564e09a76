#pragma once
// The bridge's record of the work cell: the machine's identity, the PC's operators, the part
// and weld in progress, the faults, the torch-disable reasons and the torch state the machine
// last reported, the memory lock and the display lines. Its torch, fault, lock and
// part-selection state is kept in /Kelvane/DeviceSettings.json, so that a restart of the bridge
// restores the torch state on the machine.
//
// Main thread only, but for weldInProgress, which other threads may read.

#include <cjson/cJSON.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "Internationalization/TextTranslator.h"

namespace Kelvane {
class EventClient;
}
namespace Quorvantine {
class QuorvantineInterface;
}

class DeviceStatus {
  public:
    static constexpr size_t kOperatorSlots = 5;

    // Bits of mTorchDisabledBecause; the torches may be enabled only while it is 0.
    enum TorchDisableReason : uint8_t {
        kReasonOperatorLevel = 1,
        kReasonNoOperator = 2,
        kReasonWeldFault = 4,
        kReasonPartFault = 8,
        kReasonRTA = 16,
        kReasonEIP = 32,
        kReasonWorkflow = 64,
        kReasonQuorvantineNotConnected = 128,
    };

    DeviceStatus();
    virtual ~DeviceStatus() = default;
    DeviceStatus(const DeviceStatus&) = delete;
    DeviceStatus& operator=(const DeviceStatus&) = delete;

    // <root>/Kelvane/DeviceSettings.json
    static std::string SettingsFilePath();

    void SetEventClient(Kelvane::EventClient* client) { mpClient = client; }
    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) { pquorvantine = link; }
    bool DoesQuorvantineInterfaceHaveAConnection() const;

    void SetDeviceID(uint8_t id) { deviceID = id; }
    uint8_t GetDeviceID() const { return deviceID; }
    void SetSerialNumber(const std::string& text) { serialNumber = text; }
    const std::string& GetSerialNumber() const { return serialNumber; }
    bool IsSPDevice() const { return deviceID == 73 || deviceID == 81; }
    bool IsDualFeeder() const { return mIsFeederDual == 1; }
    void SetDeviceIdentityReceived(bool received) { mDeviceIdentityReceived = received; }
    bool IsDeviceIdentityReceived() const { return mDeviceIdentityReceived; }

    void SetPowerSourceType(uint8_t value) { mPowerSourceType = value; }
    void SetFeederType(uint8_t value) { mFeederType = value; }
    void SetIsFeederDual(uint8_t value) { mIsFeederDual = value; }
    // Both keep the value they replace as the old one, when it changes.
    void SetLockCode(uint16_t value);
    void SetLocked(uint8_t value);
    uint8_t GetDeviceIdentityByte10() const { return mIsFeederDual & 1; }

    void SetTWStockNumber(const std::string& text) { mTWStockNumber = text; }
    void SetTWControlFirmwareRev(const std::string& text) { mTWControlFirmwareRev = text; }
    void SetFerrovyMotorCntlFirmwareRev(const std::string& text) { mFerrovyMotorCntlFirmwareRev = text; }
    void SetFerrovyVeskarUIFirmwareRev(const std::string& text) { mFerrovyVeskarUIFirmwareRev = text; }
    void SetProgramSetPartNumber(const std::string& text) { mProgramSetPartNumber = text; }
    void SetWeldLibraryPartNumber(const std::string& text) { mWeldLibraryPartNumber = text; }
    const std::string& GetWeldLibraryPartNumber() const { return mWeldLibraryPartNumber; }
    void SetCustomWeldLibraryPartNumber(const std::string& text) { mCustomWeldLibraryPartNumber = text; }
    void SetKelvaneSTMFirmwareRev(const std::string& text) { mKelvaneSTMFirmwareRev = text; }
    void SetKelvaneBoardSerialNumber(const std::string& text) { mKelvaneBoardSerialNumber = text; }
    const std::string& GetTWSerialNumber() const { return mTWSerialNumber; }
    // Stores a serial number that is not empty and differs from the one held.
    void SetTWSerialNumber(const std::string& text);
    bool IsTarrowindConnected() const { return mIsTarrowindConnected; }

    void SetlastSelectedPartAccessLevel(uint16_t level) { lastSelectedPartAccessLevel = level; }
    uint16_t GetlastSelectedPartId() const { return lastSelectedPartId; }
    uint16_t GetlastSelectedPartAccessLevel() const { return lastSelectedPartAccessLevel; }
    void SetSelectedPartGroupId(uint16_t id) { lastSelectedPartGroupId = id; }
    uint16_t GetSelectedPartGroupId() const { return lastSelectedPartGroupId; }

    bool IsPartInProgress() const { return partInProgress; }
    uint16_t GetCurrentPartID() const { return currentPartID; }
    bool IsWeldInProgress() const { return weldInProgress.load(); }
    void ForceNoWeldInProgress() { weldInProgress = false; }
    void SetCurrentWeldID(uint16_t id) { currentWeldID = id; }
    uint16_t GetCurrentWeldID() const { return currentWeldID; }
    bool IsAWeldFaultActive() const { return mWeldFaultActive; }
    bool IsAPartFaultActive() const { return mPartFaultActive; }

    void RequestASimulatedWeld(uint8_t lengthInSeconds) {
        requestASimulatedWeld = true;
        simulatedWeldLengthInSeconds = lengthInSeconds;
    }
    bool WasASimulatedWeldRequested() const { return requestASimulatedWeld; }
    uint8_t SimulatedWeldLengthInSeconds() const { return simulatedWeldLengthInSeconds; }
    void ClearTheSimulatedWeldRequest() { requestASimulatedWeld = false; }

    bool IsATorchesDisableRequested() const { return mTorchesDisableWasRequested; }
    bool IsATorchesEnableRequested() const { return mTorchesEnableWasRequested; }
    bool IsQuorvantineInControl() const { return mIsQuorvantineInControl; }
    bool IsIgnoreWeldsOn() const { return ignoreWeldsOn; }
    bool IsTorchDisabledByWorkflow() const { return (mTorchDisabledBecause & kReasonWorkflow) != 0; }
    bool IsTorchDisabledByWeldFault() const { return (mTorchDisabledBecause & kReasonWeldFault) != 0; }
    bool IsTorchDisabledByPartFault() const { return (mTorchDisabledBecause & kReasonPartFault) != 0; }
    bool IsTorchDisabledForAnyReason() const { return mTorchDisabledBecause != 0; }
    uint8_t GetTorchDisabledBecause() const { return mTorchDisabledBecause; }
    void ReceiveIgnoreWeldsOn() { ignoreWeldsOn = true; }
    void ReceiveIgnoreWeldsOff() { ignoreWeldsOn = false; }

    // The device settings file: saved whole, loaded key by key (a missing or bad key leaves
    // its field). Both log their begin and result lines.
    bool SaveSettingsToFile();
    bool LoadSettingsFromFile();
    bool LoadPersistenceOnKelvaneQuorvantineStartup() { return LoadSettingsFromFile(); }
    bool WriteToJSON(cJSON* object) const;
    bool ReadFromJSON(cJSON* object);

  private:
    const uint8_t LEFT_TORCH_ID = 1;
    const uint8_t RIGHT_TORCH_ID = 2;
    const std::string PATH_TO_TRANSLATION_DATABASE = "/Kelvane/QuorvantineCatalog";
    const std::string defaultSerialNumber = "n/a";
    const uint8_t defaultDeviceId = 72;

    std::string mTWSerialNumber;
    Kelvane::EventClient* mpClient = nullptr;                   // not owned
    Quorvantine::QuorvantineInterface* pquorvantine = nullptr;  // not owned
    I18N::TextTranslator translator;
    bool mDeviceIdentityReceived = false;
    std::string mKelvaneBoardSerialNumber = "n/a";
    uint8_t mKelvaneBoardHardwareRevisionResistorCode = 0;
    std::string mKelvaneSOMFirmwareRev = "604118D_NTP_Disabled_Patch_241105b";
    std::string mKelvaneSTMFirmwareRev = "n/a";
    uint8_t mPowerSourceType = 0;
    uint8_t mFeederType = 0;
    uint8_t mIsFeederDual = 0;
    uint16_t mLockCode = 0;
    uint16_t mOldLockCode = 0;
    uint8_t mLocked = 0;
    uint8_t mOldLocked = 0;
    std::string mTWStockNumber = "n/a";
    std::string mTWControlFirmwareRev = "n/a";
    std::string mFerrovyMotorCntlFirmwareRev = "n/a";
    std::string mFerrovyVeskarUIFirmwareRev = "n/a";
    std::string mProgramSetPartNumber = "n/a";
    std::string mWeldLibraryPartNumber = "n/a";
    std::string mCustomWeldLibraryPartNumber = "n/a";
    float mTWAmperageClass = 350.0f;
    float mTWLineVoltage = 440.0f;
    float mTWMaxPeakCurrent = 300.0f;
    float mTWMaxPresetCurrent = 301.0f;
    float mTWMaxPresetVoltage = 30.0f;
    bool mIsTarrowindConnected = false;
    std::string serialNumber = defaultSerialNumber;
    uint8_t deviceID = defaultDeviceId;
    uint16_t lastSelectedPartGroupId = 0;
    uint16_t lastSelectedPartId = 0;
    uint16_t lastSelectedPartAccessLevel = 0;
    bool partInProgress = false;
    uint16_t currentPartID = 0;
    std::atomic<bool> weldInProgress{false};
    uint16_t currentWeldID = 0;
    bool requestASimulatedWeld = false;
    uint8_t simulatedWeldLengthInSeconds = 0;
    uint16_t mLastWeldStrikeId = 0;
    bool mLastStrikeWasAJoint = false;
    bool mLastStrikeWasDurationOrDepositionTooLow = false;
    bool mWeldFaultActive = false;
    bool mPartFaultActive = false;
    bool mIsLeftTorchDisabled = false;
    bool mIsRightTorchDisabled = false;
    uint8_t mTorchDisabledBecause = 0;
    bool mTorchesDisableWasRequested = false;
    bool mTorchesEnableWasRequested = false;
    bool mIsQuorvantineInControl = false;
    bool mOnInitialStartUp = true;
    bool mIsPartStartDisabledByOperatorLevel = false;
    bool mIsPartStartDisabledByNoOperator = false;
    bool mIsPartStartDisabledByNoQuorvantineConnection = false;
    bool mIsLeftTorchAnLTDTorch = false;
    bool mIsRightTorchAnLTDTorch = false;
    bool mMemorySlotSelectionsOnVeskarUIDisabled = false;
    bool ignoreWeldsOn = false;
    std::string qvLine01, qvLine02, qvLine03, qvLine04, qvLine05, qvLine06;
    std::array<bool, kOperatorSlots> mIsOperatorLoggedIn{};
    std::array<uint16_t, kOperatorSlots> mOperatorAccessLevel{};
    std::array<std::string, kOperatorSlots> mBadgeID;
    std::array<std::string, kOperatorSlots> mUserName;
    std::array<uint8_t, kOperatorSlots> mUserRole{};
    bool mLoggedInUSBOperator = false;
    std::string mLoggedInUSBName;
    std::string mLoggedInUSBKey;
    bool mLoggedInIsFromKelvaneUSB = false;
    bool mUploadingDeviceIdentity = false;
    double mDeviceIdentityWaitTimeInSeconds = 2.0;
    std::chrono::steady_clock::time_point mDeviceIdentityUploadWaitingStart =
        std::chrono::steady_clock::now();
};

// The bridge's one instance, built before main.
extern DeviceStatus g_DeviceStatus;
