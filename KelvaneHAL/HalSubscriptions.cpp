/*
 * Connects bus channels to the carrier. activateSubscriptions publishes the identity and registers
 * one handler per channel; typed() turns each handler into the client's callback form, and
 * subscribe() reports a failure without stopping the rest. Handlers that send to the carrier are
 * deferred and run when the main loop calls ExecuteDeferredEventHandlers, while the others run on
 * the receive thread. Most handlers translate a payload into carrier commands, cutting values to
 * the byte widths the carrier takes. Battery voltage and the time of the last check-in are shared
 * with other threads through HalGlobals.
 */
#include "HalSubscriptions.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "CarrierClock.h"
#include "HalBusValues.h"
#include "HalGlobals.h"
#include "StartupError.h"
#include "KelvaneErrorLog.h"
#include "SystemCalls.h"

namespace {

using Kelvane::EventClient;
using Kelvane::KelvaneDataTypeBase;

constexpr unsigned short kReplyTimeoutMs = 200;

// Keeps the low 8 bits and drops the rest, unlike the saturating conversions in HalBusValues:
// 0x1FF gives 0xFF and 0x100 gives 0.
uint8_t lowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }
// Goes through uint32_t, so a negative value has a defined result: -1 gives 0xFF.
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }

// ctime's calendar text of a time's seconds (local time), with its own newline.
std::string calendarText(const Kelvane::DateTime& time) {
    const time_t seconds = static_cast<time_t>(time.getTime().tv_sec);
    char text[64] = {};
    struct tm local{};
    // The _r forms write into local buffers, so handlers on different threads do not share ctime's
    // static storage. On failure a bare newline stands in, which keeps the ending callers get
    // otherwise.
    if (localtime_r(&seconds, &local) == nullptr || asctime_r(&local, text) == nullptr) {
        return "\n";
    }
    return text;
}

void onPowerDown(HalHandlerContext& context, Kelvane::PowerDownStatus& status) {
    KLOG_INFO("Powerdown received from {} - {}.", status.get_nameOfCaller(), status.get_reasonForPowerdown());
    // Blocks the thread that runs the handler for the whole pause, so no other deferred handler
    // runs until it is over. Only then is the stop requested.
    std::this_thread::sleep_for(context.powerDownPause);
    context.stop();
}

void onWeldStart(Kelvane::WeldTriggerStart& start) {
    const std::string when = calendarText(start.get_timestamp());
    // Standard output depends on the verbosity; the KLOG line below is issued at any level.
    if (KelvaneErrorLog::gVerbosity >= 1) {
        std::printf("Weld Start %d  Time: %s\n", start.get_tag(), when.c_str());
    }
    KLOG_INFO("Weld started at {}", when);
}

void onWeldData(Kelvane::WeldTraceData& data) {
    // Samples are printed from level 2 and are not logged, since they arrive in bursts during a
    // weld.
    if (KelvaneErrorLog::gVerbosity >= 2) {
        auto& point = data.get_data();
        std::printf("Sample: %d, Voltage: %g, Current: %g, WFS: %g\n", data.get_sequence(), point.get_volts(),
                    point.get_amps(), point.get_wfs());
    }
}

void onWeldEnd(Kelvane::WeldTriggerEnd& end) {
    if (KelvaneErrorLog::gVerbosity >= 1) {
        std::printf("Weld %d End\n", end.get_tag());
    }
    auto& metrics = end.get_metrics();
    KLOG_INFO("Weld {} ended. Duration is {}s. Averages are {} Volts, {} Amps, {} IPM ", end.get_tag(),
              metrics.get_ArcDuration().get_Value(), metrics.get_AverageVoltage().get_Value(),
              metrics.get_AverageAmperage().get_Value(), metrics.get_AverageWFS().get_Value());
}

