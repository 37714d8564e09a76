// The device status's part and weld progress, the PC's control of the memory slots, the lock,
// global-slot and LTD requests, and the two connections (with the torch state resent at the
// first power-source connection).

#include <cstdio>
#include <string>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/AlarmResetActions.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"

using Quorvantine::detail::printStatusLine;

namespace {

// Settings the machine is to leave as they are.
constexpr uint16_t kUnchanged = 65535;

const char* trueFalse(bool value) { return value ? "T" : "F"; }

}  // namespace

// Makes the part both the current and the last selected one, and drops a part fault left standing
// so that the new part starts without it. The trigger, fault and display updates come after all
// the fields are set, so they work from the new state.
void DeviceStatus::StartPart(uint16_t partId) {
    partInProgress = true;
    lastSelectedPartId = partId;
    currentPartID = partId;
    // The flag has to be tested before it is cleared below, or the reset would never run. The
    // reset goes through mAlarmResetActions when one is set, and otherwise straight to this
    // class's own handler.
    if (mPartFaultActive) {
        if (mAlarmResetActions != nullptr) {
            mAlarmResetActions->ActionResetPartAlarm();
        } else {
            HandlePartAlarmReset();
        }
    }
    mPartFaultActive = false;
    // Forgetting the last strike keeps WasLastWeldOrJointDurationOrDepositionTooLow from answering
    // true for a weld of the previous part when the new part uses the same id.
    mLastWeldStrikeId = 0;
    mLastStrikeWasAJoint = false;
    mLastStrikeWasDurationOrDepositionTooLow = false;
    UpdateQuorvantineTriggerState();
    UpdateQuorvantineFaultState();
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI();
    SaveSettingsToFile();
}

void DeviceStatus::EndPart() {
    // currentPartID keeps its value, but the display turns to lastSelectedPartId once this flag is
    // false.
    partInProgress = false;
    SaveSettingsToFile();
    UpdateQuorvantineTriggerState();
    UpdateQuorvantineFaultState();
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI();
}

// Marks the weld as running and drops a standing weld fault by the same route StartPart uses for
// part faults: the flag is tested first, and cleared whatever the reset did.
void DeviceStatus::StartWeld() {
    weldInProgress.store(true);
    if (mWeldFaultActive) {
        if (mAlarmResetActions != nullptr) {
            mAlarmResetActions->ActionResetWeldAlarm();
        } else {
            HandleWeldAlarmReset();
        }
    }
    mWeldFaultActive = false;
    UpdateQuorvantineFaultState();
}

void DeviceStatus::EndWeld() {
    // A weld fault is not cleared here; it stays for display and reporting until a reset or the
    // next StartWeld.
    weldInProgress.store(false);
    UpdateQuorvantineFaultState();
}

void DeviceStatus::SetLastWeldOrJoint(uint16_t weldid, bool isjoint, bool isdurationordepositiontoolow) {
    mLastWeldStrikeId = weldid;
    mLastStrikeWasAJoint = isjoint;
    mLastStrikeWasDurationOrDepositionTooLow = isdurationordepositiontoolow;
}

bool DeviceStatus::WasLastWeldOrJointDurationOrDepositionTooLow(uint16_t weldid) const {
    // The answer holds only for the last recorded strike; any other id gives false, even if that
    // strike was too low in its time.
    return weldid == mLastWeldStrikeId && mLastStrikeWasDurationOrDepositionTooLow;
}

// Leaves currentPartID alone, so a selection made while a part runs does not change the id on the
// display. The id and level are stored before the level check and the save, so both work with the
// new selection.
void DeviceStatus::SetlastSelectedPartId(uint16_t partid, uint16_t access_level) {
    lastSelectedPartId = partid;
    lastSelectedPartAccessLevel = access_level;
    CheckPartLevelForDisable();
    SaveSettingsToFile();
    UpdateTarrowindUI();
}

