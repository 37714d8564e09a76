#pragma once
// The bridge's record of the work cell: the machine's identity, the PC's operators, the part
// and weld in progress, the faults, the torch-disable reasons and the torch state the machine
// last reported, the memory lock and the display lines. Its torch, fault, lock and
// part-selection state is kept in /Kelvane/DeviceSettings.json, so that a restart of the bridge
// restores the torch state on the machine.
//
// Its rules decide when torch enable and disable requests go to KelvaneModule on the bus
// ("torch_disable_request"); after each change it reports to the PC application (0x01, 0x02,
// 0x2D...) and to the machine display ("uimenu_status", "quorvantine_led_flags").
//
// Without a bus client every publishing operation returns false and publishes nothing; without
// a connected PC every report to it is skipped (false where there is a result).
//
// Main thread only, but for weldInProgress, which other threads may read.

#include <cjson/cJSON.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/Json/PendingSave.h"
#include "Internationalization/TextTranslator.h"
#include "KelvaneData/DateTime.h"

namespace Kelvane {
class EventClient;
class GlobalMemorySlotDownload;
}  // namespace Kelvane
namespace Quorvantine {
class QuorvantineInterface;
class QuorvantineMessage;
}  // namespace Quorvantine
class AlarmResetActions;
class PartTrackingView;

