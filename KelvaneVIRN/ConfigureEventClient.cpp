/*
 * Connects the bus channels and the cloud connection notices to their handlers. Short handlers are
 * deferred to the main loop through subscribe; those that may wait on the cloud go through
 * subscribeOnWorker, which copies the payload and posts a job. All the callbacks hold references
 * to the context, worker or registration passed in, so these must live as long as messages can
 * arrive or jobs can run. A failed subscription is reported and the remaining ones are still
 * attempted, except that the registration channel reports through the start-up error macro.
 */
#include "ConfigureEventClient.h"

#include <memory>
#include <string>

#include "CloudRecordHandlers.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "FileToCloudHandler.h"
#include "HeartbeatManager.h"
#include "KelvaneErrorLog.h"
#include "Registration.h"
#include "RequestWorker.h"
#include "ServiceNoticeHandlers.h"
#include "StartupError.h"
#include "VirnGlobals.h"
#include "WeldRecordHandlers.h"

namespace KelvaneVIRN {

namespace {

// Subscribes `channel` with a handler of the context and the payload of type T, deferred to the
// main loop.
template <typename T>
int subscribe(Kelvane::EventClient& client, BusHandlerContext& context, const char* channel,
              void (*handler)(BusHandlerContext&, T&)) {
    // The cast to T relies on the T() prototype given to the same Subscribe call, so the two must
    // name the same type. The last argument, true, asks for deferred delivery.
    return client.Subscribe(
        channel,
        [&context, handler](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
            handler(context, *static_cast<T*>(payload));
        },
        T(), nullptr, true);
}

// Subscribes `channel` so that the handler runs on the worker with a copy of the payload. A
// replayed record already in hand is not queued twice; one the worker refuses stays unconfirmed,
// and the repository sends it again.
template <typename T>
int subscribeOnWorker(Kelvane::EventClient& client, BusHandlerContext& context, RequestWorker& worker,
                      const char* channel, void (*handler)(BusHandlerContext&, T&), bool replay) {
    // Not deferred, so the callback only copies and posts. It keeps `channel` as a bare pointer,
    // which must therefore stay valid as long as the subscription; the constants in namespace
    // channel do.
    return client.Subscribe(
        channel,
        [&context, &worker, handler, channel, replay](void*, Kelvane::KelvaneDataTypeBase* payload, int,
                                                      void*) {
            // The job runs after this callback has returned, so it cannot use the client's
            // payload. The shared pointer lets the job be copied without copying the record.
            auto copy = std::make_shared<T>(*static_cast<T*>(payload));
            // Id 17 on "delayed_error_log" gives the key "delayed_error_log:17"; the channel in
            // front keeps equal ids of different channels apart. A record without an id gets no
            // key, since all such records of a channel would otherwise share one and pass for
            // duplicates.
            const std::string key =
                replay && !copy->getId().empty() ? std::string(channel) + ":" + copy->getId() : "";
            const RequestWorker::Posted posted =
                worker.post([&context, handler, copy] { handler(context, *copy); }, key);
            // A refusal while powering down is expected and not logged.
            if (posted == RequestWorker::Posted::Refused && !gPoweringDownNow) {
                KLOG_ERROR("A message on {} was dropped: the cloud requests are too far behind", channel);
            }
        },
        T(), nullptr, false);
}

// Only logs, so one channel that fails does not keep the later ones from being subscribed.
void reportFailure(int result, const char* channel) {
    if (result != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}.", channel);
    }
}

}  // namespace

