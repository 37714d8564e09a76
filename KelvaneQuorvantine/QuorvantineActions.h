#pragma once
// The hub's actions: each carries out one step that the PC application, the LTD torch's buttons,
// part tracking, weld processing or an I/O module asks for, across the device state, part
// tracking and the two I/O module bridges (ADAM digital I/O, RTA fieldbus).
//
// Results: true when the action did what was asked. An action that ends with writes to the I/O
// modules writes only to the modules that are enabled, and gives true exactly when its last
// write returned 0, or when no enabled module was written. Nothing is retried or undone.
//
// Main thread only; the context's objects are not owned.

#include <cstdint>
#include <string>

#include "KelvaneQuorvantine/AlarmResetActions.h"
#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/BridgeContext.h"

struct PartReportBody;
struct WeldReportBody;

namespace Quorvantine {

class QuorvantineActions : public BridgeActions, public AlarmResetActions {
  public:
    explicit QuorvantineActions(BridgeContext& context) : mContext(context) {}
    ~QuorvantineActions() override = default;
    QuorvantineActions(const QuorvantineActions&) = delete;
    QuorvantineActions& operator=(const QuorvantineActions&) = delete;

    BridgeContext& Context() { return mContext; }

    // Texts to the PC application as debug messages.
    bool SendAPIErrorMessageToQuorvantine(uint16_t error_code, const std::string& descriptive_string);
    bool SendDebugMessageToQuorvantine(const std::string& descriptive_string);

    bool ActionSelectPartGroupId(uint16_t partgroupid) override;
    bool ActionConfirmSelectPartGroupId(uint16_t partgroupid);
    bool ActionQuorvantineConnectionEvent(bool is_connected);
    bool ActionTarrowindConnectionEvent(bool is_connected);

    bool ActionDisableTorchByWorkflow();
    bool ActionEnableTorchByWorkflow();
    bool ActionEnableTorchByWorkflowOrWeldFault();
    bool ActionDisableTorchByRTA() override;
    bool ActionEnableTorchByRTA() override;

    bool ActionHandleRTAStringOutput(const std::string& output_string);
    bool ActionRequestDeviceIdentityReport();
    bool ActionRequestWeldLibraryReport();
    bool ActionRequestSystemLock(uint8_t locked, uint16_t lockCode);
    // Slot 1-8 of side 0 (left) or 1 (right) to the PC; slot 0 or side 2 schedules the full
    // upload of all slots.
    bool ActionRequestMemorySlotReport(uint8_t feeder_side_byte, uint8_t slot_number_byte);

    bool ActionSetIgnoreWeldOn();
    bool ActionSetIgnoreWeldOff();
    // The ignore button report to the PC, then the Set action.
    bool ActionRequestIgnoreWeldOn() override;
    bool ActionRequestIgnoreWeldOff() override;

    bool ActionSetRTAOutputByte(uint8_t byte_id, uint8_t bits);
    bool ActionSetADAMOutput(uint8_t bits);
    bool ActionOperatorLoginOrOutEvent(bool isLoggedIn);
    // The module's status report to the PC, enabled or not: true when it went out.
    bool ActionRequestADAMStatus() override;
    bool ActionRequestRTAStatus() override;

    bool ActionResetAlarm() override;
    bool ActionResetPartAlarm() override;
    bool ActionResetWeldAlarm() override;
    void ActionReportPartErrors(uint8_t errorMsb, uint8_t errorLsb) override;
    // Prints both bytes, then as above.
    void ActionReportPartErrors(const PartReportBody& partReportBody);
    // The weld report's faults to the modules and the device status; the device status's result.
    bool ActionReportWeldErrors(bool is_join_or_joint, const WeldReportBody& weldreportbody) override;

    // Loads the part program into the current part settings; false when it cannot be loaded.
    bool ActionSelectNewPartID(uint16_t partid) override;
    // Re-synchronises part tracking to a weld of the current part; false for another id.
    bool ActionSelectNewWeldID(uint16_t weldid) override;
    // The operator's RESYNCH and JOIN buttons; each may give the torches back (true).
    bool ActionResynch(uint16_t weldid);
    bool ActionJoin(uint16_t weldid);
    // NEXT to part tracking; false.
    bool ActionNext(uint16_t weldid);
    bool ActionSetNewPartNumber(uint16_t number);
    bool ActionSetNewPartLabel(const std::string& label) override;
    bool ActionSetNewPartBarcode(const std::string& barcode) override;
    bool ActionSetNewWeldLabel(const std::string& label);
    // Part start and end, with the clamp outputs; false while part starts are disabled.
    bool ActionPartClampOn() override;
    bool ActionPartClampOff() override;
    // Buttons 1-3 of the LTD torch; the result of the branch's first operation.
    bool ActionLTDButtonEvent(int button_id);

    // Called when a general configuration download switches the modules.
    bool ActionTurnOnADAMInterface();
    bool ActionTurnOffADAMInterface();
    bool ActionTurnOnRTAInterface();
    bool ActionTurnOffRTAInterface();

  private:
    BridgeContext& mContext;
};

}  // namespace Quorvantine
