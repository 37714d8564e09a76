// The device status's torch rules: the torch requests to KelvaneModule, the reasons for which
// the torches stay disabled, the operator and part-level rules, weld and part faults and the
// alarm resets.

#include <string>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/PartTrackingView.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"

using Quorvantine::detail::printStatusLine;

// Passes the current fault flags and disable reasons to the PC and the displays, so callers must
// finish changing both before they call it. forceDisplay reaches only UpdateTarrowindUI.
void DeviceStatus::refreshFaultAndTorchState(bool forceDisplay) {
    UpdateQuorvantineFaultState();
    UpdateQuorvantineTriggerState();
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI(forceDisplay);
}

// The request always names both sides, so a left disable also asks for the right torch not to be
// disabled. The flag raised here marks a request as pending until HandleTorchDisableReponse clears
// it. Without a client no flag is raised. True means the request was handed to Publish, not that
// the torches have changed.
bool DeviceStatus::sendTorchRequest(bool disableLeft, bool disableRight, bool isDisable, const char* line) {
    if (mpClient == nullptr) {
        return false;
    }
    (isDisable ? mTorchesDisableWasRequested : mTorchesEnableWasRequested) = true;
    printStatusLine(line);
    Kelvane::TorchDisable request;
    request.set_DisableLeft(disableLeft);
    request.set_DisableRight(disableRight);
    mpClient->Publish("torch_disable_request", request);
    return true;
}

bool DeviceStatus::SendTorchesDisableRequest() {
    return sendTorchRequest(true, true, true, "=== Publishing Torch Disable Request message === ");
}

bool DeviceStatus::SendLeftTorchDisableRequest() {
    return sendTorchRequest(true, false, true, "=== Publishing Left Torch Disable Request message === ");
}

bool DeviceStatus::SendRightTorchDisableRequest() {
    return sendTorchRequest(false, true, true, "=== Publishing Right Torch Disable Request message === ");
}

bool DeviceStatus::SendTorchesEnableRequest() {
    return sendTorchRequest(false, false, false, "=== Publishing Torch Enable Request message === ");
}

// Each cause has its own bit in mTorchDisabledBecause. The bit is set before the request and stays
// set even if the request cannot be sent, so the reason still blocks a later enable.
bool DeviceStatus::DisableTorchByWorkflow() {
    mTorchDisabledBecause |= kReasonWorkflow;
    return SendTorchesDisableRequest();
}

bool DeviceStatus::DisableTorchByRTA() {
    mTorchDisabledBecause |= kReasonRTA;
    return SendTorchesDisableRequest();
}

// Removes only the workflow's own reason. If, say, kReasonNoOperator is still set,
// SendTriggerEnableDuringPartTracking sends nothing and returns false.
bool DeviceStatus::EnableTorchByWorkflow() {
    mTorchDisabledBecause &= static_cast<uint8_t>(~kReasonWorkflow);
    return SendTriggerEnableDuringPartTracking();
}

// Drops two reasons at once. mWeldFaultActive is left alone, so the displayed weld fault does not
// end here.
bool DeviceStatus::EnableTorchByWorkflowOrWeldFault() {
    mTorchDisabledBecause &= static_cast<uint8_t>(~(kReasonWorkflow | kReasonWeldFault));
    return SendTriggerEnableDuringPartTracking();
}

bool DeviceStatus::EnableTorchByRTA() {
    mTorchDisabledBecause &= static_cast<uint8_t>(~kReasonRTA);
    // With other reasons left no torch request goes out and no reply will follow, so the shortened
    // reason mask is sent to the PC here. On the enable path HandleTorchDisableReponse sends it.
    if (mTorchDisabledBecause != 0) {
        UpdateQuorvantineTriggerState();
        return false;
    }
    return SendTriggerEnableDuringPartTracking();
}