void onSystemLedStatus(CarrierCommInterface& carrier, Kelvane::SystemLedStatus& status) {
    // In this case the states are handed to UpdateLocalLEDStates and the refresh flag is raised,
    // with no SendLedUpdate from here. The test comes before the firmware check, so it takes
    // effect during an update too.
    if (status.get_doNotSendToCarrier()) {
        carrier.UpdateLocalLEDStates(&status);
        carrier.mForceLEDRefresh = true;
        return;
    }
    // The update is dropped, not queued: neither the local states nor the refresh flag change
    // here.
    if (carrier.FirmwareUpdateInProgress()) {
        return;
    }
    carrier.SendLedUpdate(CarrierCommInterface::ethernetLED, status.get_ethernetIsUp());
    carrier.SendLedUpdate(CarrierCommInterface::wifiLED, status.get_wifiIsUp());
    carrier.SendLedUpdate(CarrierCommInterface::operatorLED, status.get_operatorIsUp());
    carrier.SendLedUpdate(CarrierCommInterface::internetQuery, status.get_internetQueried());
    carrier.SendLedUpdate(CarrierCommInterface::internetLED, status.get_internetIsUp());
    carrier.SendLedUpdate(CarrierCommInterface::usbAccessLED, status.get_isAccessingUSB());
    // All six states have just been passed on, so a refresh asked for earlier is withdrawn.
    carrier.mForceLEDRefresh = false;
}

void onLedSettings(CarrierCommInterface& carrier, Kelvane::LedSettings& settings) {
    // Settings that arrive during a transfer are discarded here, and nothing sends them later by
    // itself.
    if (HalGlobals::gInhibitLEDUpdatesDuringFileTransfer) {
        return;
    }
    // The arguments are matched by position and all have the same type, so the compiler would not
    // notice a swap. The order is cloud, wifi, ethernet, USB, operator ID, green before yellow;
    // USB has green only.
    carrier.SendTarrowindLedSettings(lowByte(settings.get_cloudGreenLed()), lowByte(settings.get_cloudYellowLed()),
                                     lowByte(settings.get_wifiGreenLed()), lowByte(settings.get_wifiYellowLed()),
                                     lowByte(settings.get_ethernetGreenLed()),
                                     lowByte(settings.get_ethernetYellowLed()), lowByte(settings.get_usbGreenLed()),
                                     lowByte(settings.get_opIDGreenLed()), lowByte(settings.get_opIDYellowLed()));
}

void onQuorvantineSettings(CarrierCommInterface& carrier, Kelvane::QuorvantineSettings& settings) {
    std::printf("<<<<<< received Quorvantine Settings message from KelvaneQuorvantine >>>>>>>>\n");
    // Flags become 1 or 0, and the enums and tenth-second counts keep their low byte. The last two
    // values have their own conversions that limit them to 255, so 300 ms goes out as 255 and not
    // as 44.
    carrier.SendQuorvantineSettings(
        settings.get_is10KHzRawData() ? 1 : 0, lowByte(settings.get_currentSensorTypeEnum()),
        settings.get_useWireFeedSensor() ? 1 : 0, settings.get_useGasSensor() ? 1 : 0,
        lowByte(settings.get_gasTypeEnum()), lowByte(settings.get_preWeldDataTenthSeconds()),
        lowByte(settings.get_postWeldDataTenthSeconds()), weldEndRequirementByte(settings.get_weldEndRequirementMSecs()),
        weldStartThresholdByte(settings.get_weldStartCurrentThresholdAmps()));
}

void onFirmwareEnd(CarrierCommInterface& carrier, Kelvane::FirmwareUpdateEnd& end) {
    std::printf("<<<<<< Update Complete received by HAL >>>>>>>>\n");
    // The first byte is the phase, End or Fail according to the result, and the second is 0. The
    // length passed to SendCommand must match this array.
    const unsigned char phase[2] = {
        static_cast<unsigned char>(end.get_wasUpdateSuccessful() ? UpdatePhase_End : UpdatePhase_Fail), 0};
    carrier.SendCommand(CommCommands_UpdatePhase, 2, phase, kReplyTimeoutMs);
}

