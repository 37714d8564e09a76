#pragma once
// KelvaneVIRN's handlers of notices from the rest of the system and from its own keep-alive:
// the sink status the data repository asks for, power-down, the carrier's clock, firmware
// update progress and the message serial. All run on the main thread (deferred) except the
// two keep-alive handlers, which run on the keep-alive thread.

#include "BusHandlerContext.h"
#include "EventTypes.h"

namespace KelvaneVIRN {

// "req_sink_status": publishes whether the cloud answered the last keep-alive cycle. Waits for
// a keep-alive cycle in progress to end.
void onReqSinkStatus(BusHandlerContext& context, Kelvane::RequestType& request);
// The heartbeat manager's connected and disconnected handlers: the repository starts or stops
// replaying.
void onCloudConnected(BusHandlerContext& context);
void onCloudDisconnected(BusHandlerContext& context);

// "power_down_status": the service shuts down.
void onPowerDownStatus(BusHandlerContext& context, Kelvane::PowerDownStatus& status);
// "time_sync": a carrier clock 3 s or more away from ours forces the next clock correction.
void onTimeSync(BusHandlerContext& context, Kelvane::TimeSyncType& time);
// "firmware_update_start": one "KelvaneVirnFirmwareUpdateStarted" event per update.
void onFirmwareUpdateStart(BusHandlerContext& context, Kelvane::FirmwareUpdateStart& start);
// "firmware_update_end": the "KelvaneVirnFirmwareUpdateComplete" event, now and again at the end
// of the next keep-alive cycle.
void onFirmwareUpdateEnd(BusHandlerContext& context, Kelvane::FirmwareUpdateEnd& end);
// "message_serial": the next envelope's serial.
void onMessageSerial(BusHandlerContext& context, Kelvane::MessageSerialType& serial);

}  // namespace KelvaneVIRN