// Slots 1 to 8 belong to the left gun, 9 to 16 to the right one.
void DeviceStatus::disableTheOtherGun(uint16_t slot_id) {
    // Slot 0 belongs to neither gun, so nothing is disabled for it, nor on a machine with a single
    // feeder.
    if (!IsDualFeeder() || slot_id == 0) {
        return;
    }
    // Slot 12 disables the left torch and slot 5 the right one. A torch that is already disabled
    // gets no second request.
    if (slot_id > 8) {
        if (!mIsLeftTorchDisabled) {
            SendLeftTorchDisableRequest();
        }
    } else if (!mIsRightTorchDisabled) {
        SendRightTorchDisableRequest();
    }
}

void DeviceStatus::SetQuorvantineInControl(uint16_t slot_id) {
    if (mIsQuorvantineInControl) {
        // When control is already held, a new slot can still move the work to the other gun, so
        // this step is needed; the icons and lines do not depend on the slot and are left alone.
        disableTheOtherGun(slot_id);
        return;
    }
    mIsQuorvantineInControl = true;
    disableTheOtherGun(slot_id);
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI();
}

// Gives up control without enabling a torch that disableTheOtherGun turned off.
void DeviceStatus::ClearQuorvantineInControl() {
    if (mIsQuorvantineInControl) {
        mIsQuorvantineInControl = false;
        UpdateTarrowindQVIcons();
        UpdateTarrowindUI();
    }
}

bool DeviceStatus::RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(bool disable) {
    if (mpClient == nullptr) {
        return false;
    }
    printStatusLine(disable ? "=== Publishing Memory Slot Setting DISABLE request message === "
                            : "=== Publishing Memory Slot Setting enable request message === ");
    Kelvane::SystemLockMemoryState request;
    request.set_Lock(disable);
    mpClient->Publish("system_lock_memory_request", request);
    // The flag takes the requested state at once, without waiting for an answer;
    // ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI later overwrites it with the reported
    // state and refreshes the display. Without a client the flag keeps its old value.
    mMemorySlotSelectionsOnVeskarUIDisabled = disable;
    return true;
}

void DeviceStatus::ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI(bool disabled) {
    mMemorySlotSelectionsOnVeskarUIDisabled = disabled;
    UpdateTarrowindUI();
}

bool DeviceStatus::RequestGlobalSlotDownload(Kelvane::GlobalMemorySlotDownload request) {
    if (mpClient == nullptr) {
        return false;
    }
    // Publish returns 0 on success, which becomes true here.
    return mpClient->Publish("set_memory_slot_settings_global_request", request) == 0;
}

void DeviceStatus::UpdateGlobalSlotSettingsFromConfiguration(uint8_t metricSelect, uint8_t languageSelect) {
    Kelvane::GlobalMemorySlotDownload request;
    request.set_PresetJogSpeed(kUnchanged);
    request.set_AutoJogDistance(kUnchanged);
    request.set_AutoPurgeTime(kUnchanged);
    request.set_LockCode(kUnchanged);
    request.set_Locked(kUnchanged);
    // Only the units and the language change. Both arrive as single bytes, at most 255, so neither
    // can be mistaken for kUnchanged.
    request.set_MetricUnits(metricSelect);
    request.set_LanguageIndex(languageSelect);
    RequestGlobalSlotDownload(request);
}

bool DeviceStatus::RequestSystemLockOnVeskarFeeder(uint8_t locked, uint16_t lockCode) {
    Kelvane::GlobalMemorySlotDownload request;
    request.set_PresetJogSpeed(kUnchanged);
    request.set_AutoJogDistance(kUnchanged);
    request.set_AutoPurgeTime(kUnchanged);
    // Only the lock and its code change. A lockCode of 65535 equals kUnchanged and so cannot be
    // set as a code.
    request.set_LockCode(lockCode);
    request.set_Locked(locked);
    request.set_MetricUnits(kUnchanged);
    request.set_LanguageIndex(kUnchanged);
    return RequestGlobalSlotDownload(request);
}

bool DeviceStatus::RequestLTDTorchOperation() {
    // The torch flags are taken from the configuration before the client is checked, so they are
    // current even when false is returned and nothing is published.
    mIsLeftTorchAnLTDTorch = g_DeviceConfiguration.IsLeftLTDTorch();
    mIsRightTorchAnLTDTorch = g_DeviceConfiguration.IsRightLTDTorch();
    if (mpClient == nullptr) {
        return false;
    }
    printStatusLine("=== Publishing LTD Torch Configuration message === ");
    Kelvane::LtdTorchConfiguration request;
    request.set_EnabledLeft(mIsLeftTorchAnLTDTorch);
    request.set_EnabledRight(mIsRightTorchAnLTDTorch);
    mpClient->Publish("ltd_torch_configuration", request);
    return true;
}

