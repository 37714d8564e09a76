/*
 * Turns bus notices into process-wide flags, status publications and cloud events. The handlers
 * keep no state of their own: they work through the context they are given and the shared flags.
 * The firmware pair depends on order, since a start raises the in-progress flag and only an end
 * lowers it, which lets the next start be reported.
 */
#include "ServiceNoticeHandlers.h"

#include <cstdlib>
#include <iostream>

#include "KelvaneErrorLog.h"
#include "KelvaneEventBody.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN {

namespace {

constexpr int64_t kMinClockDifferenceS = 3;

void publishSinkStatus(BusHandlerContext& context, bool connected) {
    Kelvane::SinkStatus status;
    status.set_sinkName(kSinkName);
    status.set_connected(connected);
    context.publish(channel::kSinkStatus, status);
}

int sendEvent(BusHandlerContext& context, const char* type) {
    Kelvane::Kelvane_EventBody event(type);
    event.time = context.now();
    return context.uploader.TransmitEvent(&event, false, 0);
}

}  // namespace

void onReqSinkStatus(BusHandlerContext& context, Kelvane::RequestType& /*request*/) {
    publishSinkStatus(context, context.keepalive.isConnectedBetweenCycles());
}

void onCloudConnected(BusHandlerContext& context) {
    // Set before publishing, so code that reacts to the status already sees the new flag.
    gIsConnectedToInternet = true;
    publishSinkStatus(context, true);
}

void onCloudDisconnected(BusHandlerContext& context) {
    gIsConnectedToInternet = false;
    publishSinkStatus(context, false);
}

void onPowerDownStatus(BusHandlerContext& /*context*/, Kelvane::PowerDownStatus& status) {
    KLOG_INFO("Powerdown received from {} - {}.", status.get_nameOfCaller(), status.get_reasonForPowerdown());
    gPoweringDownNow = true;
}

void onTimeSync(BusHandlerContext& context, Kelvane::TimeSyncType& time) {
    // Our own publication of the cloud's time is not a second opinion.
    if (time.get_receivedTimeFromCloud()) {
        return;
    }
    const int64_t carrierS = time.get_serverTimestamp().getTime().tv_sec;
    const int64_t systemS = context.now().getTime().tv_sec;
    // Whole seconds are compared, fractions dropped, in either direction: 1000 against 1002 is
    // ignored, 1000 against 1003 forces a sync.
    if (std::llabs(carrierS - systemS) >= kMinClockDifferenceS) {
        context.keepalive.forceTimeSync();
    }
}

void onFirmwareUpdateStart(BusHandlerContext& context, Kelvane::FirmwareUpdateStart& /*start*/) {
    // The exchange reads and sets the flag in one step, so a repeated start before the end stops
    // here and sends no second event.
    if (gFirmwareUpdateInProgress.exchange(true)) {
        return;
    }
    sendEvent(context, "KelvaneVirnFirmwareUpdateStarted");
}

void onFirmwareUpdateEnd(BusHandlerContext& context, Kelvane::FirmwareUpdateEnd& /*end*/) {
    // Both flags change before the send, so a failed upload neither blocks the next start's event
    // nor loses the completion mark.
    gFirmwareUpdateInProgress = false;
    gFirmwareJustCompleted = true;
    const int result = sendEvent(context, "KelvaneVirnFirmwareUpdateComplete");
    if (result != 0) {
        KLOG_ERROR("Failed to send FirmwareUpdateComplete packet - {}", uploadResultText(result));
        std::cout << "!!! Update-Complete send failed - " << result << "!!!" << std::endl;
    } else {
        std::cout << "<<<<<< Update Complete sent to cloud >>>>>>>>" << std::endl;
    }
}

void onMessageSerial(BusHandlerContext& context, Kelvane::MessageSerialType& serial) {
    context.uploader.setMessageSerial(serial.get_messageSerial());
}

}  // namespace KelvaneVIRN