void onAdminAccess(CarrierCommInterface& carrier, EventClient& receiver, Kelvane::AdminAccessSettings& settings) {
    // A false result ends the handler, so the reboot and the power-down message follow only after
    // the carrier layer reports success.
    if (!carrier.SendAdminAccessStatus(settings)) {
        return;
    }
    KLOG_WARN("Rebooting system due to admin access request...");
    // Flushes the file systems before the reboot is asked for, so data still in the cache reaches
    // the disk.
    Kelvane::syncFileSystems();
    // The "&" lets the shell return at once, leaving time to publish the power-down message while
    // the system is going down.
    Kelvane::runSystemCommand("shutdown -r now &");
    Kelvane::PowerDownStatus status;
    status.set_isPoweringDown(true);
    status.set_nameOfCaller("HAL");
    status.set_reasonForPowerdown("Admin access status has been set");
    receiver.Publish("power_down_status", status);
}

void onIncomingCommands(CarrierCommInterface& carrier, Kelvane::IncomingCommands& commands) {
    // The two parts are independent: a message may carry server commands, a threshold, both or
    // neither.
    if (commands.get_currentSensorTypeReceived()) {
        carrier.SendServerCommands(commands);
    }
    // The fraction is cut, so 20.7 gives 20. A result of 0, as from 0.9, a negative value or NaN,
    // leaves the stored configuration as it is.
    const uint16_t threshold = arcStartThresholdLow16(commands.get_arcStartThreshold());
    if (threshold != 0) {
        carrier.UpdateStoredConfig(threshold);
    }
}

void onTimeSync(CarrierCommInterface& carrier, Kelvane::TimeSyncType& sync) {
    // Only a time that came from the cloud may set the carrier's clock; other sync messages are
    // ignored.
    if (!sync.get_receivedTimeFromCloud()) {
        return;
    }
    const Kelvane::DateTime server = sync.get_serverTimestamp();
    const std::string text = server.ToISO8601String();
    std::printf("Received time from Virn - %s\n", text.c_str());
    KLOG_INFO("Received {} from Virn", text);
    // Takes whole seconds since the epoch, so any fraction is lost. The result is empty for a time
    // that cannot be converted, and then no command is sent.
    const auto time = carrierTimeFromUtc(server.getTime().tv_sec);
    if (!time) {
        KLOG_ERROR("Time {} from Virn cannot be given to the carrier", text);
        return;
    }
    KLOG_INFO("Syncing Carrier to year {}, month {}, day {}. Hour {}, min {}, sec {}", time->year, time->month,
              time->day, time->hour, time->minute, time->second);
    std::printf("Setting STM to time received from VIRN\n");
    const auto bytes = toBytes(*time);
    // Size and data come from the same byte array, so the length follows the layout that toBytes
    // produces.
    carrier.SendCommand(CommCommands_SetRTC, static_cast<unsigned int>(bytes.size()), bytes.data(), kReplyTimeoutMs);
}

void onSystemHealth(Kelvane::SystemHealth& health) {
    // Only KelvaneQuorvantine's check-ins (process bit 0x1000 and above) keep raw data flowing.
    const uint32_t code = static_cast<uint32_t>(health.get_code()) & 0xFFFF;
    // HAL's own check-in code, 0x230, falls below the limit and does not refresh the timer. Bits
    // above the low 16 were masked off, so they cannot lift a code over it.
    if (code >= 0x1000) {
        // Read through HalGlobals so that a replacement clock applies here as well.
        HalGlobals::g_QuorvantineUpdateTimer = HalGlobals::monotonicNow();
    }
}

void onDelayedDeviceSettings(EventClient& receiver) {
    Kelvane::DeviceSettings settings;
    // Reports the last stored voltage without asking the carrier; until a first reply has been
    // stored this is 0.
    settings.set_batteryVoltage(static_cast<double>(HalGlobals::g_batteryVoltage.load()));
    receiver.Publish("delayed_device_settings", settings);
}

