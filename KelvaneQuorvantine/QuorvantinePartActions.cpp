// The hub's actions on the part in production: part and weld selection, the operator's
// buttons, the part clamp, the labels and the LTD torch's buttons.
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/ModuleWrites.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "KelvaneQuorvantine/PartTrackingSupport.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "KelvaneQuorvantine/WeldProcessing.h"

namespace Quorvantine {

// Loads the part's settings straight into the context's current settings, then passes what they
// say to the device status and the part id to the RTA module. False means that either the load or
// the module write failed; after a failed write the new settings and status stay in force.
bool QuorvantineActions::ActionSelectNewPartID(uint16_t partid) {
    PartSettings& current = mContext.currentPartSettings;
    const bool loaded = mContext.settingsRepository.LoadFromPartID(partid, &current);
    std::string line = "Action: Select new PartID:# " + std::to_string(partid);
    if (!loaded) {
        line += "  ERROR: Unable to load Part Settings.";
        KLOG_ERROR("{}", line);
        detail::printStatusLine(line);
        return false;
    }
    line += "  Part Settings Loaded successfully.";
    DeviceStatus& status = mContext.deviceStatus;
    // Has to follow the load, since the access level and the memory button flag are read from the
    // settings just loaded.
    status.SetlastSelectedPartId(partid, current.GetAccessLevel());
    status.RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(current.IsMemoryButtonsDisabled());
    // Only the low byte of the id is sent to the module, so part 300 goes out as 44.
    const bool written =
        ModuleWrites(mContext)
            .rta([&](RtaInterface& rta) { return rta.WritePartIdToRTAModule(partid & 0xFF); })
            .ok();
    detail::printStatusLine(line);
    return written;
}

// Differs from ActionResynch in that it checks the id against the settings before tracking sees
// it, tells the RTA module, and never re-enables the torches. The module write's result is not
// used: true means that tracking was handed the id.
bool QuorvantineActions::ActionSelectNewWeldID(uint16_t weldid) {
    detail::printLine("Action: Resynch to new WeldID:# " + std::to_string(weldid));
    PartTracking& tracking = mContext.partTracking;
    if (!tracking.IsThisAValidWeldIDInTheseSettings(weldid)) {
        KLOG_ERROR("ERROR: Requested SelectNewWeldID (Re-Synch) is invalid. requested WeldId= {}", weldid);
        return false;
    }
    tracking.ReceiveAResynchButton(weldid);
    ModuleWrites(mContext).rta([&](RtaInterface& rta) { return rta.WriteWeldIdToRTAModule(weldid); });
    return true;
}

namespace {

// After RESYNCH or JOIN to the weld that was too short or too light: the torches come back when
// only a weld fault or the workflow holds them.
bool mayGiveTheTorchesBack(BridgeContext& context, uint16_t weldid) {
    const DeviceStatus& status = context.deviceStatus;
    // All four conditions must hold. The reason test passes when at least one of the two bits is
    // set and does not look at other bits.
    return status.AreBothTorchesDisabled() && context.partTracking.GetCurrentWeldID() == weldid &&
           status.WasLastWeldOrJointDurationOrDepositionTooLow(weldid) &&
           (status.GetTorchDisabledBecause() &
            (DeviceStatus::kReasonWeldFault | DeviceStatus::kReasonWorkflow)) != 0;
}

}  // namespace

bool QuorvantineActions::ActionResynch(uint16_t weldid) {
    detail::printLine("Action: Resynch to new WeldID:# " + std::to_string(weldid));
    // Tracking handles the button before the torch check, because that check compares tracking's
    // current weld with weldid.
    mContext.partTracking.ReceiveAResynchButton(weldid);
    if (mayGiveTheTorchesBack(mContext, weldid)) {
        ActionEnableTorchByWorkflowOrWeldFault();
    }
    return true;
}

// Keeps ActionResynch's order, button first and torch check second. The result is true whether or
// not the torches were enabled, so a caller cannot learn that from it.
bool QuorvantineActions::ActionJoin(uint16_t weldid) {
    mContext.partTracking.ReceiveAJoinButton(weldid);
    if (mayGiveTheTorchesBack(mContext, weldid)) {
        ActionEnableTorchByWorkflowOrWeldFault();
    }
    return true;
}

bool QuorvantineActions::ActionNext(uint16_t weldid) {
    mContext.partTracking.ReceiveANextButton(weldid);
    return false;
}

bool QuorvantineActions::ActionSetNewPartNumber(uint16_t number) {
    mContext.partTracking.SetCurrentPartNumber(number);
    return true;
}

// True means that tracking was handed the label; the result of the module write is dropped. The
// barcode and weld label actions below work the same way.
bool QuorvantineActions::ActionSetNewPartLabel(const std::string& label) {
    mContext.partTracking.ReceiveAPartLabelOverride(label);
    ModuleWrites(mContext).rta([&](RtaInterface& rta) { return rta.WritePartLabelToRTAModule(label); });
    return true;
}

bool QuorvantineActions::ActionSetNewPartBarcode(const std::string& barcode) {
    mContext.partTracking.ReceiveAPartBarcodeOverride(barcode);
    // Part labels, part barcodes and weld labels all go out through this one RTA call, so the call
    // itself does not say which kind of text it carries.
    ModuleWrites(mContext).rta([&](RtaInterface& rta) { return rta.WritePartLabelToRTAModule(barcode); });
    return true;
}

bool QuorvantineActions::ActionSetNewWeldLabel(const std::string& label) {
    mContext.weldProcessing.ReceiveAWeldLabelOverride(label);
    ModuleWrites(mContext).rta([&](RtaInterface& rta) { return rta.WritePartLabelToRTAModule(label); });
    return true;
}

// Starts a part: tracking first, then the trigger check, then the clamp outputs on the ADAM and
// RTA modules. A false result has two meanings: with part starts disabled nothing was changed, but
// after a failed module write the part start has already been given to tracking and is not taken
// back.
bool QuorvantineActions::ActionPartClampOn() {
    DeviceStatus& status = mContext.deviceStatus;
    if (status.IsDisablePartStarts()) {
        detail::printStatusLine("*** Part Starts Disabled: " + status.GetDisablePartStartsReason() + " ***");
        return false;
    }
    mContext.partTracking.ReceiveAPartStart();
    status.OnPartStartCheckForTriggerEnable();
    return ModuleWrites(mContext)
        .adam([](ADAMInterface& adam) { return adam.WriteClampOnOffOutputBitToADAMModule(true); })
        .rta([&](RtaInterface& rta) {
            const std::string label = mContext.partTracking.GetPartLabelOverride();
            detail::printLine("part tracking's part label = " + label);
            // A label over the limit is skipped, not cut, and the clamp bit is still written. The
            // label is set before the clamp write, so keep that order.
            if (label.size() <= GenericOutBoundStruct_t::MAX_PART_LABEL_SIZE) {
                rta.SetOutputPartLabel(label);
            }
            return rta.WriteClampOnOffOutputBitToRTAModule(1);
        })
        .ok();
}

bool QuorvantineActions::ActionPartClampOff() {
    DeviceStatus& status = mContext.deviceStatus;
    // The flag that blocks part starts blocks part ends as well, so a part already running when it
    // is set cannot be ended through this action until it is cleared.
    if (status.IsDisablePartStarts()) {
        detail::printStatusLine("*** Part Ends also Disabled: " + status.GetDisablePartStartsReason() +
                                " ***");
        return false;
    }
    // As with the clamp-on action, tracking is told before the outputs are written, so false after
    // this point does not mean that the part end was withheld from tracking.
    mContext.partTracking.ReceiveAPartEnd();
    return ModuleWrites(mContext)
        .adam([](ADAMInterface& adam) { return adam.WriteClampOnOffOutputBitToADAMModule(false); })
        .rta([](RtaInterface& rta) { return rta.WriteClampOnOffOutputBitToRTAModule(0); })
        .ok();
}

void QuorvantineActions::ActionReportPartErrors(const PartReportBody& partReportBody) {
    detail::printLine("Part errors MSB = " + std::to_string(partReportBody.PartErrorMSB));
    detail::printLine("Part errors LSB = " + std::to_string(partReportBody.PartErrorLSB));
    // Hands over to the overload that takes the two error bytes; this one only prints them first.
    ActionReportPartErrors(partReportBody.PartErrorMSB, partReportBody.PartErrorLSB);
}

// Maps a torch button to an action chosen by the current state: 1 moves the slide or sends NEXT or
// JOIN, 2 toggles the part clamp, 3 toggles ignoring welds. The text of the chosen branch is
// printed and also sent to the PC as a debug message. The result comes from the branch's report or
// action, not from that message.
bool QuorvantineActions::ActionLTDButtonEvent(int button_id) {
    DeviceStatus& status = mContext.deviceStatus;
    PartTracking& tracking = mContext.partTracking;
    bool result = false;
    std::string text;
    switch (button_id) {
        case 1:
            // Button 1 has four outcomes. With ignore off it advances the slide, or sends NEXT if
            // the last weld was a joint or in a join. With ignore on it reverses the slide, or
            // sends JOIN if join welds are enabled.
            if (!status.IsIgnoreWeldsOn()) {
                if (!tracking.IsLastWeldAJointOrInJoin()) {
                    result = status.SendSlideAdvanceButtonReportToQuorvantine();
                    text = "LTD Button Event - Slide Advance ";
                } else {
                    const uint16_t id = tracking.GetLastValidWeldID();
                    result = status.SendNextButtonReportToQuorvantine(id);
                    tracking.ReceiveANextButton(id);
                    ActionNext(id);
                    text = "LTD Button Event - NEXT  weld_id= " + std::to_string(id);
                }
            } else if (!mContext.deviceConfiguration.IsJoinWeldEnabled()) {
                // Only the slide report decides the result; that of the ignore-off report is
                // dropped. Both this branch and JOIN end the ignore state, so the next press of
                // button 1 takes one of the ignore-off branches once the status shows it.
                result = status.SendSlideReverseButtonReportToQuorvantine();
                status.SendIgnoreOffButtonReportToQuorvantine();
                ActionSetIgnoreWeldOff();
                text = "LTD Button Event - Slide reverse";
            } else {
                const uint16_t id = tracking.GetLastValidWeldID();
                result = status.SendJoinButtonReportToQuorvantine(id);
                tracking.ReceiveAJoinButton(id);
                status.SendIgnoreOffButtonReportToQuorvantine();
                ActionSetIgnoreWeldOff();
                // ActionJoin can also give the torches back, provided this id is tracking's
                // current weld and its duration or deposition was too low.
                ActionJoin(id);
                text = "LTD Button Event - JOIN  weld_id= " + std::to_string(id);
            }
            break;
        case 2:
            // The text names the action tried, not its outcome: with part starts disabled the line
            // still reads Part Clamp ON, and only the result shows the refusal.
            if (!status.IsPartInProgress()) {
                result = ActionPartClampOn();
                text = "LTD Button Event - Part Clamp ON";
            } else {
                result = ActionPartClampOff();
                text = "LTD Button Event - Part Clamp OFF";
            }
            break;
        case 3:
            if (!status.IsIgnoreWeldsOn()) {
                result = ActionRequestIgnoreWeldOn();
                text = "LTD Button Event - Ignore ON";
            } else {
                result = ActionRequestIgnoreWeldOff();
                text = "LTD Button Event - Ignore OFF";
            }
            break;
        default:
            // An unknown button leaves here, before the status line and the debug message, so it
            // leaves no trace in either.
            return false;
    }
    detail::printStatusLine(text);
    SendDebugMessageToQuorvantine(text);
    return result;
}

}  // namespace Quorvantine