bool DeviceStatus::SendTriggerEnableOnBootup() {
    // The first match decides and sends a single request. Any reason bit stands for both torches
    // and so comes before the one-sided flags.
    if (mTorchDisabledBecause != 0) {
        return SendTorchesDisableRequest();
    }
    if (mIsLeftTorchDisabled) {
        return SendLeftTorchDisableRequest();
    }
    if (mIsRightTorchDisabled) {
        return SendRightTorchDisableRequest();
    }
    return false;
}

// Records every change of the connection, but restores the torch state only at the first
// connection after start-up; later ones return early. The return value is true on every path.
bool DeviceStatus::HandleTarrowindConnects(bool is_connected) {
    mIsTarrowindConnected = is_connected;
    if (!is_connected || !mOnInitialStartUp) {
        return true;
    }
    mOnInitialStartUp = false;
    char bits[8];
    // The bits are printed in hexadecimal without a prefix, so bits 0 and 2 together appear as
    // "5".
    std::snprintf(bits, sizeof bits, "%x", static_cast<unsigned>(mTorchDisabledBecause));
    printStatusLine(std::string("Initial Tarrowind Connection - Disable Left/Right: ") +
                    trueFalse(mIsLeftTorchDisabled) + "/" + trueFalse(mIsRightTorchDisabled) + "  Bits: " +
                    bits + " Weld/Part/WorkFlow = " + trueFalse(IsTorchDisabledByWeldFault()) + "/" +
                    trueFalse(IsTorchDisabledByPartFault()) + "/" + trueFalse(IsTorchDisabledByWorkflow()));
    if (!SendTriggerEnableOnBootup()) {
        KLOG_ERROR("Trigger disable/enable request failed on bootup. Persistance not achieved.");
    }
    UpdateTarrowindQVIcons();
    // Forced, so that the newly connected machine gets all six lines, including those whose text
    // has not changed.
    UpdateTarrowindUI(true);
    return true;
}

// Handles both directions of the PC connection. The result is that of the torch request, or true
// when none was needed; the reports and display updates at the end run either way.
bool DeviceStatus::HandleQuorvantineConnects(bool is_connected) {
    SendStatusReportsToQuorvantine(-1);
    bool result = true;
    if (is_connected) {
        // The bit alone decides, not the configuration, so a disable set at an earlier disconnect
        // is lifted even if the setting has been turned off since.
        if ((mTorchDisabledBecause & kReasonQuorvantineNotConnected) != 0) {
            mIsPartStartDisabledByNoQuorvantineConnection = false;
            // Only this reason is removed, and before the enable request, so other reasons such as
            // a weld fault stay recorded. The complement is computed as an int, and the cast
            // brings it back to one byte.
            mTorchDisabledBecause &= static_cast<uint8_t>(~kReasonQuorvantineNotConnected);
            result = SendTriggerEnableDuringPartTracking();
        }
        if (mLoggedInUSBOperator) {
            printStatusLine(" QuorvantineOperatorEvent - Sending Login now that Quorvantine is connected.");
            // Copies are passed because QuorvantineOperatorEvent takes references and writes to
            // these same members while it runs.
            const std::string name = mLoggedInUSBName;
            const std::string key = mLoggedInUSBKey;
            QuorvantineOperatorEvent(name, key, mLoggedInIsFromKelvaneUSB, true);
        }
    } else {
        if (g_DeviceConfiguration.IsDisableBasedOnQuorvantineDisconnect()) {
            mIsPartStartDisabledByNoQuorvantineConnection = true;
            mTorchDisabledBecause |= kReasonQuorvantineNotConnected;
            result = SendTorchesDisableRequest();
        }
        LogoutAllQuorvantineOperators();
    }
    UpdateQuorvantineFaultState();
    UpdateQuorvantineTriggerState();
    UpdateQuorvantineSystemLockState(true);
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI(true);
    return result;
}