// The gate for enabling: it does nothing while any disable reason remains, so callers clear their
// own bit first. Without memory control both torches are enabled; with it, only the selected gun's
// torch.
bool DeviceStatus::SendTriggerEnableDuringPartTracking() {
    if (mTorchDisabledBecause != 0) {
        return false;
    }
    const bool partUnderMemoryControl =
        mPartTracking != nullptr && mPartTracking->IsCurrentPartMemoryMgmtEnabled();
    const bool weldUnderMemoryControl =
        mPartTracking != nullptr && mPartTracking->IsMemoryManagementEnabledForCurrentWeld();
    // A missing part tracking view makes both flags false and ends here, so mPartTracking is
    // certain to be non-null below.
    if (!partUnderMemoryControl && !weldUnderMemoryControl) {
        return SendTorchesEnableRequest();
    }
    const WeldSettings* weld = mPartTracking->GetWeldSettingsForTheCurrentWeld();
    if (weld == nullptr) {
        KLOG_ERROR("Weld settings returned as a nullptr! Unable to properly disable triggers.");
        // Without weld settings the gun is unknown, so no request is sent and the torches stay as
        // they are.
        return false;
    }
    // Under memory control only the selected gun's torch is enabled.
    return weld->IsRightGunSelected() ? SendLeftTorchDisableRequest() : SendRightTorchDisableRequest();
}

// Sets or clears the no-operator reason from the present login state and option. The second branch
// also runs when the option is switched off while the reason is set, so that the torches are not
// left disabled by it. The result is true only if a torch request went out; with nothing to change
// it is false.
bool DeviceStatus::CheckOperatorEventsForDisable() {
    bool result = false;
    if (!IsAnyOperatorLoggedIn() && g_DeviceConfiguration.IsDisableBasedOnNoOperator()) {
        printStatusLine("DeviceStatus::CheckOperatorEventsForDisable() - DISABLE request");
        mIsPartStartDisabledByNoOperator = true;
        mTorchDisabledBecause |= kReasonNoOperator;
        result = SendTorchesDisableRequest();
    } else if ((mTorchDisabledBecause & kReasonNoOperator) != 0) {
        printStatusLine("DeviceStatus::CheckOperatorEventsForDisable() - ENABLE request");
        mIsPartStartDisabledByNoOperator = false;
        mTorchDisabledBecause &= static_cast<uint8_t>(~kReasonNoOperator);
        result = SendTriggerEnableDuringPartTracking();
    }
    UpdateQuorvantineTriggerState();
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI();
    return result;
}

// Works like CheckOperatorEventsForDisable for the access level, but returns true when there is
// nothing to change.
bool DeviceStatus::CheckPartLevelForDisable() {
    bool result = true;
    // An equal level is enough: an operator of level 2 may weld a level 2 part, while a level 3
    // part disables the torches if the option is on.
    if (GetHighestCurrentOperatorAccessLevel() < lastSelectedPartAccessLevel &&
        g_DeviceConfiguration.IsDisableBasedOnOperatorLevel()) {
        mIsPartStartDisabledByOperatorLevel = true;
        mTorchDisabledBecause |= kReasonOperatorLevel;
        result = SendTorchesDisableRequest();
    } else if ((mTorchDisabledBecause & kReasonOperatorLevel) != 0) {
        mIsPartStartDisabledByOperatorLevel = false;
        mTorchDisabledBecause &= static_cast<uint8_t>(~kReasonOperatorLevel);
        result = SendTriggerEnableDuringPartTracking();
    }
    refreshFaultAndTorchState(false);
    return result;
}

// The torch flags take their values from this reply and not from the requests, so they hold what
// was reported and not what was asked for. The reasons in mTorchDisabledBecause are not touched.
void DeviceStatus::HandleTorchDisableReponse(bool left_torch_disabled, bool right_torch_disabled) {
    printStatusLine(std::string("=== DeviceStatus::HandleTorchDisableReponse() === ") +
                    (left_torch_disabled ? "1" : "0") + " " + (right_torch_disabled ? "1" : "0"));
    mTorchesDisableWasRequested = false;
    mTorchesEnableWasRequested = false;
    mIsLeftTorchDisabled = left_torch_disabled;
    mIsRightTorchDisabled = right_torch_disabled;
    UpdateQuorvantineTriggerState();
    UpdateTarrowindQVIcons();
    UpdateTarrowindUI();
    SaveSettingsToFile();
}