// The display texts while no catalogue is loaded, by message id (44, reserved ids empty).
extern const std::vector<std::string> I18N_QUORVANTINE_FALLBACK_LANGUAGE;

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

    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<Kelvane::DateTime()>;

    DeviceStatus();
    virtual ~DeviceStatus() = default;
    DeviceStatus(const DeviceStatus&) = delete;
    DeviceStatus& operator=(const DeviceStatus&) = delete;

    // <root>/Kelvane/DeviceSettings.json
    static std::string SettingsFilePath();

    void SetEventClient(Kelvane::EventClient* client) { mpClient = client; }
    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) { pquorvantine = link; }
    bool DoesQuorvantineInterfaceHaveAConnection() const;
    // Part tracking and the hub's alarm resets, not owned; null (the default) means no part,
    // no memory control, an empty label, and resets that call Handle*AlarmReset directly.
    void SetPartTrackingView(PartTrackingView* view) { mPartTracking = view; }
    void SetAlarmResetActions(AlarmResetActions* actions) { mAlarmResetActions = actions; }
    // The clocks of the paced identity upload and of the report time stamps.
    void SetSteadyClock(SteadyClock now) { mSteadyNow = std::move(now); }
    void SetWallClock(WallClock now) { mWallNow = std::move(now); }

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
    void SetTWAmperageClass(float value) { mTWAmperageClass = value; }
    float GetTWAmperageClass() const { return mTWAmperageClass; }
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

    // Operators logged in from the PC: five slots; each refreshes the icon flags.
    bool OperatorLoginEvent(uint16_t operatorAccessLevel, const std::string& badgeID,
                            const std::string& userName, uint8_t userRole);
    bool OperatorLogoutEvent(uint16_t operatorAccessLevel, const std::string& badgeID,
                             const std::string& userName, uint8_t userRole);
    void LogoutAllQuorvantineOperators();
    bool IsAnyOperatorLoggedIn() const;
    int GetNumberOfOperators() const;
    uint16_t GetHighestCurrentOperatorAccessLevel() const;
    uint8_t GetHighestCurrentOperatorRole() const;
    std::string GetOperatorNamesString() const;
    // A USB-key login or logout: sent to the PC as 0x0E when connected, held (login) or
    // cleared (logout) either way. An event whose name or key exceeds 255 bytes or whose body
    // exceeds 500 is logged (critical) and not sent.
    void QuorvantineOperatorEvent(const std::string& name, const std::string& key, bool isFromKelvaneUSB,
                                  bool isLogin);

    // Torch requests on "torch_disable_request"; true once published.
    bool SendTorchesDisableRequest();
    bool SendLeftTorchDisableRequest();
    bool SendRightTorchDisableRequest();
    bool SendTorchesEnableRequest();
    bool DisableTorchByWorkflow();
    bool DisableTorchByRTA();
    bool EnableTorchByWorkflow();
    bool EnableTorchByWorkflowOrWeldFault();
    bool EnableTorchByRTA();
    // The re-enable rule: enable when no reason is left, or under memory control disable the
    // torch of the gun not selected.
    bool SendTriggerEnableDuringPartTracking();
    bool CheckOperatorEventsForDisable();
    bool CheckPartLevelForDisable();
    // The machine's torch state from "torch_disable_state".
    void HandleTorchDisableReponse(bool left_torch_disabled, bool right_torch_disabled);
    bool AreBothTorchesDisabled() const;
    bool IsDisablePartStarts() const;
    std::string GetDisablePartStartsReason() const;

    // Faults and alarm resets (always true).
    bool HandleWeldErrors(bool is_join_or_joint, bool voltage_fault, bool current_fault, bool gas_fault,
                          bool wfs_fault, bool set_point_fault, bool duration_fault_low,
                          bool duration_fault_high, bool deposition_fault_low, bool deposition_fault_high);
    bool HandlePartErrors(uint8_t msb, uint8_t lsb);
    bool HandleAlarmReset();
    bool HandlePartAlarmReset();
    bool HandleWeldAlarmReset();
    void OnPartStartCheckForTriggerEnable();

    // Part and weld progress.
    void StartPart(uint16_t partId);
    void EndPart();
    void StartWeld();
    void EndWeld();
    void SetLastWeldOrJoint(uint16_t weldid, bool isjoint, bool isdurationordepositiontoolow);
    bool WasLastWeldOrJointDurationOrDepositionTooLow(uint16_t weldid) const;
    bool IsLastWeldAMatch(uint16_t weldid) const { return weldid == mLastWeldStrikeId; }
    void SetlastSelectedPartId(uint16_t partid, uint16_t access_level);

    // Memory slots, lock and LTD torches.
    void SetQuorvantineInControl(uint16_t slot_id);
    void ClearQuorvantineInControl();
    bool RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(bool disable);
    void ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI(bool disabled);
    // True when the bus took the request.
    bool RequestGlobalSlotDownload(Kelvane::GlobalMemorySlotDownload request);
    void UpdateGlobalSlotSettingsFromConfiguration(uint8_t metricSelect, uint8_t languageSelect);
    bool RequestSystemLockOnVeskarFeeder(uint8_t locked, uint16_t lockCode);
    bool RequestLTDTorchOperation();

    // Connections; HandleTarrowindConnects resends the persisted torch state at the first one.
    bool HandleTarrowindConnects(bool is_connected);
    bool HandleQuorvantineConnects(bool is_connected);
    bool SendTriggerEnableOnBootup();

    // Reports to the PC (nothing, false, while it is not connected or no link is set).
    bool SendStatusReportsToQuorvantine(int sender_fd);
    void SendDeviceIdentityMessage();
    // The paced identity upload: true on the call that sends, 2 s or more after the first.
    bool UpdateQuorvantineDeviceIdentity();
    bool SendDebugMessage(uint8_t control, uint8_t type, uint16_t id, const std::string& text);
    bool SendDebugMessage(const std::string& text) { return SendDebugMessage(4, 1, 0, text); }
    void UpdateQuorvantineTriggerState();
    void UpdateQuorvantineFaultState();
    void UpdateQuorvantineSystemLockState(bool forceUpdate);
    void UpdateQuorvantineMetricSelectState(uint8_t value);
    void UpdateQuorvantineLanguageSelectState(uint8_t value);
    bool RequestPartGroupFromQuorvantine(uint16_t partgroupid);
    bool SendJoinButtonReportToQuorvantine(uint16_t weldID);
    bool SendNextButtonReportToQuorvantine(uint16_t weldID);
    bool SendIgnoreOnButtonReportToQuorvantine();
    bool SendIgnoreOffButtonReportToQuorvantine();
    bool SendSlideAdvanceButtonReportToQuorvantine();
    bool SendSlideReverseButtonReportToQuorvantine();

    // The machine display: six status lines (each published when changed, all when forced)
    // and the icon flags (always published).
    void UpdateTarrowindUI(bool force_update);
    void UpdateTarrowindUI() { UpdateTarrowindUI(false); }
    void UpdateTarrowindQVIcons();
    // The fallback texts, the language (an I18N::LanguageEnum), then all six lines.
    void InitializeLanguage(uint8_t value);
    void UpdateLangauge(uint8_t value);

    // The device settings file: saved whole, loaded key by key (a missing or bad key leaves
    // its field). Both log their begin and result lines. A failed save stays pending
    // (PendingSave.h) until RetryPendingSave writes the settings.
    bool SaveSettingsToFile();
    // Saves again when a save failed and its pause is over; main loop.
    void RetryPendingSave();
    PendingSave& pendingSave() { return mPendingSave; }
    bool LoadSettingsFromFile();
    bool LoadPersistenceOnKelvaneQuorvantineStartup() { return LoadSettingsFromFile(); }
    bool WriteToJSON(cJSON* object) const;
    bool ReadFromJSON(cJSON* object);

  private:
    PendingSave mPendingSave{"DeviceSettings.json"};
    // Publishes a TorchDisable after printing `line`; false without a bus client.
    bool sendTorchRequest(bool disableLeft, bool disableRight, bool isDisable, const char* line);
    // The PC can be sent to: it is connected and a link is set.
    bool canReport() const;
    // Hands the message to the link, stamped with the wall clock; false when nothing can be sent.
    bool sendToQuorvantine(Quorvantine::QuorvantineMessage& message);
    bool sendMachineState(uint8_t major, uint8_t minor);
    bool sendButtonReport(uint8_t function);
    bool sendButtonReport(uint8_t function, uint16_t value);
    // Sets the translator's language, logging a value it has no language for.
    int setLanguage(uint8_t value);
    // Compares, caches and publishes one display line.
    void handleLine(int statusType, std::string& cache, const std::string& text, bool force);
    std::string text(size_t id) const;
    bool isPartTrackingPartInProgress() const;
    // The fault and trigger states to the PC, the icons and the display lines.
    void refreshFaultAndTorchState(bool forceDisplay);
    // A part or weld alarm reset: `faultActive` and its torch-disable `reason`.
    bool resetFaultAlarm(bool& faultActive, uint8_t reason);
    // The other gun's torch is disabled while the PC controls a slot of a dual feeder.
    void disableTheOtherGun(uint16_t slot_id);

    PartTrackingView* mPartTracking = nullptr;        // not owned
    AlarmResetActions* mAlarmResetActions = nullptr;  // not owned
    SteadyClock mSteadyNow = [] { return std::chrono::steady_clock::now(); };
    WallClock mWallNow = [] { return Kelvane::DateTime::Now(CLOCK_REALTIME); };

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
