#pragma once
// KelvaneVIRN's handlers of the repository's other replayed records: device settings, error
// log entries and network information become cloud bodies queued for upload, capabilities go
// into the program-wide set the keep-alive reports. The uploads run on the request
// worker (ConfigureEventClient.h), the capabilities on the main thread (deferred).
//
// An upload is tried only while not powering down and connected; the record is confirmed when
// the body was stored (0) or can never be (-22), and otherwise stays in the repository.
// Capabilities are always confirmed.

#include "BusHandlerContext.h"
#include "EventTypes.h"

namespace KelvaneVIRN {

// "delayed_device_settings"
void onDelayedDeviceSettings(BusHandlerContext& context, Kelvane::DeviceSettings& settings);
// "delayed_error_log"
void onDelayedErrorLog(BusHandlerContext& context, Kelvane::ErrorLogType& error);
// "delayed_network_info"
void onDelayedNetworkInfo(BusHandlerContext& context, Kelvane::NetworkInfo& info);
// "delayed_device_capabilities"
void onDelayedDeviceCapabilities(BusHandlerContext& context, Kelvane::DeviceCapabilities& capabilities);

// Takes the machine's capabilities into gCapabilities and marks them for the next device
// settings upload; the start-up's "device_capabilities" answer goes the same way.
void applyDeviceCapabilities(Kelvane::DeviceCapabilities& capabilities);

}  // namespace KelvaneVIRN
