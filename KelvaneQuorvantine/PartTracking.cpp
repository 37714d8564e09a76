/*
 * Follows one clamped part from StartPart to EndPart. Welds arriving through ReceiveAWeld are
 * collected in state, and the last regular weld id, the part program and the operator's buttons
 * decide which weld comes next. GetNextWeldInSequence makes that choice; its callers store it in
 * currentWeldID and then have CheckNextWeldForMemorySlotControl ask the feeder for the matching
 * settings. partReportBody gathers running sums during the part and is completed and sent by
 * EndPart, whose counts and fault checks read the collected welds and so must finish before state
 * is reset.
 */
#include "KelvaneQuorvantine/PartTracking.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeActions.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "KelvaneQuorvantine/WeldIds.h"

PartTracking g_PartTracking;

namespace {

using Quorvantine::AFTER_CLAMP;
using Quorvantine::EXTRA;
using Quorvantine::FALSE_ARC;
using Quorvantine::IGNORE;

bool console() { return KelvaneErrorLog::gVerbosity >= 0; }

void printLine(const char* line) {
    if (console()) {
        std::printf("%s\n", line);
    }
}

// The weld was too short or too light and had no other fault. A deposition above its maximum
// (0x01) is not counted as another fault.
bool IsDurationOrDepositionTooLowOnly(const WeldReportBody& weld) {
    const FeatureFaults& faults = weld.Faults;
    const bool tooLow =
        (faults.bProcessDeviationMSB & FaultBit::kPDDurationBelow) != 0 || (weld.DepositionError & 0x02) != 0;
    // The duration-below bit is masked out, or the fault being looked for would count as another
    // one. Any other bit of that byte, such as duration above, makes the result false.
    const bool otherFault = faults.bProcessDeviationLSB != 0 || faults.bSetPointDeviation != 0 ||
                            faults.bSAProcessFaultLSB != 0 || faults.bSAProcessFaultMSB != 0 ||
                            (faults.bProcessDeviationMSB & ~FaultBit::kPDDurationBelow) != 0;
    return tooLow && !otherFault;
}

}  // namespace

// Only the addresses of the two globals are taken, so this global object does not depend on their
// being constructed first.
PartTracking::PartTracking() : mDeviceStatus(&g_DeviceStatus), mDeviceSlots(&g_DeviceSlots) {
    ClearPartReportBody(partReportBody);
}

// Both conditions are needed, since callers use pquorvantine straight after this test.
bool PartTracking::isConnected() const { return IsQuorvantineConnected() && pquorvantine != nullptr; }

// With no part selected, the current settings stay as they are.
void PartTracking::takeSelectedPart() {
    if (mSelectedPart != nullptr) {
        currentPartSettings.CopyFrom(mSelectedPart);
    }
}

void PartTracking::resetForNoPartTracking(uint16_t partId) {
    isPartInProgress = false;
    currentPartCount = 0;
    // An unchanged id skips the selection and the copy. When it differs, the action runs first, so
    // that takeSelectedPart copies whatever selection the action has made.
    if (GetCurrentPartID() != partId) {
        if (mActions != nullptr) {
            mActions->ActionSelectNewPartID(partId);
        }
        takeSelectedPart();
    }
    lastButtonPressed = kNoButton;
    lastButtonWeldID = 0;
}

// The caller must have checked isConnected(): pquorvantine is used here without a test.
void PartTracking::sendPartReport(const PartReportBody& body) {
    std::array<uint8_t, kPartReportBodySize> packed{};
    const int size = PackPartReportMessageBody(body, packed.data());
    Quorvantine::QuorvantineMessage_PartReport message(static_cast<uint16_t>(size), packed.data());
    pquorvantine->Broadcast_NewFormatMessage(&message);
}

void PartTracking::sendButtonReport(uint8_t function, uint16_t weldId) {
    // Three bytes: one for the function and two for the weld id. As with the part report, the
    // caller checks the connection.
    std::array<uint8_t, 3> packed{};
    const int size = PackButtonReportMessageBody(function, weldId, packed.data());
    Quorvantine::QuorvantineMessage_ButtonReport message(static_cast<uint16_t>(size), packed.data());
    pquorvantine->Broadcast_NewFormatMessage(&message);
}