// A handler over the payload's own type. The bus client built the payload from the subscription's
// prototype, so the cast holds.
template <typename Payload, typename Handler>
Kelvane::EventCallback typed(Handler handler) {
    // The handler is copied into the callback, so it may outlive the call to typed(). Both casts
    // are unchecked: Payload must be the type of the prototype given to the same subscribe() call,
    // and client must point to an EventClient.
    return [handler](void* client, KelvaneDataTypeBase* payload, int, void*) {
        handler(*static_cast<EventClient*>(client), *static_cast<Payload*>(payload));
    };
}

// How a failed subscription is reported: the start-up error with its text, or only a log line.
enum class Report { StartupError, LogOnly };

// A failure is reported and swallowed, so one channel that cannot be subscribed does not keep the
// later ones from being tried.
void subscribe(EventClient& client, const char* channel, Kelvane::EventCallback callback,
               const KelvaneDataTypeBase& prototype, bool defer, Report report, const std::string& text = "",
               const std::string& logText = "") {
    const int result = client.Subscribe(channel, std::move(callback), prototype, nullptr, defer);
    if (result == 0) {
        return;
    }
    if (report == Report::LogOnly) {
        KLOG_ERROR("An error occurred while subscribing to {}.", channel);
        return;
    }
    SERVICE_STARTUP_ERROR(result, text);
    // logText is used when the log wording differs from the printed one; left empty, the same text
    // serves both.
    KLOG_ERROR("{} {}", logText.empty() ? text : logText, Kelvane::service::errorText(result));
}

}  // namespace

