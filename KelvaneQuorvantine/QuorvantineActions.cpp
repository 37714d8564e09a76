/*
 * Translates each request into calls on the objects of the shared context and keeps no state of
 * its own beyond that reference. Device state goes through deviceStatus and deviceSlots, while
 * most module outputs go through a ModuleWrites chain built afresh for the action. Where an action
 * does both, the device status gives the result of alarm resets and weld reports, and the chain's
 * ok() gives that of the part group and ignore weld actions. The interface switches and status
 * requests call the module objects directly and take a return of 0 as success.
 */
#include "KelvaneQuorvantine/QuorvantineActions.h"

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "KelvaneQuorvantine/ModuleWrites.h"
#include "KelvaneQuorvantine/WeldReportBody.h"

namespace Quorvantine {

using detail::printLine;
using detail::printStatusLine;

// The caller's error code goes along with the text, whereas the plain debug message below passes 0
// in that position.
bool QuorvantineActions::SendAPIErrorMessageToQuorvantine(uint16_t error_code,
                                                          const std::string& descriptive_string) {
    return mContext.deviceStatus.SendDebugMessage(3, 9, error_code, descriptive_string);
}

bool QuorvantineActions::SendDebugMessageToQuorvantine(const std::string& descriptive_string) {
    return mContext.deviceStatus.SendDebugMessage(1, 1, 0, descriptive_string);
}

bool QuorvantineActions::ActionSelectPartGroupId(uint16_t partgroupid) {
    return mContext.deviceStatus.RequestPartGroupFromQuorvantine(partgroupid);
}

// Hands the full 16-bit id to the device status first, then only the low byte to the RTA module:
// id 300 (0x012C) reaches it as 44 (0x2C). A failed write gives false, but the selection is not
// taken back.
bool QuorvantineActions::ActionConfirmSelectPartGroupId(uint16_t partgroupid) {
    mContext.deviceStatus.SetSelectedPartGroupId(partgroupid);
    return ModuleWrites(mContext)
        .rta([&](RtaInterface& rta) { return rta.WritePartGroupIdToRTAModule(partgroupid & 0xFF); })
        .ok();
}

// Runs for connects and disconnects alike. Both selections are refreshed from the configuration
// before the connection change is handled, so that the handling starts from current values.
bool QuorvantineActions::ActionQuorvantineConnectionEvent(bool is_connected) {
    DeviceStatus& status = mContext.deviceStatus;
    status.UpdateQuorvantineLanguageSelectState(mContext.deviceConfiguration.GetTarrowindLanguageSelection());
    status.UpdateQuorvantineMetricSelectState(mContext.deviceConfiguration.GetTarrowindMetricSelection());
    return status.HandleQuorvantineConnects(is_connected);
}

bool QuorvantineActions::ActionTarrowindConnectionEvent(bool is_connected) {
    const char* text = is_connected ? "ActionTarrowindConnectionEvent - Tarrowind is Connected."
                                    : "ActionTarrowindConnectionEvent - Tarrowind is DISCONNECTED.";
    printLine(text);
    KLOG_INFO("{}", text);
    return mContext.deviceStatus.HandleTarrowindConnects(is_connected);
}

// The torch actions make no decision here: each passes straight to the device status call for its
// source, and that call's result is returned.
bool QuorvantineActions::ActionDisableTorchByWorkflow() {
    return mContext.deviceStatus.DisableTorchByWorkflow();
}
bool QuorvantineActions::ActionEnableTorchByWorkflow() {
    return mContext.deviceStatus.EnableTorchByWorkflow();
}
bool QuorvantineActions::ActionEnableTorchByWorkflowOrWeldFault() {
    return mContext.deviceStatus.EnableTorchByWorkflowOrWeldFault();
}
bool QuorvantineActions::ActionDisableTorchByRTA() { return mContext.deviceStatus.DisableTorchByRTA(); }
bool QuorvantineActions::ActionEnableTorchByRTA() { return mContext.deviceStatus.EnableTorchByRTA(); }

bool QuorvantineActions::ActionHandleRTAStringOutput(const std::string& output_string) {
    printLine(
        "ActionHandleRTAStringOutput from BUTTONREPORT_RTA_STRING_OUTPUT  - NOT YET FUNCTIONAL - Spi TODO:: "
        "string = " +
        output_string);
    return false;
}

bool QuorvantineActions::ActionRequestDeviceIdentityReport() {
    mContext.deviceStatus.SendDeviceIdentityMessage();
    return true;
}

bool QuorvantineActions::ActionRequestWeldLibraryReport() {
    return mContext.deviceSlots.RequestWeldLibraryFromAPI();
}

bool QuorvantineActions::ActionRequestSystemLock(uint8_t locked, uint16_t lockCode) {
    return mContext.deviceStatus.RequestSystemLockOnVeskarFeeder(locked, lockCode);
}

// The upload flag in the shared context decides how a request is read. While it is clear, a
// request for everything sets it and returns without sending a slot here. While it is set, a
// single slot is still sent directly, and a second request for everything is refused.
bool QuorvantineActions::ActionRequestMemorySlotReport(uint8_t feeder_side_byte, uint8_t slot_number_byte) {
    printStatusLine("ActionRequestMemorySlotReport   feeder= " + std::to_string(feeder_side_byte) +
                    "   slot= " + std::to_string(slot_number_byte));
    // A reference, so that the assignment below sets the flag in the shared context and not a
    // local copy.
    bool& uploadAll = mContext.flags.UploadAllMemorySlots;
    if (!uploadAll) {
        // Tested before the side's range, so slot 0 starts the full upload whatever the side: side
        // 5 with slot 0 is accepted, while side 5 with slot 3 is refused below.
        if (slot_number_byte == 0 || feeder_side_byte == 2) {
            uploadAll = true;
            return true;
        }
        if (feeder_side_byte > 2) {
            return false;
        }
    } else if (feeder_side_byte > 1) {
        printStatusLine("Memory Slot upload already in progress.");
        return false;
    }
    // Slot 0 gets this far only while a full upload is scheduled and the side is 0 or 1; it is
    // then refused without a message.
    if (slot_number_byte < 1 || slot_number_byte > 8) {
        return false;
    }
    // The side is now 0 or 1 and the slot 1 to 8. The call takes a flag for side 1 and a slot
    // counted from 0, so side 1, slot 8 becomes (true, 7).
    mContext.deviceSlots.SendMemorySlotEntryMessage(feeder_side_byte == 1, slot_number_byte - 1);
    return true;
}

// The device status changes before the module is written, so a failed write gives false while the
// status has already been told.
bool QuorvantineActions::ActionSetIgnoreWeldOn() {
    mContext.deviceStatus.ReceiveIgnoreWeldsOn();
    return ModuleWrites(mContext)
        .rta([](RtaInterface& rta) { return rta.WriteIgnoreWeldToRTAModule(true); })
        .ok();
}

bool QuorvantineActions::ActionSetIgnoreWeldOff() {
    mContext.deviceStatus.ReceiveIgnoreWeldsOff();
    return ModuleWrites(mContext)
        .rta([](RtaInterface& rta) { return rta.WriteIgnoreWeldToRTAModule(false); })
        .ok();
}

// The result is that of the Set action alone; how the report to the PC fared does not show in it.
bool QuorvantineActions::ActionRequestIgnoreWeldOn() {
    mContext.deviceStatus.SendIgnoreOnButtonReportToQuorvantine();
    return ActionSetIgnoreWeldOn();
}

bool QuorvantineActions::ActionRequestIgnoreWeldOff() {
    mContext.deviceStatus.SendIgnoreOffButtonReportToQuorvantine();
    return ActionSetIgnoreWeldOff();
}

bool QuorvantineActions::ActionSetRTAOutputByte(uint8_t byte_id, uint8_t bits) {
    return ModuleWrites(mContext)
        .rta([&](RtaInterface& rta) { return rta.WriteDebugOutputByteToRTAModule(byte_id, bits); })
        .ok();
}

bool QuorvantineActions::ActionSetADAMOutput(uint8_t bits) {
    return ModuleWrites(mContext)
        .adam([&](ADAMInterface& adam) { return adam.WriteDebugDigitalOutputDataToADAMModule(bits); })
        .ok();
}

// The role is read once, before the write, and goes to the module for a logout as well as for a
// login.
bool QuorvantineActions::ActionOperatorLoginOrOutEvent(bool isLoggedIn) {
    const uint8_t role = mContext.deviceStatus.GetHighestCurrentOperatorRole();
    return ModuleWrites(mContext)
        .rta([&](RtaInterface& rta) { return rta.WriteWhoIsLoggedInToRTAModule(isLoggedIn, role); })
        .ok();
}

// Goes to the interface object directly and not through a ModuleWrites chain, which would leave
// out a disabled module.
bool QuorvantineActions::ActionRequestADAMStatus() {
    return mContext.adamInterface.SendStateToQuorvantine() == 0;
}

bool QuorvantineActions::ActionRequestRTAStatus() {
    return mContext.eipInterface.SendStateToQuorvantine() == 0;
}

// Clears both kinds of fault together, so the ADAM reset needs no check for another active fault,
// unlike the single resets below. The device status is reset even when a module write fails, and
// its result is the one returned.
bool QuorvantineActions::ActionResetAlarm() {
    ModuleWrites(mContext)
        .adam([](ADAMInterface& adam) { return adam.WriteResetFaultToADAMModule(); })
        .rta([](RtaInterface& rta) { return rta.WriteResetPartFaultToRTAModule(); })
        .rta([](RtaInterface& rta) { return rta.WriteResetWeldFaultToRTAModule(); });
    return mContext.deviceStatus.HandleAlarmReset();
}

namespace {

// A part or a weld alarm reset: the ADAM module has one fault output, reset only while this
// fault is the only one active; the RTA module has one per kind.
bool resetOneAlarm(BridgeContext& context, bool thisFault, bool otherFault, int (RtaInterface::*rtaReset)(),
                   bool (DeviceStatus::*handleReset)()) {
    ModuleWrites(context)
        .adam([&](ADAMInterface& adam) {
            // The skipped case returns 0, the value of a successful write, so the chain sees no
            // failure. With a part and a weld fault both active, resetting either leaves the
            // shared output on; the later reset clears it once the status reports only that fault
            // as active.
            return thisFault && !otherFault ? adam.WriteResetFaultToADAMModule() : 0;
        })
        .rta([&](RtaInterface& rta) { return (rta.*rtaReset)(); });
    return (context.deviceStatus.*handleReset)();
}

}  // namespace

// Both fault states are read as arguments, before resetOneAlarm changes anything, so the ADAM
// decision rests on the state before the reset. The order matters: the fault being reset comes
// first, the other one second, and the weld reset passes them the other way round.
bool QuorvantineActions::ActionResetPartAlarm() {
    const DeviceStatus& status = mContext.deviceStatus;
    return resetOneAlarm(mContext, status.IsAPartFaultActive(), status.IsAWeldFaultActive(),
                         &RtaInterface::WriteResetPartFaultToRTAModule, &DeviceStatus::HandlePartAlarmReset);
}

bool QuorvantineActions::ActionResetWeldAlarm() {
    const DeviceStatus& status = mContext.deviceStatus;
    return resetOneAlarm(mContext, status.IsAWeldFaultActive(), status.IsAPartFaultActive(),
                         &RtaInterface::WriteResetWeldFaultToRTAModule, &DeviceStatus::HandleWeldAlarmReset);
}

// The ADAM fault is derived from the low byte alone, while the RTA module receives both bytes.
// There is no result, so a failed write is not passed on to the caller.
void QuorvantineActions::ActionReportPartErrors(uint8_t errorMsb, uint8_t errorLsb) {
    ModuleWrites(mContext)
        .adam([&](ADAMInterface& adam) {
            return adam.WriteFaultToADAMModule(
                ADAMInterface::GetADAMErrorFromQuorvantinePartTrackingError(errorLsb));
        })
        .rta([&](RtaInterface& rta) { return rta.WritePartFaultToRTAModule(errorMsb, errorLsb); });
}

// Unpacks the report's fault bits once and uses them three times: as flags for the ADAM fault, as
// nearly raw bytes for the RTA module, and as separate flags for the device status.
bool QuorvantineActions::ActionReportWeldErrors(bool is_join_or_joint, const WeldReportBody& weldreportbody) {
    const uint8_t setPoint = weldreportbody.Faults.bSetPointDeviation;
    const uint8_t process = weldreportbody.Faults.bProcessDeviationMSB;
    const uint8_t deposition = weldreportbody.DepositionError;
    // Each quantity owns two neighbouring bits, and either of them sets its flag. A setPoint of
    // 0x24 (binary 00100100) has a bit in the second and in the third pair, so current and gas are
    // true while voltage and wireFeedSpeed are false.
    const bool voltage = (setPoint & 0x03) != 0;
    const bool current = (setPoint & 0x0C) != 0;
    const bool gas = (setPoint & 0x30) != 0;
    const bool wireFeedSpeed = (setPoint & 0xC0) != 0;
    ModuleWrites(mContext)
        .adam([&](ADAMInterface& adam) {
            return adam.WriteFaultToADAMModule(
                ADAMInterface::GetADAMErrorFromBooleans(voltage, current, gas, wireFeedSpeed));
        })
        .rta([&](RtaInterface& rta) {
            // Moves bits 2 and 3 of the process byte down to a value from 0 to 3: 0x08 gives 2 and
            // 0x0C gives 3. The status call below tests the same two bits one by one.
            return rta.WriteWeldFaultToRTAModule(setPoint, deposition, (process >> 2) & 3);
        });
    // The four masks together cover all eight bits, so setPoint != 0 is true exactly when at least
    // one of the four flags is. Failed module writes do not affect the result.
    return mContext.deviceStatus.HandleWeldErrors(is_join_or_joint, voltage, current, gas, wireFeedSpeed,
                                                  setPoint != 0, (process & 0x08) != 0, (process & 0x04) != 0,
                                                  (deposition & 0x02) != 0, (deposition & 0x01) != 0);
}

// The PC gets a fresh status report only after the switch succeeded, and the outcome of that
// report does not change the result.
bool QuorvantineActions::ActionTurnOnADAMInterface() {
    if (mContext.adamInterface.WriteIsEnabledToADAMModule(true) != 0) {
        KLOG_ERROR("KelvaneQuorvantine -- enable ADAM interface -- FAILED.");
        return false;
    }
    KLOG_INFO("KelvaneQuorvantine -- enable ADAM interface -- SUCCESS.");
    ActionRequestADAMStatus();
    return true;
}

bool QuorvantineActions::ActionTurnOffADAMInterface() {
    if (mContext.adamInterface.WriteIsEnabledToADAMModule(false) != 0) {
        KLOG_ERROR("KelvaneQuorvantine -- disable ADAM interface -- FAILED.");
        return false;
    }
    KLOG_INFO("KelvaneQuorvantine -- disable ADAM interface -- SUCCESS.");
    ActionRequestADAMStatus();
    ActionRequestADAMStatus();
    return true;
}

bool QuorvantineActions::ActionTurnOnRTAInterface() {
    RtaInterface& rta = mContext.eipInterface;
    if (rta.WriteIsEnabledToRTAModule(true) != 0) {
        KLOG_ERROR("KelvaneQuorvantine -- enable EIP interface -- FAILED.");
        return false;
    }
    // Follows the enabling, so that the module just switched on learns the current state of the PC
    // connection. Neither this write nor the status report after it can turn the result into
    // false.
    rta.WriteQuorvantineConnectionGoodBadToRTAModule(rta.GetQuorvantineConnectionStatus());
    ActionRequestRTAStatus();
    KLOG_INFO("KelvaneQuorvantine -- enable EIP interface -- SUCCESS.");
    return true;
}

// Only a failed switch gives false; the status report that follows a successful one does not
// count.
bool QuorvantineActions::ActionTurnOffRTAInterface() {
    if (mContext.eipInterface.WriteIsEnabledToRTAModule(false) != 0) {
        KLOG_ERROR("KelvaneQuorvantine -- disable EIP interface -- FAILED.");
        return false;
    }
    ActionRequestRTAStatus();
    return true;
}

}  // namespace Quorvantine