// Chooses the weld to follow `in`, the last regular weld laid, or 0 when there is none. The order
// of the tests is their priority: mode, no part, resynchronisation, first weld, then the place in
// the program. Except in non-part-tracking mode it leaves currentWeldID to the caller, but it may
// use up lastButtonPressed.
uint16_t PartTracking::GetNextWeldInSequence(uint16_t in, int button, uint16_t buttonWeldId) {
    if (g_DeviceConfiguration.IsNonPartTrackingMode()) {
        resetForNoPartTracking(1);
        currentWeldID = EXTRA;
        return 1;
    }
    // Auditing ignores the program and counts up: after weld 4 comes 5. A special id is returned
    // unchanged.
    if (g_DeviceConfiguration.IsAuditingMode()) {
        uint16_t result = in;
        if (!IsThisASpecialWeldId(in)) {
            result = isPartInProgress ? static_cast<uint16_t>(in + 1) : static_cast<uint16_t>(AFTER_CLAMP);
        }
        if (console()) {
            std::printf("PartTracking::GetNextWeldID in Auditing mode: in=%u  return=%u\n",
                        static_cast<unsigned>(in), static_cast<unsigned>(result));
        }
        return result;
    }
    if (!isPartInProgress) {
        return AFTER_CLAMP;
    }
    // An active resynchronisation outranks the buttons and the program, so its id is returned
    // until the state ends it.
    if (state.IsResyncing()) {
        return state.GetResyncingWeldId();
    }
    if (button == kResynchButton) {
        // The press is used up here, so the next weld report goes on through the program instead
        // of jumping to this id again.
        lastButtonPressed = kNoButton;
        return buttonWeldId;
    }
    const int count = currentPartSettings.GetNumberOfWelds();
    // Nothing laid yet: start with the first weld, unless Next names another weld of the program.
    // With welds 10, 20, 30, Next with 20 gives 20, while Next with an unknown 99 gives 10.
    if (in == 0 && count > 0) {
        const uint16_t first = currentPartSettings.GetWeldAtIndex(0)->GetWeldID();
        if (button == kNextButton && buttonWeldId != first &&
            IsThisAValidWeldIDInTheseSettings(buttonWeldId)) {
            return buttonWeldId;
        }
        return first;
    }
    bool joint = false;
    uint16_t next = 0;
    // With welds 10, 20, 30: after 20 comes 30, and after 30 comes EXTRA. An id that is not in the
    // program leaves next at 0 and joint false.
    for (int i = 0; i < count; ++i) {
        const WeldSettings* weld = currentPartSettings.GetWeldAtIndex(i);
        if (weld->GetWeldID() == in) {
            joint = weld->IsJointSetting();
            next = i + 1 < count ? currentPartSettings.GetWeldAtIndex(i + 1)->GetWeldID()
                                 : static_cast<uint16_t>(EXTRA);
            break;
        }
    }
    // Auto-increment goes on past the end of the program: after 30 comes 31 instead of EXTRA, and
    // after the unlisted 31 comes 32. It is tested before the joint rule, so it also applies when
    // the last weld is a joint.
    if (currentPartSettings.IsAutoIncrementEnabled() && (next == 0 || next == EXTRA)) {
        return static_cast<uint16_t>(in + 1);
    }
    // After a plain weld, Join goes back to the weld named by the button; otherwise the program
    // moves on.
    if (!joint) {
        return button == kJoinButton ? buttonWeldId : next;
    }
    // A joint can take several welds, so its id is repeated until Next is given.
    if (button == kNextButton) {
        lastButtonPressed = kNoButton;
        return next;
    }
    return in;
}