// The lambdas below keep references to context and carrier, so both must stay alive for as long as
// the client can call a handler.
void activateSubscriptions(HalHandlerContext& context) {
    EventClient& client = context.client;
    CarrierCommInterface& carrier = context.carrier;

    // Sent without waiting for a request, for processes that already listen; those that come later
    // ask with "req_hal_info". A failure is reported, and subscribing goes on.
    const int published = client.Publish("hal_info", context.identity);
    if (published != 0) {
        SERVICE_STARTUP_ERROR(published, "An error occurred while publishing HAL identity data.");
        KLOG_ERROR("An error occurred while publishing HAL identity data. {}",
                   Kelvane::service::errorText(published));
    }

    // Not deferred: the answer is published straight from the receive thread and only needs the
    // identity, which Start filled before this call.
    subscribe(client, "req_hal_info",
              typed<Kelvane::RequestType>([&context](EventClient& receiver, Kelvane::RequestType&) {
                  receiver.Publish("hal_info", context.identity);
              }),
              Kelvane::RequestType(), false, Report::StartupError,
              "An error occurred while subscribing to HalIdentityRequest.");
    // Deferred because the handler sleeps; on the receive thread that pause would hold up all
    // incoming messages.
    subscribe(client, "power_down_status",
              typed<Kelvane::PowerDownStatus>(
                  [&context](EventClient&, Kelvane::PowerDownStatus& status) { onPowerDown(context, status); }),
              Kelvane::PowerDownStatus(), true, Report::LogOnly);
    // The weld channels only print and log, which is safe on the receive thread. Taken there, a
    // weld's burst of trace samples never enters the bounded deferred queue, where it would crowd
    // out (and drop) a power-down or a carrier message arriving during the weld.
    subscribe(client, "weld_trigger_start",
              typed<Kelvane::WeldTriggerStart>([](EventClient&, Kelvane::WeldTriggerStart& s) { onWeldStart(s); }),
              Kelvane::WeldTriggerStart(), false, Report::StartupError,
              "An error occurred while subscribing to WeldTriggerStart.");
    subscribe(client, "weld_trace_data",
              typed<Kelvane::WeldTraceData>([](EventClient&, Kelvane::WeldTraceData& d) { onWeldData(d); }),
              Kelvane::WeldTraceData(), false, Report::StartupError,
              "An error occurred while subscribing to WeldTraceDataPoint.");
    subscribe(client, "weld_trigger_end",
              typed<Kelvane::WeldTriggerEnd>([](EventClient&, Kelvane::WeldTriggerEnd& e) { onWeldEnd(e); }),
              Kelvane::WeldTriggerEnd(), false, Report::StartupError,
              "An error occurred while subscribing to WeldTriggerEnd.",
              "An error occurred while subscribing to WeldTriggerEnd");
    // From here to "time_sync" the channels are deferred, so their carrier commands, some with a
    // reply timeout, do not hold up the receive thread. Handlers run in Periodic and share its
    // thread with the status report.
    subscribe(client, "system_led_status",
              typed<Kelvane::SystemLedStatus>(
                  [&carrier](EventClient&, Kelvane::SystemLedStatus& s) { onSystemLedStatus(carrier, s); }),
              Kelvane::SystemLedStatus(), true, Report::StartupError,
              "An error occurred while subscribing to system_led_Status.");
    subscribe(client, "led_settings",
              typed<Kelvane::LedSettings>(
                  [&carrier](EventClient&, Kelvane::LedSettings& s) { onLedSettings(carrier, s); }),
              Kelvane::LedSettings(), true, Report::StartupError,
              "An error occurred while subscribing to LED_SETTINGS_TYPE.");
    subscribe(client, "quorvantine_settings",
              typed<Kelvane::QuorvantineSettings>(
                  [&carrier](EventClient&, Kelvane::QuorvantineSettings& s) { onQuorvantineSettings(carrier, s); }),
              Kelvane::QuorvantineSettings(), true, Report::StartupError,
              "An error occurred while subscribing to QUORVANTINE_SETTINGS_TYPE.");
    // Passed to the carrier layer directly, with no conversion or check on the way.
    subscribe(client, "carrier_file",
              typed<Kelvane::CarrierFileInfo>(
                  [&carrier](EventClient&, Kelvane::CarrierFileInfo& f) { carrier.DispatchCarrierFiles(f); }),
              Kelvane::CarrierFileInfo(), true, Report::StartupError,
              "An error occurred while subscribing to carrier_file.");
    subscribe(client, "firmware_update_end",
              typed<Kelvane::FirmwareUpdateEnd>(
                  [&carrier](EventClient&, Kelvane::FirmwareUpdateEnd& e) { onFirmwareEnd(carrier, e); }),
              Kelvane::FirmwareUpdateEnd(), true, Report::StartupError,
              "An error occurred while subscribing to firmware_update_end.");
    // Takes the receiver as well as the carrier, because an accepted change also publishes
    // "power_down_status".
    subscribe(client, "admin_access",
              typed<Kelvane::AdminAccessSettings>([&carrier](EventClient& receiver, Kelvane::AdminAccessSettings& s) {
                  onAdminAccess(carrier, receiver, s);
              }),
              Kelvane::AdminAccessSettings(), true, Report::StartupError,
              "An error occurred while subscribing to admin_access.");
    subscribe(client, "incoming_commands",
              typed<Kelvane::IncomingCommands>(
                  [&carrier](EventClient&, Kelvane::IncomingCommands& c) { onIncomingCommands(carrier, c); }),
              Kelvane::IncomingCommands(), true, Report::StartupError,
              "An error occurred while subscribing to incoming_commands.");
    subscribe(client, "time_sync",
              typed<Kelvane::TimeSyncType>(
                  [&carrier](EventClient&, Kelvane::TimeSyncType& t) { onTimeSync(carrier, t); }),
              Kelvane::TimeSyncType(), true, Report::StartupError, "An error occurred while subscribing to time_sync.");
    // A lost subscription here is only logged, but the check-in timer would then stay at its start
    // value.
    subscribe(client, "system_health",
              typed<Kelvane::SystemHealth>([](EventClient&, Kelvane::SystemHealth& h) { onSystemHealth(h); }),
              Kelvane::SystemHealth(), true, Report::LogOnly);
    // The requester gets its answer on a separate channel, "delayed_device_settings", once the
    // main loop reaches the deferred handler.
    subscribe(client, "req_delayed_device_settings",
              typed<Kelvane::RequestType>([](EventClient& receiver, Kelvane::RequestType&) {
                  onDelayedDeviceSettings(receiver);
              }),
              Kelvane::RequestType(), true, Report::LogOnly);
}
