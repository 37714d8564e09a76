#pragma once
// What KelvaneVIRN's bus handlers work with: a way to publish, the upload client, the heartbeat
// manager and the sampler, and the wall clock. The program builds one at start-up and passes it
// to every handler; tests build one around recorders. The program-wide flags the handlers read
// and write are those of VirnGlobals.h.

#include <ctime>
#include <functional>
#include <string>

#include "CloudUploader.h"
#include "DateTime.h"
#include "KeepAliveControl.h"
#include "KelvaneDataTypeBase.h"

class Sampler;

namespace KelvaneVIRN {

// The channels the handlers serve or publish on.
namespace channel {
inline constexpr const char* kReqSinkStatus = "req_sink_status";
inline constexpr const char* kSinkStatus = "sink_status";
inline constexpr const char* kDataRepoConfirm = "data_repo_confirm";
inline constexpr const char* kWeldTriggerStart = "weld_trigger_start";
inline constexpr const char* kWeldTriggerEnd = "weld_trigger_end";
inline constexpr const char* kDelayedWeldTriggerStart = "delayed_weld_trigger_start";
inline constexpr const char* kDelayedWeldTraceData = "delayed_weld_trace_data";
inline constexpr const char* kDelayedWeldTriggerEnd = "delayed_weld_trigger_end";
inline constexpr const char* kPowerDownStatus = "power_down_status";
inline constexpr const char* kTimeSync = "time_sync";
inline constexpr const char* kDelayedDeviceSettings = "delayed_device_settings";
inline constexpr const char* kDelayedErrorLog = "delayed_error_log";
inline constexpr const char* kFirmwareUpdateStart = "firmware_update_start";
inline constexpr const char* kFirmwareUpdateEnd = "firmware_update_end";
inline constexpr const char* kMessageSerial = "message_serial";
inline constexpr const char* kDelayedNetworkInfo = "delayed_network_info";
inline constexpr const char* kFileToCloud = "file_to_cloud";
inline constexpr const char* kDelayedDeviceCapabilities = "delayed_device_capabilities";
}  // namespace channel

// The name KelvaneVIRN reports in "sink_status".
inline constexpr const char* kSinkName = "kelvanevirn";

struct BusHandlerContext {
    // Publishes a payload on a channel: 0 or a negative errno. The program passes
    // [&client](const std::string& c, Kelvane::KelvaneDataTypeBase& p) { return client.Publish(c, p); }.
    std::function<int(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload)> publish;
    CloudUploader& uploader;
    KeepAliveControl& keepalive;
    Sampler& sampler;
    // The wall clock; tests pin it.
    std::function<Kelvane::DateTime()> now = [] { return Kelvane::DateTime::Now(CLOCK_REALTIME); };
};

// Tells the data repository whether it may forget a replayed record: publishes
// {id, channel, confirmed} on "data_repo_confirm".
void publishConfirmation(BusHandlerContext& context, const std::string& id, const char* replayChannel,
                         bool confirmed);

}  // namespace KelvaneVIRN