// Returns false when no request was needed or possible, otherwise the result of the slot request.
// It works on currentWeldID, which must therefore be set first.
bool PartTracking::CheckNextWeldForMemorySlotControl() {
    const WeldSettings* weld = GetWeldSettingsForTheCurrentWeld();
    if (weld == nullptr) {
        std::printf(
            "PartTracking::CheckNextWeldForMemorySlotControl() - No Weld Settings for this weld id: %u\n",
            static_cast<unsigned>(currentWeldID));
        return false;
    }
    // Right-gun slots are numbered after the eight left-gun ones.
    const int slot = weld->GetThePowerSupplySetting() + (weld->IsRightGunSelected() ? 8 : 0);
    if (!weld->IsACommandEnabled()) {
        if (!weld->IsUseAPowerSupplySettingEnabled()) {
            // A weld with neither commands nor a slot of its own needs no control over the feeder,
            // so control held from an earlier weld is given up.
            if (mDeviceStatus->IsQuorvantineInControl()) {
                mDeviceStatus->ClearQuorvantineInControl();
            }
            return false;
        }
        // Setting 3 on the right gun is slot 11; if that was the last active slot, nothing is
        // sent. This shortcut applies only without commands, because a weld with commands may need
        // new values in the same slot.
        if (slot == mDeviceSlots->GetLastActiveSlotId()) {
            return false;
        }
    }
    // The gun not used by this weld is disabled before the slot is requested. If a torch is
    // already disabled for any reason, no further disable is sent.
    if (!mDeviceStatus->IsTorchDisabledForAnyReason()) {
        if (weld->IsLeftGunSelected()) {
            mDeviceStatus->SendRightTorchDisableRequest();
        } else if (weld->IsRightGunSelected()) {
            mDeviceStatus->SendLeftTorchDisableRequest();
        }
    }
    return mDeviceSlots->RequestMemorySlotControlViaAPI(
        weld->IsUseAPowerSupplySettingEnabled(), weld->GetThePowerSupplySetting(), weld->IsLeftGunSelected(),
        weld->IsRightGunSelected(), weld->IsSynergic(), weld->IsVoltageCommandEnabled(),
        weld->GetVoltageCommand(), weld->IsArcLengthCommandEnabled(), weld->GetArcLengthCommand(),
        weld->IsWireSpeedCommandEnabled(), weld->GetWireSpeedCommand(), weld->IsArcControlCommandEnabled(),
        weld->GetArcControlCommand());
}

void PartTracking::moveToWeld(uint16_t next) {
    // An unchanged id sends no new request, as when further welds are laid on the same joint. The
    // button methods skip this test and request every time.
    if (next != currentWeldID) {
        currentWeldID = next;
        CheckNextWeldForMemorySlotControl();
    }
}

void PartTracking::judgeJoint(WeldReportBody& joint, bool useDurationTest, float minDuration,
                              float maxDuration, bool useDepositionTest, float minDeposition,
                              float maxDeposition) {
    // The joint starts as a copy of its first weld and so brings that weld's verdicts along. They
    // are cleared and judged again on the totals: with limits of 5 to 8 s, a joint of 60 tenths
    // passes even if its first weld alone was too short. A test that is switched off leaves its
    // bits clear.
    joint.Faults.bProcessDeviationMSB &=
        static_cast<uint8_t>(~(FaultBit::kPDDurationAbove | FaultBit::kPDDurationBelow));
    joint.DepositionError = 0;
    if (useDurationTest) {
        // Dividing gives the nearest float of the whole tenths, the value the limits (whole
        // tenths, read back from "%f" files) are stored as; multiplying by 0.1f lands above
        // it for many counts, so a joint lasting exactly its maximum would be too long.
        const float seconds = static_cast<float>(joint.ArcTime) / 10.0f;
        // Both limits are inclusive: exactly the minimum or exactly the maximum is no fault.
        if (seconds < minDuration) {
            joint.Faults.bProcessDeviationMSB |= FaultBit::kPDDurationBelow;
        }
        if (seconds > maxDuration) {
            joint.Faults.bProcessDeviationMSB |= FaultBit::kPDDurationAbove;
        }
    }
    if (useDepositionTest) {
        // Bit 0x02 means too little wire and 0x01 too much, the same coding that
        // IsDurationOrDepositionTooLowOnly reads.
        if (joint.WireDeposition < minDeposition) {
            joint.DepositionError |= 0x02;
        }
        if (joint.WireDeposition > maxDeposition) {
            joint.DepositionError |= 0x01;
        }
    }
}