// With a single feeder the right torch does not count, so the left one alone decides. With a dual
// feeder both must be disabled.
bool DeviceStatus::AreBothTorchesDisabled() const {
    return mIsLeftTorchDisabled && (mIsRightTorchDisabled || !IsDualFeeder());
}

bool DeviceStatus::IsDisablePartStarts() const {
    return mIsPartStartDisabledByOperatorLevel && mIsPartStartDisabledByNoOperator &&
           mIsPartStartDisabledByNoQuorvantineConnection;
}

// The active causes are joined, each with a trailing space, as in "Operator-Level No-Operator ".
// No cause gives an empty string.
std::string DeviceStatus::GetDisablePartStartsReason() const {
    std::string reason;
    if (mIsPartStartDisabledByOperatorLevel) {
        reason += "Operator-Level ";
    }
    if (mIsPartStartDisabledByNoOperator) {
        reason += "No-Operator ";
    }
    if (mIsPartStartDisabledByNoQuorvantineConnection) {
        reason += "No-QV-Connection ";
    }
    return reason;
}

// The fault flag and the disabling are separate decisions. Every fault passed in sets
// mWeldFaultActive, but only duration, set point and deposition faults can disable the torches,
// each behind its own option. A call without faults clears the flag but leaves an earlier
// kReasonWeldFault in place.
bool DeviceStatus::HandleWeldErrors(bool is_join_or_joint, bool voltage_fault, bool current_fault,
                                    bool gas_fault, bool wfs_fault, bool set_point_fault,
                                    bool duration_fault_low, bool duration_fault_high,
                                    bool deposition_fault_low, bool deposition_fault_high) {
    mWeldFaultActive = voltage_fault || current_fault || gas_fault || wfs_fault || set_point_fault ||
                       duration_fault_low || duration_fault_high || deposition_fault_low ||
                       deposition_fault_high;
    // A join or joint is laid in several strikes: only the high faults are its own.
    const bool duration =
        is_join_or_joint ? duration_fault_high : (duration_fault_low || duration_fault_high);
    const bool deposition =
        is_join_or_joint ? deposition_fault_high : (deposition_fault_low || deposition_fault_high);
    if ((duration && g_DeviceConfiguration.IsTorchDisabledOnWeldWithDurationFault()) ||
        (set_point_fault && g_DeviceConfiguration.IsTorchDisabledOnWeldWithSetPointFault()) ||
        (deposition && g_DeviceConfiguration.IsTorchDisabledOnWeldWithDepositionFault())) {
        mTorchDisabledBecause |= kReasonWeldFault;
        SendTorchesDisableRequest();
    }
    refreshFaultAndTorchState(false);
    return true;
}

// Any non-zero bit in either byte marks the part as faulty, but only the lowest four bits of lsb
// can disable the torches. An lsb of 0x10 therefore shows a fault and sends no request.
bool DeviceStatus::HandlePartErrors(uint8_t msb, uint8_t lsb) {
    mPartFaultActive = msb != 0 || lsb != 0;
    const DeviceConfiguration& configuration = g_DeviceConfiguration;
    printStatusLine("DeviceStatus::HandlePartErrors - Fault Flag=" + std::to_string(lsb & 4) +
                    "  Do Test?=" + (configuration.IsTorchDisabledOnPartWithDurationFaults() ? "1" : "0"));
    // Bit 0 stands for missing welds, 1 for set point, 2 for duration and 3 for extra welds. An
    // lsb of 0x05 has bits 0 and 2 set, so either of those two options is enough to disable the
    // torches.
    auto lsbBit = [lsb](int index) { return ((lsb >> index) & 1) != 0; };
    if ((lsbBit(0) && configuration.IsTorchDisabledOnPartMissingWelds()) ||
        (lsbBit(3) && configuration.IsTorchDisabledOnPartWithExtraWelds()) ||
        (lsbBit(2) && configuration.IsTorchDisabledOnPartWithDurationFaults()) ||
        (lsbBit(1) && configuration.IsTorchDisabledOnPartWithSetPointFaults())) {
        mTorchDisabledBecause |= kReasonPartFault;
        SendTorchesDisableRequest();
    }
    refreshFaultAndTorchState(false);
    return true;
}

