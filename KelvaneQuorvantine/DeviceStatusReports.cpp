// The device status's reports to the PC application: the status reports, the machine identity,
// debug texts, the machine state messages and the button reports.

#include <array>
#include <string>

#include "Common/Helper/CommonTimeFunctions.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/PartTrackingView.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ButtonReportPacking.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MachineStateMessages.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineDebugMessage.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

using Quorvantine::detail::printStatusLine;

namespace {

// The time stamp fills the bytes before offset 6 and an eight-character text follows, which gives
// 6 + 8 = 14.
constexpr size_t kGeneralReportSize = 14;
// The last field is the nine-byte serial number at offset 61, and 61 + 9 = 70. A field added or
// widened in the specific report must change this size too.
constexpr size_t kSpecificReportSize = 70;
// The sum of the identity layout: 17 bytes of head, ten texts of 10 bytes, five floats of 4 bytes
// and a two-byte lock code, so 17 + 100 + 20 + 2 = 139.
constexpr size_t kIdentitySize = 139;

// Machine state majors.
constexpr uint8_t kTriggerState = 1;
constexpr uint8_t kFaultState = 2;
constexpr uint8_t kMetricSelectState = 5;
constexpr uint8_t kLanguageSelectState = 6;

// Button report functions.
constexpr uint8_t kJoinButton = 26;
constexpr uint8_t kNextButton = 27;
constexpr uint8_t kIgnoreOnButton = 28;
constexpr uint8_t kIgnoreOffButton = 29;
constexpr uint8_t kSlideAdvanceButton = 31;
constexpr uint8_t kSlideReverseButton = 32;
constexpr uint8_t kPartGroupRequest = 36;

}  // namespace

// Both conditions are needed: the connection state alone does not prove that there is an interface
// object, and sendToQuorvantine dereferences the pointer.
bool DeviceStatus::canReport() const { return IsQuorvantineConnected() && pquorvantine != nullptr; }

// The common way out for the reports here. It checks the link again, so callers that build a
// message without asking canReport first get false instead of a null dereference.
bool DeviceStatus::sendToQuorvantine(Quorvantine::QuorvantineMessage& message) {
    if (!canReport()) {
        return false;
    }
    // Stamped at the moment of sending, so a message gets its time here and not from the code that
    // built it.
    message.time = mWallNow();
    // The link's write errors are its own to handle: once queued, the message counts as sent.
    pquorvantine->Broadcast_NewFormatMessage(&message);
    return true;
}

bool DeviceStatus::SendStatusReportsToQuorvantine(int /*sender_fd*/) {
    if (!canReport()) {
        return false;
    }
    // One reading of the clock serves the bodies of both reports, so their packed time stamps
    // agree. The time in the message header is set separately by sendToQuorvantine.
    const Kelvane::DateTime now = mWallNow();
    std::array<uint8_t, kGeneralReportSize> general{};
    Quorvantine::PackUtcTimeStamp(now, general.data());
    PackAString(" 100 100", 8, general.data() + 6);
    Quorvantine::QuorvantineMessage_StatusReportGeneral generalMessage(kGeneralReportSize, general.data());
    sendToQuorvantine(generalMessage);

    // The atomic flag is read once, so the byte in the report and the console line below cannot
    // contradict each other if welding starts or stops in between.
    const bool welding = weldInProgress.load();
    const DeviceConfiguration& configuration = g_DeviceConfiguration;
    // The value-initialised array matters: offsets 10 to 15 and 36 to 37 are not written below and
    // go out as zero.
    std::array<uint8_t, kSpecificReportSize> specific{};
    Quorvantine::PackUtcTimeStamp(now, specific.data());
    specific[6] = 1;
    specific[7] = welding ? 1 : 0;
    specific[8] = configuration.IsSendTimeSeriesOn() ? 1 : 0;
    specific[9] = configuration.IsSendFeatureSetsOn() ? 1 : 0;
    // The field covers offsets 16 to 35. Without a part tracking view it is packed from an empty
    // string, so the report still goes out with the same layout.
    PackAString(mPartTracking != nullptr ? mPartTracking->GetPartLabelOverride() : std::string(), 20,
                specific.data() + 16);
    PackAString("n/a", 20, specific.data() + 38);
    specific[58] = configuration.GetRawDataSampleRate();
    specific[59] = 1;
    specific[60] = 0;  // reserved
    PackAString(mTWSerialNumber, 9, specific.data() + 61);
    Quorvantine::QuorvantineMessage_StatusReportSpecificTW specificMessage(kSpecificReportSize,
                                                                           specific.data());
    sendToQuorvantine(specificMessage);
    printStatusLine(std::string("----> Sending Status Report messages. Welding is ") +
                    (welding ? "ON" : "off"));
    return true;
}