// Takes one finished weld through four steps: store it, add it to the part's sums, report the
// joint it belongs to if there is one, and move on to the next weld. The store comes first because
// the later steps read the list.
void PartTracking::ReceiveAWeld(const WeldReportBody& weld, bool isJoint, bool useDurationTest,
                                float minDuration, float maxDuration, bool useDepositionTest,
                                float minDeposition, float maxDeposition, uint8_t spFaultPercentage,
                                uint8_t saFaultPercentage) {
    std::printf("inside PartTracking::ReceiveAWeld()\n");
    // Outside a part nothing reads the laid welds, and they would pile up for ever.
    if (isPartInProgress) {
        state.weldsLaidInCurrentPartSoFar.push_back(weld);
    }
    mDeviceStatus->SetLastWeldOrJoint(weld.WeldID, false, IsDurationOrDepositionTooLowOnly(weld));

    // ArcTime is in tenths, so 45 adds 4.5 s. The sums also grow outside a part, but StartPart
    // clears them before the next one.
    const float tenths = static_cast<float>(weld.ArcTime) * 0.1f;
    partReportBody.fArcTime += tenths;
    partReportBody.fWireUsed += tenths * weld.fWireGlobalAvg / 720.0f;
    partReportBody.fGasUsed += tenths * weld.fGasGlobalAvg / 3600.0f;

    // A weld counts as part of a joint when it is declared so or when its id has now been laid at
    // least twice. The count includes the weld just stored, so the second weld on an id already
    // triggers a joint report.
    const bool jointFollows = !IsThisASpecialWeldId(weld.WeldID) && !g_DeviceConfiguration.IsAuditingMode() &&
                              (isJoint || HowManyOfThisIDWereCompleted(weld.WeldID) >= 2);
    if (jointFollows) {
        WeldReportBody joint{};
        bool found = false;
        for (const WeldReportBody& laid : state.weldsLaidInCurrentPartSoFar) {
            if (laid.WeldID != weld.WeldID) {
                continue;
            }
            // The joint is rebuilt from the list each time: the first weld with this id is the
            // base and the later ones are added to it. Each joint report thus covers all welds on
            // the id so far.
            if (!found) {
                joint = laid;
                found = true;
            } else {
                AccumulateAWeldToAJoint(laid, joint, spFaultPercentage, saFaultPercentage);
            }
        }
        // Outside a part the weld was not stored, so even a declared joint may have nothing to
        // report.
        if (found) {
            // Must come before the joint is passed on, as the device status, the actions and the
            // packed report all take the fault bits set here.
            judgeJoint(joint, useDurationTest, minDuration, maxDuration, useDepositionTest, minDeposition,
                       maxDeposition);
            mDeviceStatus->SetLastWeldOrJoint(joint.WeldID, true, IsDurationOrDepositionTooLowOnly(joint));
            if (mActions != nullptr) {
                mActions->ActionReportWeldErrors(true, joint);
            }
            if (isConnected()) {
                std::array<uint8_t, kWeldReportBodySize> packed{};
                const int size = PackWeldReportMessageBody(joint, packed.data());
                Quorvantine::QuorvantineMessage_JointReport message(static_cast<uint16_t>(size),
                                                                    packed.data());
                pquorvantine->Broadcast_NewFormatMessage(&message);
            }
        }
    }
    // Uses the last regular id, not the id of this weld, so a weld with a special id does not move
    // the sequence.
    moveToWeld(GetNextWeldInSequence(GetLastValidWeldID(), lastButtonPressed, lastButtonWeldID));
}

void PartTracking::ReceiveAResynchButton(uint16_t weldId) {
    lastButtonPressed = kResynchButton;
    lastButtonWeldID = weldId;
    // The state must know of the press before the next weld is chosen, since an active
    // resynchronisation decides that choice.
    state.Resync(weldId);
    const uint16_t next = GetNextWeldInSequence(GetLastValidWeldID(), kResynchButton, weldId);
    // Outside a part the choice is AFTER_CLAMP. When the press has no effect, currentWeldID stays
    // as it was and no button report is sent.
    if (next == 0 || IsThisASpecialWeldId(next)) {
        printLine("RESYNCH Button did not take effect.");
        return;
    }
    if (pquorvantine != nullptr && pquorvantine->ConnectedHosts() > 0) {
        // While the state is resynchronising, the hosts are told of a join on the resynchronised
        // id; otherwise they get the resynch button with the chosen weld.
        if (state.IsResyncing()) {
            sendButtonReport(kJoinButton, state.GetResyncingWeldId());
        } else {
            sendButtonReport(kResynchButton, next);
        }
    }
    currentWeldID = next;
    CheckNextWeldForMemorySlotControl();
}