// Includes the null check, so a caller may use mPartTracking after this has returned true.
bool DeviceStatus::isPartTrackingPartInProgress() const {
    return mPartTracking != nullptr && mPartTracking->IsPartInProgress();
}

bool DeviceStatus::HandleAlarmReset() {
    mPartFaultActive = false;
    mWeldFaultActive = false;
    // A full reset also drops the workflow reason. Operator, level and RTA reasons survive and
    // keep the torches disabled.
    mTorchDisabledBecause &= static_cast<uint8_t>(~(kReasonWeldFault | kReasonPartFault | kReasonWorkflow));
    if ((mIsLeftTorchDisabled || mIsRightTorchDisabled) && mTorchDisabledBecause == 0) {
        if (isPartTrackingPartInProgress() && mPartTracking->IsCurrentPartMemoryMgmtEnabled()) {
            // Keep the torch of the gun whose slot was made active last.
            const int slot = g_DeviceSlots.GetLastActiveSlotId();
            // Slot 12 disables the left torch and leaves the right one usable. Any number outside
            // 9 to 16 disables the right torch instead.
            if (slot >= 9 && slot <= 16) {
                SendLeftTorchDisableRequest();
            } else {
                SendRightTorchDisableRequest();
            }
        } else {
            SendTorchesEnableRequest();
        }
    }
    refreshFaultAndTorchState(true);
    SaveSettingsToFile();
    return true;
}

// Shared by the part and weld resets; faultActive refers to the member flag, so clearing it here
// changes the device status. Without an active fault only the refresh and the save take place.
bool DeviceStatus::resetFaultAlarm(bool& faultActive, uint8_t reason) {
    if (faultActive) {
        faultActive = false;
        if ((mIsLeftTorchDisabled || mIsRightTorchDisabled) && (mTorchDisabledBecause & reason) != 0) {
            // The workflow reason goes together with the fault's own. If both fault reasons were
            // set, resetting one leaves the other, and the enable call below sends nothing.
            mTorchDisabledBecause &= static_cast<uint8_t>(~(reason | kReasonWorkflow));
            SendTriggerEnableDuringPartTracking();
        }
    }
    refreshFaultAndTorchState(false);
    SaveSettingsToFile();
    return true;
}

bool DeviceStatus::HandlePartAlarmReset() { return resetFaultAlarm(mPartFaultActive, kReasonPartFault); }

bool DeviceStatus::HandleWeldAlarmReset() { return resetFaultAlarm(mWeldFaultActive, kReasonWeldFault); }

// A new part start acts as a reset of both faults. Unlike the alarm resets it keeps the workflow
// reason, so a workflow that holds the torches still does so afterwards.
void DeviceStatus::OnPartStartCheckForTriggerEnable() {
    constexpr uint8_t kFaultReasons = kReasonWeldFault | kReasonPartFault;
    // With no fault and no fault reason there is nothing to undo, so the usual part start causes
    // no messages and no redraw.
    if (!mWeldFaultActive && !mPartFaultActive && (mTorchDisabledBecause & kFaultReasons) == 0) {
        return;
    }
    mWeldFaultActive = false;
    mPartFaultActive = false;
    if ((mIsLeftTorchDisabled || mIsRightTorchDisabled) && (mTorchDisabledBecause & kFaultReasons) != 0) {
        mTorchDisabledBecause &= static_cast<uint8_t>(~kFaultReasons);
        SendTriggerEnableDuringPartTracking();
    }
    refreshFaultAndTorchState(true);
}