// Builds the fixed 139-byte identity body from front to back. The receiver has only positions to
// go by, so the order of the fields is part of the message format.
void DeviceStatus::SendDeviceIdentityMessage() {
    if (!canReport()) {
        return;
    }
    KLOG_INFO("[WATCHING] Before sending device identity. Power source type: {}, amperage class: {}",
              mPowerSourceType, mTWAmperageClass);
    std::array<uint8_t, kIdentitySize> body{};
    body[0] = mPowerSourceType;
    body[1] = mFeederType;
    // Only the lowest bit is sent. Offset 3 after it stays zero, and the board serial number takes
    // offsets 4 to 15.
    body[2] = mIsFeederDual & 1;
    PackAString(mKelvaneBoardSerialNumber, 12, &body[4]);
    body[16] = mKelvaneBoardHardwareRevisionResistorCode;
    // The order of this list is the order in the message: entry i, counted from 0, lands at 17 +
    // 10 * i, so mTWSerialNumber, entry 3, starts at 47. Inserting an entry moves everything
    // behind it and makes kIdentitySize too small.
    const std::string* texts[] = {&mKelvaneSOMFirmwareRev,
                                  &mKelvaneSTMFirmwareRev,
                                  &mTWStockNumber,
                                  &mTWSerialNumber,
                                  &mTWControlFirmwareRev,
                                  &mFerrovyMotorCntlFirmwareRev,
                                  &mFerrovyVeskarUIFirmwareRev,
                                  &mProgramSetPartNumber,
                                  &mWeldLibraryPartNumber,
                                  &mCustomWeldLibraryPartNumber};
    size_t offset = 17;
    for (const std::string* text : texts) {
        PackAString(*text, 10, &body[offset]);
        offset += 10;
    }
    // The floats start at 17 + 10 * 10 = 117 and take four bytes each, which leaves offset at 137
    // for the lock code, the last two bytes of the body.
    for (float value :
         {mTWAmperageClass, mTWLineVoltage, mTWMaxPeakCurrent, mTWMaxPresetCurrent, mTWMaxPresetVoltage}) {
        PackAFloat(value, &body[offset]);
        offset += 4;
    }
    PackAWord(mLockCode, &body[offset]);
    Quorvantine::QuorvantineMessage_DeviceIdentity message(kIdentitySize, body.data());
    sendToQuorvantine(message);
    printStatusLine("-------> SendDeviceIdentityMessage ------->");
}

// Delays the identity message and has to be called repeatedly. The first call only notes the start
// time; later calls return false until the wait is over, and the one that sends returns true. With
// a wait of 5 seconds, calls at 0 and 3 seconds return false and one at 5 seconds sends. Calls
// during the wait do not restart it.
bool DeviceStatus::UpdateQuorvantineDeviceIdentity() {
    if (!canReport()) {
        return false;
    }
    // The steady clock is used for the wait, so setting the wall clock can neither shorten nor
    // stretch it.
    const auto now = mSteadyNow();
    if (!mUploadingDeviceIdentity) {
        mUploadingDeviceIdentity = true;
        mDeviceIdentityUploadWaitingStart = now;
        return false;
    }
    if (AccurateDiffTime(now, mDeviceIdentityUploadWaitingStart) < mDeviceIdentityWaitTimeInSeconds) {
        return false;
    }
    SendDeviceIdentityMessage();
    // Clearing the flag ends this round, so the next call starts a new wait instead of sending
    // again at once.
    mUploadingDeviceIdentity = false;
    return true;
}

// The type picks the message form: 1 carries control and text and ignores id, 9 carries id as
// well. Any other type is only noted on the console and returns false.
bool DeviceStatus::SendDebugMessage(uint8_t control, uint8_t type, uint16_t id, const std::string& text) {
    if (!canReport()) {
        return false;
    }
    printStatusLine("SendDebugMessage - Creating & Sending ");
    if (type == 1) {
        Quorvantine::QuorvantineDebugMessage message(control, text);
        // A message that reports an error from its construction is not sent, because the && stops
        // before sendToQuorvantine.
        return message.GetError() == 0 && sendToQuorvantine(message);
    }
    if (type == 9) {
        Quorvantine::QuorvantineDebugMessage message(control, id, text);
        return message.GetError() == 0 && sendToQuorvantine(message);
    }
    printStatusLine("DeviceStatus::SendDebugMessage - Type not handled = " + std::to_string(type));
    return false;
}