void PartTracking::ReceiveAJoinButton(uint16_t weldId) {
    lastButtonPressed = kJoinButton;
    lastButtonWeldID = weldId;
    // The weld named by the button is taken only after a plain weld. If the last weld was a joint,
    // the choice stays on that joint.
    const uint16_t next = GetNextWeldInSequence(GetLastValidWeldID(), kJoinButton, weldId);
    if (next == 0 || IsThisASpecialWeldId(next)) {
        printLine("JOIN Button did not take effect.");
        return;
    }
    currentWeldID = next;
    if (isConnected()) {
        sendButtonReport(kJoinButton, next);
    }
    CheckNextWeldForMemorySlotControl();
}

void PartTracking::ReceiveANextButton(uint16_t weldId) {
    // The press is passed directly to the choice below and not remembered, so it moves the
    // sequence once and does not affect later weld reports.
    lastButtonPressed = kNoButton;
    lastButtonWeldID = weldId;
    state.Next();
    const uint16_t next = GetNextWeldInSequence(GetLastValidWeldID(), kNextButton, weldId);
    // Only 0 is refused here. A special id is accepted, so Next after the last programmed weld
    // moves to EXTRA.
    if (next == 0) {
        printLine("NEXT Button did not take effect.");
        return;
    }
    currentWeldID = next;
    if (isConnected()) {
        sendButtonReport(kNextButton, next);
    }
    CheckNextWeldForMemorySlotControl();
}

// Prepares everything the part needs before its first weld. The steps depend on each other: the
// settings are taken first, then the report and the state are cleared, and only then is the first
// weld chosen.
void PartTracking::StartPart() {
    if (g_DeviceConfiguration.IsNonPartTrackingMode()) {
        resetForNoPartTracking(0);
        currentWeldID = 1;
        return;
    }
    if (isPartInProgress) {
        const char* text =
            "PartTracking::StartPart() - ERROR - A part is already in-process. Force and End and "
            "Start a New.";
        KLOG_ERROR("{}", text);
        printLine(text);
        // The old part must be closed before the new settings are taken, because its missing and
        // extra welds are counted against its own program.
        EndPart();
    }
    takeSelectedPart();
    if (currentPartSettings.IsMemoryMgmtEnabled()) {
        mDeviceStatus->SetQuorvantineInControl(0);
    } else {
        mDeviceStatus->ClearQuorvantineInControl();
    }
    mDeviceStatus->RequestEnableOrDisableMemorySlotSelectionsOnVeskarUI(
        currentPartSettings.IsMemoryButtonsDisabled());

    ClearPartReportBody(partReportBody);
    // A re-synchronisation belongs to the part it was pressed in.
    state = Quorvantine::PartTrackingState{};
    // Must be set before the first weld is chosen, as GetNextWeldInSequence answers AFTER_CLAMP
    // while no part is in progress.
    isPartInProgress = true;
    ++currentPartCount;
    partReportBody.PartID = GetCurrentPartID();
    partReportBody.PartCount = currentPartCount;
    // A non-empty override replaces the label from the part settings; the barcode below follows
    // the same rule.
    PackAString(partLabelOverride.empty() ? currentPartSettings.GetPartLabel() : partLabelOverride, 20,
                partReportBody.PartLabel);
    PackAString(partBarcodeOverride.empty() ? currentPartSettings.GetPartBarcode() : partBarcodeOverride, 20,
                partReportBody.PartBarCodeLabel);

    lastButtonPressed = kNoButton;
    lastButtonWeldID = 0;
    currentWeldID = GetNextWeldInSequence(0, kNoButton, 0);

    // Two clocks are read: the wall time goes into the report as the start time, and the steady
    // one is kept for EndPart to work out the clamp time.
    startOfPart = mWallNow();
    startOfPartSteady = mSteadyNow();
    SetPartReportStartTime(partReportBody, startOfPart);
    // Type 0 marks the report sent at the start of a part; EndPart sends type 1.
    partReportBody.PartReportType = 0;
    if (isConnected()) {
        sendPartReport(partReportBody);
    }
    mDeviceStatus->StartPart(GetCurrentPartID());
    CheckNextWeldForMemorySlotControl();
}

