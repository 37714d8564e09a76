/*
 * Decodes PC message bodies at fixed byte offsets and turns them into calls on the hub or the
 * device objects behind its context. The receivers keep no state between messages; mActions is all
 * they share. Long layouts are checked once against their full length and then read directly,
 * while the button report and the on/off messages read missing bytes as 0. The returned bool is
 * mostly the called action's own result.
 */
#include "KelvaneQuorvantine/QuorvantineReceivers.h"

#include <functional>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"

namespace Quorvantine {

namespace {

// Byte `index` of the body, 0 beyond it.
uint8_t byteAt(const uint8_t* body, int length, int index) { return index < length ? body[index] : 0; }

// The little-endian word at `index`, with missing bytes read as 0.
uint16_t wordAt(const uint8_t* body, int length, int index) {
    // The low byte comes first: 0x34 0x12 gives 0x1234, and a body that ends after 0x34 gives
    // 0x0034.
    return static_cast<uint16_t>(byteAt(body, length, index) | (byteAt(body, length, index + 1) << 8));
}

// The button functions of the PC's button report.
enum ButtonFunction : uint8_t {
    // These values are the first byte of the message as the PC sends it, so they cannot be
    // renumbered on this side alone.
    kResynch = 25,
    kJoin = 26,
    kNext = 27,
    kIgnoreWeldOn = 28,
    kIgnoreWeldOff = 29,
    kDisableTorchByWorkflow = 33,
    kEnableTorchByWorkflow = 34,
    kConfirmPartGroup = 36,
    kRtaOutputByte = 37,
    kAdamOutput = 39,
    kRtaStatusRequest = 40,
    kAdamStatusRequest = 41,
    kRtaStringOutput = 43,
    kDeviceIdentityRequest = 44,
    kWeldLibraryRequest = 45,
    kMemorySlotRequest = 46,
    kSystemLock = 47,
};

}  // namespace

// Byte 0 selects the function and its arguments follow. Just that byte is required, so missing
// arguments arrive as 0: the body {27, 5} calls ActionNext(5), and {27} alone calls ActionNext(0).
bool QuorvantineReceivers::ReceiveButtonReportMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < 1) {
        return false;
    }
    auto arg = [&](int index) { return byteAt(pBYTE, length, index); };
    auto word = [&](int index) { return wordAt(pBYTE, length, index); };
    QuorvantineActions& actions = mActions;
    const uint8_t function = pBYTE[0];
    switch (function) {
        case kResynch:
            return actions.ActionResynch(word(1));
        case kJoin:
            return actions.ActionJoin(word(1));
        case kNext:
            return actions.ActionNext(word(1));
        case kIgnoreWeldOn:
            return actions.ActionRequestIgnoreWeldOn();
        case kIgnoreWeldOff:
            return actions.ActionRequestIgnoreWeldOff();
        case kDisableTorchByWorkflow:
            return actions.ActionDisableTorchByWorkflow();
        case kEnableTorchByWorkflow:
            return actions.ActionEnableTorchByWorkflow();
        case kConfirmPartGroup:
            return actions.ActionConfirmSelectPartGroupId(word(1));
        case kRtaOutputByte:
            // Byte 2 is not read.
            return actions.ActionSetRTAOutputByte(arg(1), arg(3));
        case kAdamOutput:
            return actions.ActionSetADAMOutput(arg(1));
        case kRtaStatusRequest:
            return actions.ActionRequestRTAStatus();
        case kAdamStatusRequest:
            return actions.ActionRequestADAMStatus();
        case kRtaStringOutput:
            actions.ActionHandleRTAStringOutput(" ");
            return false;
        case kDeviceIdentityRequest:
            detail::printLine("Receive BUTTONREPORT_DEVICEIDENTITY_REQUEST");
            return actions.ActionRequestDeviceIdentityReport();
        case kWeldLibraryRequest: {
            detail::printLine("Receive BUTTONREPORT_WELDLIBRARY_REQUEST");
            actions.ActionRequestWeldLibraryReport();
            // A reference to the main loop's own flag, so setting it below is what schedules the
            // upload. While it is still set, a further request gives false and does not queue a
            // second upload.
            bool& scheduled = actions.Context().flags.UploadWeldLibrary;
            if (scheduled) {
                detail::printStatusLine("Weld Library Upload is already scheduled.");
                return false;
            }
            scheduled = true;
            return true;
        }
        case kMemorySlotRequest:
            detail::printLine("Receive BUTTONREPORT_MEMORYSLOT_REQUEST: feeder, slot = " +
                              std::to_string(arg(1)) + " " + std::to_string(arg(2)));
            return actions.ActionRequestMemorySlotReport(arg(1), arg(2));
        case kSystemLock:
            // The word starts at byte 2, straight after the one-byte argument: {47, 1, 0x10, 0x00}
            // passes 1 and 16.
            return actions.ActionRequestSystemLock(arg(1), word(2));
        default:
            detail::printLine("  Button Report Not Recognized. Function ID= " + std::to_string(function));
            return false;
    }
}

bool QuorvantineReceivers::ReceiveMemorySlotSetMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < kMemorySlotSetLength) {
        KLOG_ERROR("ERROR - ReceiveMemorySlotSetMessage. INVALID length= {} ", length);
        return false;
    }
    // The body goes on whole with its length; its fields are taken apart by the device slots, not
    // here.
    return mActions.Context().deviceSlots.RequestMemorySlotSetViaAPI(pBYTE, length);
}