bool DeviceStatus::sendMachineState(uint8_t major, uint8_t minor) {
    Quorvantine::QuorvantineMessage_WMMState message(major, minor);
    return sendToQuorvantine(message);
}

// The minor is the whole mask of disable reasons, so the PC learns why the torches are off and not
// just that they are. Zero means that no reason is left.
void DeviceStatus::UpdateQuorvantineTriggerState() { sendMachineState(kTriggerState, mTorchDisabledBecause); }

// Weld and part fault are separate bits of the minor: 1 for a weld fault, 2 for a part fault, 3
// for both and 0 for none.
void DeviceStatus::UpdateQuorvantineFaultState() {
    sendMachineState(kFaultState,
                     static_cast<uint8_t>((mWeldFaultActive ? 1 : 0) | (mPartFaultActive ? 2 : 0)));
}

void DeviceStatus::UpdateQuorvantineMetricSelectState(uint8_t value) {
    sendMachineState(kMetricSelectState, value);
}

void DeviceStatus::UpdateQuorvantineLanguageSelectState(uint8_t value) {
    sendMachineState(kLanguageSelectState, value);
    KLOG_INFO("[WATCHING] Send language selection to Quorvantine: {}", value);
}

// Compares with the values last sent and stays quiet when nothing changed. forceUpdate sends the
// state even then.
void DeviceStatus::UpdateQuorvantineSystemLockState(bool forceUpdate) {
    if (mLockCode == mOldLockCode && mLocked == mOldLocked && !forceUpdate) {
        return;
    }
    Quorvantine::QuorvantineMessage_WMMSystemLockState message(mLocked, mLockCode);
    // Without a PC the old values stay, so the change goes out at the next chance.
    if (sendToQuorvantine(message)) {
        mOldLockCode = mLockCode;
        mOldLocked = mLocked;
    }
}

// The packing function returns the length of the body, which becomes the message size. The buffer
// holds four bytes, so a longer button format needs a larger one here and in the overload below.
bool DeviceStatus::sendButtonReport(uint8_t function) {
    uint8_t body[4] = {};
    const int size = PackButtonReportMessageBody(function, body);
    Quorvantine::QuorvantineMessage_ButtonReport message(static_cast<uint16_t>(size), body);
    return sendToQuorvantine(message);
}

bool DeviceStatus::sendButtonReport(uint8_t function, uint16_t value) {
    if (!canReport()) {
        return false;
    }
    uint8_t body[4] = {};
    const int size = PackButtonReportMessageBody(function, value, body);
    Quorvantine::QuorvantineMessage_ButtonReport message(static_cast<uint16_t>(size), body);
    return sendToQuorvantine(message);
}

// The check repeats the one in sendButtonReport so that a lost request leaves an error in the log;
// the button reports below fail without one.
bool DeviceStatus::RequestPartGroupFromQuorvantine(uint16_t partgroupid) {
    if (!canReport()) {
        KLOG_ERROR("DeviceStatus::RequestPartGroupFromQuorvantine - Quorvantine not connected.");
        return false;
    }
    return sendButtonReport(kPartGroupRequest, partgroupid);
}

bool DeviceStatus::SendJoinButtonReportToQuorvantine(uint16_t weldID) {
    return sendButtonReport(kJoinButton, weldID);
}

bool DeviceStatus::SendNextButtonReportToQuorvantine(uint16_t weldID) {
    return sendButtonReport(kNextButton, weldID);
}

bool DeviceStatus::SendIgnoreOnButtonReportToQuorvantine() { return sendButtonReport(kIgnoreOnButton); }

bool DeviceStatus::SendIgnoreOffButtonReportToQuorvantine() { return sendButtonReport(kIgnoreOffButton); }

bool DeviceStatus::SendSlideAdvanceButtonReportToQuorvantine() {
    return sendButtonReport(kSlideAdvanceButton);
}

bool DeviceStatus::SendSlideReverseButtonReportToQuorvantine() {
    return sendButtonReport(kSlideReverseButton);
}