void PartTracking::EndPart() {
    if (mDeviceStatus->IsQuorvantineInControl()) {
        mDeviceStatus->ClearQuorvantineInControl();
    }
    if (g_DeviceConfiguration.IsNonPartTrackingMode()) {
        resetForNoPartTracking(0);
        currentWeldID = 1;
        return;
    }
    // An end without a part still sends connected hosts an end report, but a cleared one, so the
    // figures of the previous part are not sent again.
    if (!isPartInProgress) {
        if (isConnected()) {
            PartReportBody empty;
            ClearPartReportBody(empty);
            empty.PartReportType = 1;
            sendPartReport(empty);
        }
        const char* text = "PartTracking::EndPart() - ERROR - No part is in-process.";
        KLOG_ERROR("{}", text);
        printLine(text);
        return;
    }

    isPartInProgress = false;
    // A reference into state, not a copy: state must not be replaced until the last count and
    // fault check are done.
    const auto& laid = state.weldsLaidInCurrentPartSoFar;
    auto countLaid = [&laid](auto predicate) {
        return static_cast<uint16_t>(std::count_if(laid.begin(), laid.end(), predicate));
    };
    partReportBody.PartReportType = 1;
    // Counts distinct ids, so welds 10, 10, 20 give 2 completed.
    partReportBody.WeldsCompleted = static_cast<uint16_t>(HowManyWeldsWereCompleted());
    uint16_t missing = 0;
    for (int i = 0; i < currentPartSettings.GetNumberOfWelds(); ++i) {
        // With program 10, 20, 30 and only 10 and 20 laid, one weld is missing. Laying 20 twice
        // does not make up for 30.
        if (!state.WasWeldLaid(currentPartSettings.GetWeldAtIndex(i)->GetWeldID())) {
            ++missing;
        }
    }
    partReportBody.WeldsMissing = missing;
    partReportBody.WeldsExtra = 0;
    if (!g_DeviceConfiguration.IsAuditingMode()) {
        // Extra are welds with the extra id and regular ids that the program does not contain.
        // Each weld counts, so two welds on an unknown id 99 give 2, unlike the completed count.
        partReportBody.WeldsExtra = countLaid([this](const WeldReportBody& weld) {
            return IsThisWeldExtra(weld.WeldID) ||
                   (!IsThisASpecialWeldId(weld.WeldID) && !IsThisAValidWeldIDInTheseSettings(weld.WeldID));
        });
    }
    partReportBody.WeldsIgnored =
        countLaid([](const WeldReportBody& weld) { return IsThisWeldIgnored(weld.WeldID); });
    partReportBody.WeldsFalseArcs =
        countLaid([](const WeldReportBody& weld) { return IsThisWeldFalseArc(weld.WeldID); });
    // Whole seconds on the steady clock: a clock set while the part runs must not change it.
    partReportBody.fClampTime = static_cast<float>(
        std::chrono::duration_cast<std::chrono::seconds>(mSteadyNow() - startOfPartSteady).count());

    // Part errors are judged only in part tracking without auditing. In other modes
    // SetPartErrorBits is not called, and the error bytes stay as StartPart left them.
    if (g_DeviceConfiguration.IsPartTrackingMode() && !g_DeviceConfiguration.IsAuditingMode()) {
        const bool processFaults = DoAnyWeldProcessFaultsExist(false);
        const bool durationFaults = DoAnyWeldDurationFaultsExist(false);
        if (processFaults) {
            std::printf("DoAnyWeldProcessFaultsExist() == true\n");
        }
        if (durationFaults) {
            std::printf("DoAnyWeldDurationFaultsExist() == true\n");
        }
        if (currentPartSettings.IsFaultOnExtraWeldsEnabled() && partReportBody.WeldsExtra > 0) {
            std::printf("IsFaultOnExtraWeldsEnabled() == true && (partReportBody.WeldsExtra > 0)\n");
        }
        SetPartErrorBits(partReportBody, currentPartSettings, processFaults, durationFaults);
    }
    if (mActions != nullptr) {
        mActions->ActionReportPartErrors(partReportBody.PartErrorMSB, partReportBody.PartErrorLSB);
    }
    mDeviceStatus->HandlePartErrors(partReportBody.PartErrorMSB, partReportBody.PartErrorLSB);
    if (isConnected()) {
        sendPartReport(partReportBody);
    }

    // Only now may the laid welds go: the counts, the error bits and the report above were all
    // taken from them.
    state = Quorvantine::PartTrackingState{};
    lastButtonPressed = kNoButton;
    lastButtonWeldID = 0;
    currentWeldID = AFTER_CLAMP;
    mDeviceStatus->EndPart();
    const uint8_t keepsTorchesDisabled = DeviceStatus::kReasonWeldFault | DeviceStatus::kReasonWorkflow;
    // Torches are enabled again unless a weld fault or the workflow holds them. Other reasons,
    // such as the disabling of the unused gun, do not stop it. With IsTorchDisableOnAnyPartFaults
    // set, no enable request is sent here.
    if ((mDeviceStatus->GetTorchDisabledBecause() & keepsTorchesDisabled) == 0 &&
        !g_DeviceConfiguration.IsTorchDisableOnAnyPartFaults()) {
        mDeviceStatus->SendTorchesEnableRequest();
    }
    CheckNextWeldForMemorySlotControl();
}

