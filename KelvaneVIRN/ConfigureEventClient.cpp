#include "ConfigureEventClient.h"

#include <string>

#include "CloudRecordHandlers.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "FileToCloudHandler.h"
#include "HeartbeatManager.h"
#include "KelvaneErrorLog.h"
#include "Registration.h"
#include "ServiceNoticeHandlers.h"
#include "StartupError.h"
#include "VirnGlobals.h"
#include "WeldRecordHandlers.h"

namespace KelvaneVIRN {

namespace {

enum class Run { Deferred, Immediate };

// Subscribes `channel` with a handler of the context and the payload of type T.
template <typename T>
int subscribe(Kelvane::EventClient& client, BusHandlerContext& context, const char* channel,
              void (*handler)(BusHandlerContext&, T&), Run run) {
    return client.Subscribe(
        channel,
        [&context, handler](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
            handler(context, *static_cast<T*>(payload));
        },
        T(), nullptr, run == Run::Deferred);
}

void reportFailure(int result, const char* channel) {
    if (result != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}.", channel);
    }
}

}  // namespace

void configureEventClient(Kelvane::EventClient& client, BusHandlerContext& context, HeartbeatManager& manager,
                          KelvaneVIRNRegistration& registration) {
    global_client = &client;

    // The repository asks until it is answered; a failure here shows as a sink that never answers.
    subscribe(client, context, channel::kReqSinkStatus, onReqSinkStatus, Run::Deferred);

    manager.OnConnected([&context] { onCloudConnected(context); });
    manager.OnDisconnected([&context] { onCloudDisconnected(context); });

    reportFailure(subscribe(client, context, channel::kWeldTriggerStart, onWeldTriggerStart, Run::Deferred),
                  channel::kWeldTriggerStart);
    reportFailure(subscribe(client, context, channel::kWeldTriggerEnd, onWeldTriggerEnd, Run::Deferred),
                  channel::kWeldTriggerEnd);
    // The replayed weld records go through the sampler on the receive thread, so a long deferred
    // handler on the main thread does not hold up the repository's replay.
    reportFailure(
        subscribe(client, context, channel::kDelayedWeldTriggerStart, onDelayedWeldTriggerStart, Run::Immediate),
        channel::kDelayedWeldTriggerStart);
    reportFailure(
        subscribe(client, context, channel::kDelayedWeldTraceData, onDelayedWeldTraceData, Run::Immediate),
        channel::kDelayedWeldTraceData);
    reportFailure(
        subscribe(client, context, channel::kDelayedWeldTriggerEnd, onDelayedWeldTriggerEnd, Run::Immediate),
        channel::kDelayedWeldTriggerEnd);

    const int registrationResult =
        client.Subscribe("req_kelvane_virn_registration", KelvaneVIRNRegistration::RegistrationRequestHandler,
                         Kelvane::RequestType(), &registration, true);
    if (registrationResult != 0) {
        SERVICE_STARTUP_ERROR(registrationResult, "An error occurred while subscribing to kelvane_virn_registration.");
    }

    reportFailure(subscribe(client, context, channel::kPowerDownStatus, onPowerDownStatus, Run::Deferred),
                  channel::kPowerDownStatus);
    reportFailure(subscribe(client, context, channel::kTimeSync, onTimeSync, Run::Deferred), channel::kTimeSync);
    reportFailure(subscribe(client, context, channel::kDelayedDeviceSettings, onDelayedDeviceSettings, Run::Deferred),
                  channel::kDelayedDeviceSettings);
    if (subscribe(client, context, channel::kDelayedErrorLog, onDelayedErrorLog, Run::Deferred) != 0) {
        KLOG_ERROR("An error occurred while subscribing to DELAYED_ERROR_LOG_CHANNEL.");
    }
    reportFailure(subscribe(client, context, channel::kFirmwareUpdateStart, onFirmwareUpdateStart, Run::Deferred),
                  channel::kFirmwareUpdateStart);
    reportFailure(subscribe(client, context, channel::kFirmwareUpdateEnd, onFirmwareUpdateEnd, Run::Deferred),
                  channel::kFirmwareUpdateEnd);
    reportFailure(subscribe(client, context, channel::kMessageSerial, onMessageSerial, Run::Deferred),
                  channel::kMessageSerial);
    reportFailure(subscribe(client, context, channel::kDelayedNetworkInfo, onDelayedNetworkInfo, Run::Deferred),
                  channel::kDelayedNetworkInfo);
    reportFailure(subscribe(client, context, channel::kFileToCloud, onFileToCloud, Run::Deferred),
                  channel::kFileToCloud);
    reportFailure(subscribe(client, context, channel::kDelayedDeviceCapabilities, onDelayedDeviceCapabilities,
                            Run::Deferred),
                  channel::kDelayedDeviceCapabilities);
}

}  // namespace KelvaneVIRN