void configureEventClient(Kelvane::EventClient& client, BusHandlerContext& context, HeartbeatManager& manager,
                          KelvaneVIRNRegistration& registration, RequestWorker& worker) {
    // Set before the first subscription, so that code reaching the client through this global
    // finds it from the first message on.
    global_client = &client;

    // The repository asks until it is answered; a failure here shows as a sink that never answers.
    subscribe(client, context, channel::kReqSinkStatus, onReqSinkStatus);

    // These two follow the cloud connection, not the bus, and are called by the heartbeat manager.
    manager.OnConnected([&context] { onCloudConnected(context); });
    manager.OnDisconnected([&context] { onCloudDisconnected(context); });

    reportFailure(subscribe(client, context, channel::kWeldTriggerStart, onWeldTriggerStart),
                  channel::kWeldTriggerStart);
    reportFailure(subscribe(client, context, channel::kWeldTriggerEnd, onWeldTriggerEnd),
                  channel::kWeldTriggerEnd);
    // The replayed weld records go through the sampler on the worker: neither a long deferred
    // handler on the main thread nor a cloud that hangs holds up the other.
    reportFailure(subscribeOnWorker(client, context, worker, channel::kDelayedWeldTriggerStart,
                                    onDelayedWeldTriggerStart, true),
                  channel::kDelayedWeldTriggerStart);
    reportFailure(subscribeOnWorker(client, context, worker, channel::kDelayedWeldTraceData,
                                    onDelayedWeldTraceData, true),
                  channel::kDelayedWeldTraceData);
    reportFailure(subscribeOnWorker(client, context, worker, channel::kDelayedWeldTriggerEnd,
                                    onDelayedWeldTriggerEnd, true),
                  channel::kDelayedWeldTriggerEnd);

    // Written out instead of using subscribeOnWorker because the job needs the registration object
    // and neither the context nor the payload. It is posted without a key, so repeated requests
    // are not merged.
    const int registrationResult = client.Subscribe(
        "req_kelvane_virn_registration",
        [&worker, &registration](void*, Kelvane::KelvaneDataTypeBase*, int, void*) {
            if (worker.post([&registration] { registration.HandleRegistrationRequest(); }) ==
                    RequestWorker::Posted::Refused &&
                !gPoweringDownNow) {
                KLOG_ERROR("A registration request was dropped: the cloud requests are too far behind");
            }
        },
        Kelvane::RequestType(), nullptr, false);
    if (registrationResult != 0) {
        SERVICE_STARTUP_ERROR(registrationResult, "An error occurred while subscribing to kelvane_virn_registration.");
    }

    // Deferred to the main loop and not posted to the worker, so a power-down notice does not
    // queue behind slow cloud requests.
    reportFailure(subscribe(client, context, channel::kPowerDownStatus, onPowerDownStatus),
                  channel::kPowerDownStatus);
    reportFailure(subscribe(client, context, channel::kTimeSync, onTimeSync), channel::kTimeSync);
    reportFailure(subscribeOnWorker(client, context, worker, channel::kDelayedDeviceSettings,
                                    onDelayedDeviceSettings, true),
                  channel::kDelayedDeviceSettings);
    if (subscribeOnWorker(client, context, worker, channel::kDelayedErrorLog, onDelayedErrorLog, true) != 0) {
        KLOG_ERROR("An error occurred while subscribing to DELAYED_ERROR_LOG_CHANNEL.");
    }
    // Not a replayed record, so `replay` is false: no key is made, and two equal notices are both
    // posted.
    reportFailure(subscribeOnWorker(client, context, worker, channel::kFirmwareUpdateStart,
                                    onFirmwareUpdateStart, false),
                  channel::kFirmwareUpdateStart);
    reportFailure(
        subscribeOnWorker(client, context, worker, channel::kFirmwareUpdateEnd, onFirmwareUpdateEnd, false),
        channel::kFirmwareUpdateEnd);
    reportFailure(subscribe(client, context, channel::kMessageSerial, onMessageSerial),
                  channel::kMessageSerial);
    reportFailure(
        subscribeOnWorker(client, context, worker, channel::kDelayedNetworkInfo, onDelayedNetworkInfo, true),
        channel::kDelayedNetworkInfo);
    // Also posted without a key, so asking twice for the same file queues two jobs.
    reportFailure(subscribeOnWorker(client, context, worker, channel::kFileToCloud, onFileToCloud, false),
                  channel::kFileToCloud);
    // Stays off the worker although it is a replayed record: its handler only copies flags and
    // publishes a confirmation, with no cloud request to wait for.
    reportFailure(
        subscribe(client, context, channel::kDelayedDeviceCapabilities, onDelayedDeviceCapabilities),
        channel::kDelayedDeviceCapabilities);
}

}  // namespace KelvaneVIRN