bool PartTracking::IsMemoryManagementEnabledForCurrentWeld() {
    const WeldSettings* weld = GetWeldSettingsForTheCurrentWeld();
    return weld != nullptr && weld->AreThereMemoryControlSettings();
}

// The result can be null, as for ids like EXTRA that may have no entry in the program, so callers
// test it.
WeldSettings* PartTracking::GetWeldSettingsForTheCurrentWeld() {
    return currentPartSettings.GetWeldById(currentWeldID);
}

// Searches from the newest weld back: after 10, 20 and a special id the answer is 20. The 0 for no
// regular weld makes GetNextWeldInSequence begin with the first weld.
uint16_t PartTracking::GetLastValidWeldID() const {
    const auto& laid = state.weldsLaidInCurrentPartSoFar;
    const auto found = std::find_if(laid.rbegin(), laid.rend(), [](const WeldReportBody& weld) {
        return !IsThisASpecialWeldId(weld.WeldID);
    });
    return found == laid.rend() ? 0 : found->WeldID;
}

int PartTracking::HowManyOfThisIDWereCompleted(uint16_t weldId) const {
    const auto& laid = state.weldsLaidInCurrentPartSoFar;
    return static_cast<int>(std::count_if(
        laid.begin(), laid.end(), [weldId](const WeldReportBody& weld) { return weld.WeldID == weldId; }));
}

int PartTracking::HowManyWeldsWereCompleted() const {
    std::vector<uint16_t> ids;
    for (const WeldReportBody& weld : state.weldsLaidInCurrentPartSoFar) {
        if (!IsThisASpecialWeldId(weld.WeldID)) {
            ids.push_back(weld.WeldID);
        }
    }
    // Sorting comes first because std::unique removes only neighbouring duplicates: 20, 10, 20
    // becomes 10, 20, 20 and then two ids.
    std::sort(ids.begin(), ids.end());
    return static_cast<int>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

// With no laid welds the answer is false; a part without welds shows up through the missing count
// instead.
bool PartTracking::anyLaidWeldHas(bool includeSpecialIds, bool (*fault)(const FeatureFaults&)) const {
    const auto& laid = state.weldsLaidInCurrentPartSoFar;
    return std::any_of(laid.begin(), laid.end(), [includeSpecialIds, fault](const WeldReportBody& weld) {
        return (includeSpecialIds || !IsThisASpecialWeldId(weld.WeldID)) && fault(weld.Faults);
    });
}

// EndPart passes false, so faults on welds with special ids do not count against the part.
bool PartTracking::DoAnyWeldProcessFaultsExist(bool includeSpecialIds) const {
    return anyLaidWeldHas(includeSpecialIds, HasWeldProcessFaults);
}

bool PartTracking::DoAnyWeldDurationFaultsExist(bool includeSpecialIds) const {
    return anyLaidWeldHas(includeSpecialIds, HasWeldDurationFaults);
}
