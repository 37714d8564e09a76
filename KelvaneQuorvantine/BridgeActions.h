#pragma once
// The bridge application's actions that its parts call on one another's behalf: part tracking,
// weld processing and the two I/O module bridges ask for a part start, a part selection, an
// alarm reset, a status report to the PC and so on, and the PC message hub carries each out
// across the device state, part tracking and every enabled I/O module.
//
// The program has one implementation (the hub's actions); tests give a recording fake. Every
// call runs on the bridge's main thread. A bool result is true when the action was taken; a
// refusal (part starts disabled, an unknown part) is false and has already been logged.

#include <cstdint>
#include <string>

struct WeldReportBody;

class BridgeActions {
  public:
    virtual ~BridgeActions() = default;

    // Starts (ends) the part in part tracking and sets (clears) the clamp output of each
    // enabled I/O module; false when part starts are disabled or the last module write failed.
    virtual bool ActionPartClampOn() = 0;
    virtual bool ActionPartClampOff() = 0;

    // Resets the weld and part faults everywhere (ActionResetAlarm), or only the weld fault or
    // only the part fault.
    virtual bool ActionResetAlarm() = 0;
    virtual bool ActionResetWeldAlarm() = 0;
    virtual bool ActionResetPartAlarm() = 0;

    // Makes the part program of that id the current part; false when it cannot be loaded.
    virtual bool ActionSelectNewPartID(uint16_t partId) = 0;
    // Re-synchronises part tracking to a weld of the current part; false for an id the part
    // does not have.
    virtual bool ActionSelectNewWeldID(uint16_t weldId) = 0;
    // Asks the PC application for that part group.
    virtual bool ActionSelectPartGroupId(uint16_t partGroupId) = 0;

    // Shows a part's error bits on every enabled I/O module (the ADAM fault code is taken from
    // the low byte).
    virtual void ActionReportPartErrors(uint8_t errorMsb, uint8_t errorLsb) = 0;
    // Shows a finished weld's (or joint's) set-point, duration and deposition faults on every
    // enabled I/O module and hands them to the device status, which may disable the torches;
    // returns the device status's result.
    virtual bool ActionReportWeldErrors(bool isJoint, const WeldReportBody& weld) = 0;

    // Reports the ignore button to the PC application and sets (clears) ignoring welds.
    virtual bool ActionRequestIgnoreWeldOn() = 0;
    virtual bool ActionRequestIgnoreWeldOff() = 0;

    // Disables both torches for the RTA module, or lifts that reason again.
    virtual bool ActionDisableTorchByRTA() = 0;
    virtual bool ActionEnableTorchByRTA() = 0;

    // Overrides the part label (barcode) of the part in progress.
    virtual bool ActionSetNewPartLabel(const std::string& label) = 0;
    virtual bool ActionSetNewPartBarcode(const std::string& barcode) = 0;

    // Sends the module's status report to the PC application; true when it went out.
    virtual bool ActionRequestADAMStatus() = 0;
    virtual bool ActionRequestRTAStatus() = 0;
};