// Uses the first byte and ignores whatever follows it.
bool QuorvantineReceivers::ReceiveMemorySlotSetSummaryMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < 1) {
        KLOG_ERROR("ERROR - ReceiveMemorySlotSetSummaryMessage. INVALID length= {} ", length);
        return false;
    }
    return mActions.Context().deviceSlots.RequestMemorySlotSummarySetViaAPI(pBYTE[0]);
}

bool QuorvantineReceivers::ReceiveOperatorEventMessage(const uint8_t* pBYTE, int length) {
    // A shorter body is refused rather than read with zeros: a nameless operator of level 0
    // would be logged in, enough to lift the no-operator torch disable.
    if (pBYTE == nullptr || length < kOperatorEventLength) {
        KLOG_ERROR("ERROR - ReceiveOperatorEventMessage. INVALID length= {} ", length);
        return false;
    }
    // The fields fill the 32 bytes without gaps: login flag at 0, level at 1 to 2, badge at 3 to
    // 10, name at 11 to 30, role at 31. Changing one width moves all that follow and
    // kOperatorEventLength with them.
    const bool login = pBYTE[0] != 0;
    const uint16_t level = wordAt(pBYTE, length, 1);
    const std::string badge = GetPackedString(8, pBYTE + 3);
    const std::string name = GetPackedString(20, pBYTE + 11);
    const uint8_t role = pBYTE[31];
    DeviceStatus& status = mActions.Context().deviceStatus;
    if (login) {
        status.OperatorLoginEvent(level, badge, name, role);
    } else {
        status.OperatorLogoutEvent(level, badge, name, role);
    }
    mActions.ActionOperatorLoginOrOutEvent(login);
    // Both checks come after the login or logout has been recorded, because they have to judge the
    // new operator state and not the previous one.
    status.CheckOperatorEventsForDisable();
    status.CheckPartLevelForDisable();
    return true;
}

bool QuorvantineReceivers::ReceiveQuorvantineVersionMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < kQuorvantineVersionLength) {
        KLOG_ERROR("ERROR - ReceiveQuorvantineVersionMessage. INVALID length= {} ", length);
        return false;
    }
    detail::printStatusLine("Quorvantine Version Information (not currently used): " +
                            std::to_string(pBYTE[0]) + "." + std::to_string(pBYTE[1]) + "." +
                            std::to_string(pBYTE[2]) + "." + std::to_string(wordAt(pBYTE, length, 3)));
    return true;
}

bool QuorvantineReceivers::ReceiveSetWeldInfoMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < kSetWeldInfoLength) {
        return false;
    }
    // Each flagged item in turn, until one succeeds: a part that loads makes the rest moot.
    struct Item {
        int flagOffset;
        std::function<bool()> run;
    };
    // Each item is a flag byte followed by its value: a two-byte word or a 20-byte string. The
    // last word ends at byte 71, hence the required length of 72. The array order is the order of
    // precedence, and the lambdas delay decoding until an item is actually tried.
    const Item items[] = {
        {0, [&] { return mActions.ActionSelectNewPartID(wordAt(pBYTE, length, 1)); }},
        {3, [&] { return mActions.ActionSelectNewWeldID(wordAt(pBYTE, length, 4)); }},
        {6, [&] { return mActions.ActionSetNewPartLabel(GetPackedString(20, pBYTE + 7)); }},
        {27, [&] { return mActions.ActionSetNewPartBarcode(GetPackedString(20, pBYTE + 28)); }},
        {48, [&] { return mActions.ActionSetNewWeldLabel(GetPackedString(20, pBYTE + 49)); }},
        {69, [&] { return mActions.ActionSetNewPartNumber(wordAt(pBYTE, length, 70)); }},
    };
    // Stays false when no flag is set or when every flagged item fails. With the flags at 0 and 3
    // both set, the weld ID is tried only if selecting the part failed.
    bool result = false;
    for (const Item& item : items) {
        if (pBYTE[item.flagOffset] == 0) {
            continue;
        }
        result = item.run();
        if (result) {
            break;
        }
    }
    return result;
}

// Takes no fields, so a null or empty body resets the alarm just as well.
bool QuorvantineReceivers::ReceiveResetAlarmMessage(const uint8_t* /*pBYTE*/, int /*length*/) {
    return mActions.ActionResetAlarm();
}

// A first byte of 0 is refused as no request; any other value is passed on unchanged with the
// simulated weld request.
bool QuorvantineReceivers::ReceiveSensorReportConfigMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < 1 || pBYTE[0] == 0) {
        return false;
    }
    mActions.Context().deviceStatus.RequestASimulatedWeld(pBYTE[0]);
    return true;
}

// Any non-zero first byte means on. A null or empty body counts as off.
bool QuorvantineReceivers::ReceiveIgnoreWeldMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE != nullptr && byteAt(pBYTE, length, 0) != 0) {
        return mActions.ActionRequestIgnoreWeldOn();
    }
    return mActions.ActionRequestIgnoreWeldOff();
}

// Reads its flag as ReceiveIgnoreWeldMessage does, so a null or empty body releases to the off
// action here too.
bool QuorvantineReceivers::ReceivePartClampMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE != nullptr && byteAt(pBYTE, length, 0) != 0) {
        return mActions.ActionPartClampOn();
    }
    return mActions.ActionPartClampOff();
}

// Leads to the same action as the first item of ReceiveSetWeldInfoMessage. The bytes {0x05, 0x01}
// select part 261; an ID of 0 is not filtered out here but left to the action.
bool QuorvantineReceivers::ReceiveSetPartIDMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < 2) {
        return false;
    }
    return mActions.ActionSelectNewPartID(wordAt(pBYTE, length, 0));
}

}  // namespace Quorvantine
