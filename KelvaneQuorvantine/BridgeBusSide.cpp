/*
 * Connects the bridge's device state to the event bus. configureEventClient registers a handler
 * for each channel, mostly through the subscribe template, which casts the payload to its message
 * type and tells of a failed subscription. Deferred handlers then run on the main thread, where
 * they update the device status, the slot mirror and the configuration and raise flags that the
 * main loop works off; the power-down handler runs on the receive thread instead. The handlers
 * share one BusSideContext by reference, and a null hub or link in it skips the steps that need
 * one.
 */
#include "KelvaneQuorvantine/BridgeBusSide.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "EventClient.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/QuorvantineConnectionHandlers.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "Common/MemorySlots/MemorySlotEntry.h"
#include "SystemPaths.h"

namespace {

// The "api_error" code that gets an extra console line; the error still goes on to the hub like
// any other.
constexpr int kApiDataMissing = 17;

// Flushes after each line, because stdout is fully buffered when it is a pipe or a file and the
// line would otherwise show up late.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

// Deferred waits for the main thread to run the client's handlers; Immediate runs on the receive
// thread, so such a handler must keep to state that is made for sharing between threads.
enum class Run { Deferred, Immediate };

// How a failed subscription is told: the three wordings the channels have always used.
enum class Report { Log, LogWithResult, Console, Ignore };

// The payload is cast to T without a check, so T must be the type that the channel carries.
// Callers name T themselves, since it cannot be deduced from a lambda. The stored lambda copies
// the handler but only refers to the context, which is why the context has to outlive the
// subscription.
template <typename T>
void subscribe(Kelvane::EventClient& client, BusSideContext& context, const char* channel, Report report,
               std::function<void(BusSideContext&, T&)> handler, Run run = Run::Deferred) {
    const int result = client.Subscribe(
        channel,
        [&context, handler](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
            handler(context, *static_cast<T*>(payload));
        },
        T(), nullptr, run == Run::Deferred);
    // Zero is success. A failure is only told, not returned, so configureEventClient goes on with
    // the next channel.
    if (result == 0) {
        return;
    }
    switch (report) {
        case Report::Log:
            KLOG_ERROR("An error occurred while subscribing to {}.", channel);
            break;
        case Report::LogWithResult:
            KLOG_ERROR("An error occurred while subscribing to {}:{}.", channel, result);
            break;
        case Report::Console:
            say(std::string("An error occurred while subscribing to ") + channel);
            break;
        case Report::Ignore:
            break;
    }
}

// Gives an empty string for a missing member, a value that is not a string, and a null document:
// cJSON's lookup and type check both accept null, so a failed parse needs no check of its own at
// the caller.
std::string textMember(cJSON* document, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, name);
    return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
}

}  // namespace

// A null link is reported as not connected rather than left unanswered, so whoever asked still
// gets a status. One connected host is enough to count as connected.
void publishSinkStatus(Kelvane::EventClient& client, const Quorvantine::QuorvantineInterface* link) {
    Kelvane::SinkStatus status;
    status.set_sinkName("quorvantine");
    status.set_connected(link != nullptr && link->ConnectedHosts() >= 1);
    client.Publish("sink_status", status);
}

// The two versions fall back separately: a file with only "SDKVersion" gives that SDK and
// "Unknown" for the kernel. A file that cannot be opened, or that does not parse, leaves both at
// "Unknown".
BuildVersions ReadBuildVersions(const std::string& path) {
    BuildVersions versions;
    std::ifstream file(Kelvane::systemPath(path));
    if (!file) {
        KLOG_WARN("BuildVersion file could not be opened");
        return versions;
    }
    std::stringstream text;
    text << file.rdbuf();
    // The pointer frees the parsed tree on return. textMember copies its text into a std::string,
    // so nothing returned points into the tree.
    std::unique_ptr<cJSON, void (*)(cJSON*)> document(cJSON_Parse(text.str().c_str()), cJSON_Delete);
    const std::string kernel = textMember(document.get(), "YoctoVersion");
    if (!kernel.empty()) {
        versions.kernel = kernel;
    } else {
        KLOG_WARN("Kernel version not found in BuildVersion file");
    }
    const std::string sdk = textMember(document.get(), "SDKVersion");
    if (!sdk.empty()) {
        versions.sdk = sdk;
    } else {
        KLOG_WARN("SDK version not found in BuildVersion file");
    }
    return versions;
}

namespace BridgeBusHandlers {

void onReqSinkStatus(Kelvane::EventClient& client, BusSideContext& context) {
    publishSinkStatus(client, context.link);
}

// Turns the repeated connection reports into an event for the main loop by comparing each with the
// last known state. With the state at false, the reports true, true, false raise the event at the
// first and the third.
void onPowerSourceConnection(BusSideContext& context, Kelvane::PowerSourceConnection& message) {
    auto& connected = Quorvantine::Globals::isTarrowindConnected;
    // Only a change is an event: a repeated report must not ask "hal_info" again.
    if (message.get_isConnected() != connected.load()) {
        connected = message.get_isConnected();
        // This is a flag and not a count: two changes before the main loop clears it show as one
        // event, and the atomic then holds the latest state.
        context.state.newTarrowindConnectionEvent = true;
    }
}

// Takes over what the machine says about itself, then starts the work that waits for it: the
// library report, the memory slots, the torch operation and the displays. The fields are filled
// first, so that the identity sent to the PC at the end carries the new values.
void onDeviceIdentity(BusSideContext& context, Kelvane::DeviceIdentity& message) {
    say("DEVICE_IDENTITY pub/sub message from KelvaneModule");
    DeviceStatus& status = context.deviceStatus;
    const uint32_t powerSourceType = message.get_powerSourceType();
    // Type 0 leaves the stored type and amperage class alone. Types 1 and 2 set the class to 350
    // and 500; another type is stored while the class stays as it was.
    if (powerSourceType != 0) {
        status.SetPowerSourceType(static_cast<uint8_t>(powerSourceType));
        if (powerSourceType == 1) {
            status.SetTWAmperageClass(350.0f);
        } else if (powerSourceType == 2) {
            status.SetTWAmperageClass(500.0f);
        }
        KLOG_INFO("[WATCHING] Power source type:{}, amperage class:{}", powerSourceType, status.GetTWAmperageClass());
    }
    status.SetFeederType(static_cast<uint8_t>(message.get_feederType()));
    status.SetIsFeederDual(static_cast<uint8_t>(message.get_feederIsDual()));
    // An empty text keeps the stored value, so an identity that lacks some fields does not wipe
    // what an earlier one delivered.
    auto copyUnlessEmpty = [](const std::string& text, auto setter) {
        if (!text.empty()) {
            setter(text);
        }
    };
    copyUnlessEmpty(message.get_powerSourceStockNumber(), [&](const std::string& t) { status.SetTWStockNumber(t); });
    copyUnlessEmpty(message.get_powerSourceFirmwareRev(),
                    [&](const std::string& t) { status.SetTWControlFirmwareRev(t); });
    copyUnlessEmpty(message.get_feederFirmwareRev(),
                    [&](const std::string& t) { status.SetFerrovyMotorCntlFirmwareRev(t); });
    copyUnlessEmpty(message.get_programSetPartNumber(),
                    [&](const std::string& t) { status.SetProgramSetPartNumber(t); });
    copyUnlessEmpty(message.get_standardLibraryPartNUmber(),
                    [&](const std::string& t) { status.SetWeldLibraryPartNumber(t); });
    copyUnlessEmpty(message.get_custommLibraryPartNumber(),
                    [&](const std::string& t) { status.SetCustomWeldLibraryPartNumber(t); });
    status.SetFerrovyVeskarUIFirmwareRev("unknown");
    status.SetTWSerialNumber(message.get_powerSourceReportedSerialNumber());
    // RunUploadStep holds a pending identity upload back until this is set, and the library and
    // memory slot uploads wait behind it.
    status.SetDeviceIdentityReceived(true);

    // Without a hub no library report is requested here, but the memory slots are still asked for
    // below.
    if (context.hub != nullptr) {
        context.hub->ActionRequestWeldLibraryReport();
    }
    context.deviceSlots.RequestAllMemorySlotsFromAPI();
    status.RequestLTDTorchOperation();
    status.UpdateTarrowindQVIcons();
    status.UpdateTarrowindUI(true);
    // A PC that is already connected gets the identity at once; with no connection the send is
    // skipped.
    if (status.DoesQuorvantineInterfaceHaveAConnection()) {
        status.SendDeviceIdentityMessage();
    }
}

// Loads a library once the machine has it ready, and starts a new upload when a connected PC would
// otherwise keep the old one. A report that is not ready is logged and changes nothing.
void onWeldLibraryReport(BusSideContext& context, Kelvane::WeldProcessLibraryReport& message) {
    say("WELD LIBRARY REPORT pub/sub message from KelvaneModule");
    if (!message.get_IsJsonReportReady()) {
        KLOG_ERROR("WELD_LIBRARY_REPORT pub/sub message from KelvaneModule - FAILURE.");
        return;
    }
    // The library often comes after the PC connected (the machine's programs are read late, and
    // may be read again) and the PC keeps what it was sent: a changed library goes to it as at
    // its connect. Without a PC, its connect uploads the library anyway.
    if (context.deviceSlots.ReplyFromWeldLibraryRequestFromAPI() && context.hub != nullptr &&
        IsQuorvantineConnected()) {
        // The reply call stands first in the condition, so the library is taken over even without
        // a hub or a PC. The upload is restarted before the flag is raised; RunUploadStep then
        // keeps working on it until it is complete.
        context.deviceSlots.RestartWeldLibraryUpload();
        context.hub->Context().flags.UploadWeldLibrary = true;
    }
}

// Brings the lock, the units and the language in line with the machine's global settings. Lock
// state and language are passed on with every reply, the two selections only when they changed.
void onGlobalMemorySlotReply(BusSideContext& context, Kelvane::GlobalMemorySlotDownload& message) {
    DeviceStatus& status = context.deviceStatus;
    DeviceConfiguration& configuration = context.deviceConfiguration;
    // A negative lock code leaves the stored code untouched; otherwise its low 16 bits are stored.
    if (message.get_LockCode() >= 0) {
        status.SetLockCode(static_cast<uint16_t>(message.get_LockCode() & 0xFFFF));
    }
    status.SetLocked(static_cast<uint8_t>(message.get_Locked()));
    // Both setters run as statements of their own, before the "or" below, so a changed unit cannot
    // short-circuit the language update away.
    const bool metricSet = configuration.SetTarrowindMetricSelection(static_cast<uint16_t>(message.get_MetricUnits()));
    const bool languageSet =
        configuration.SetTarrowindLanguageSelection(static_cast<uint16_t>(message.get_LanguageIndex()));
    // Counts as changed when the setter says so or when the downloaded value still differs from
    // the current one.
    const bool metricChanged = metricSet || configuration.IsDownloadedMetricSelectionDifferentFromCurrent();
    const bool languageChanged = languageSet || configuration.IsDownloadedLanguageSelectionDifferentFromCurrent();

    status.UpdateQuorvantineSystemLockState(false);
    status.UpdateLangauge(configuration.GetTarrowindLanguageSelection());
    if (metricChanged) {
        status.UpdateQuorvantineMetricSelectState(configuration.GetTarrowindMetricSelection());
    }
    if (languageChanged) {
        status.UpdateQuorvantineLanguageSelectState(configuration.GetTarrowindLanguageSelection());
    }
    // One change is enough to sync and save both. An unchanged reply skips the two calls, so
    // repeated replies do not rewrite the configuration file from here.
    if (metricChanged || languageChanged) {
        configuration.SyncDownloadedData();
        configuration.UpdateConfigurationFile();
    }
}

// Only the app version is kept, in the device status; the rest is printed or logged. The kernel
// and SDK versions come from the build file, which is read again for each message.
void onCarrierInfo(BusSideContext& context, Kelvane::CarrierInfo& message) {
    const BuildVersions versions = ReadBuildVersions(context.buildVersionFile);
    context.deviceStatus.SetKelvaneSTMFirmwareRev(message.get_appVersion());
    say("KelvaneQuorvantine - Receive Carrier Info");
    say("   * Kernael Version: " + versions.kernel);
    say("   * SDK Version: " + versions.sdk);
    say("   * Carrier HAL Version: " + std::to_string(message.get_HALVersion()));
    say("   * Carrier App Version: " + message.get_appVersion());
    say("   * Carrier Boot Version: " + message.get_bootloaderVersion());
    KLOG_INFO("Received Carrier info - App: {}, Boot: {}", message.get_appVersion(), message.get_bootloaderVersion());
}

// Runs on the receive thread, so it leaves the device status and the other main-thread objects
// alone. A later message with false clears the flag but does not take back a stop already
// requested.
void onPowerDownStatus(BusSideContext& context, Kelvane::PowerDownStatus& message) {
    const bool poweringDown = message.get_isPoweringDown();
    // Set before the stop is requested, so the flag already stands when the process begins to
    // stop.
    context.state.isPoweringDown = poweringDown;
    // requestStop may be unset, and calling an empty std::function throws.
    if (poweringDown && context.requestStop) {
        context.requestStop();
    }
    KLOG_INFO("System is powering down = {}. If true, ignoring voltage comming from the SPI.", poweringDown);
    // Flushed now, because lines still in the logger's buffer would be lost when the power goes.
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    std::printf("System is powering down = %d. If true, ignoring voltage comming from the SPI.\n",
                poweringDown ? 1 : 0);
    std::fflush(stdout);
}

}  // namespace BridgeBusHandlers

// Two channels, "req_sink_status" and "req_is_process_go", are subscribed directly: their handlers
// publish an answer and need the client, which the template does not hand to a handler. The client
// and the context are captured by reference and must stay alive while handlers can run.
void configureEventClient(Kelvane::EventClient& client, BusSideContext& context) {
    using namespace BridgeBusHandlers;
    // The data repository keeps asking until some sink answers connected; the reply goes out
    // through the same client.
    client.Subscribe(
        "req_sink_status",
        [&context, &client](void*, Kelvane::KelvaneDataTypeBase*, int, void*) { onReqSinkStatus(client, context); },
        Kelvane::RequestType(), nullptr, true);

    subscribe<Kelvane::TorchDisable>(client, context, "torch_disable_state", Report::LogWithResult,
                                     [](BusSideContext& c, Kelvane::TorchDisable& m) {
                                         say("TORCH_DISABLE_STATE pub/sub message from KelvaneModule");
                                         c.deviceStatus.HandleTorchDisableReponse(m.get_DisableLeft(),
                                                                                  m.get_DisableRight());
                                     });
    subscribe<Kelvane::LtdTorchButtonRequest>(
        client, context, "ltd_torch_button_request", Report::Log,
        [](BusSideContext& c, Kelvane::LtdTorchButtonRequest& m) {
            say("LTD_TORCH_BUTTON_REQUEST pub/sub message from KelvaneModule");
            say("pre ActionLTDButtonEvent() - button_id= " + std::to_string(m.get_EventEnum()));
            if (c.hub != nullptr) {
                c.hub->ActionLTDButtonEvent(static_cast<int>(m.get_EventEnum()));
            }
        });
    subscribe<Kelvane::QuorvantineOperator>(
        client, context, "quorvantine_operator", Report::Log, [](BusSideContext& c, Kelvane::QuorvantineOperator& m) {
            say("QUORVANTINE_OPERATOR pub/sub message received.");
            // The key is passed to the device status below but left out of the console line.
            say("pre USB Operator Login/Logout: " + m.get_name() + " Login? " + yesNo(m.get_islogin()) +
                "  KelvaneUSB? " + yesNo(m.get_fromkelvaneusb()));
            c.deviceStatus.QuorvantineOperatorEvent(m.get_name(), m.get_key(), m.get_fromkelvaneusb(),
                                                    m.get_islogin());
        });
    subscribe<Kelvane::PowerSourceConnection>(client, context, "power_source_connection", Report::Log,
                                              onPowerSourceConnection);
    subscribe<Kelvane::ProcessGo>(client, context, "process_go", Report::Log,
                                  [](BusSideContext& c, Kelvane::ProcessGo& m) {
                                      say("KelvaneQuorvantine process go message received.");
                                      // Keeps the state in the context, where the main loop's
                                      // start gate and the "req_is_process_go" answer read it.
                                      c.state.processIsGoing.set_isGoing(m.get_isGoing());
                                  });
    // Answers with the state last stored by "process_go", or with a default ProcessGo before the
    // first one.
    if (client.Subscribe(
            "req_is_process_go",
            [&context, &client](void*, Kelvane::KelvaneDataTypeBase*, int, void*) {
                client.Publish("is_process_go", context.state.processIsGoing);
            },
            Kelvane::RequestType(), nullptr, true) != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}.", "req_is_process_go");
    }
    subscribe<Kelvane::ShimErrorMessage>(
        client, context, "api_error", Report::Log, [](BusSideContext& c, Kelvane::ShimErrorMessage& m) {
            say("API Error pub/sub message from KelvaneModule.");
            if (m.get_ErrorCode() == kApiDataMissing) {
                say("*API DATA MISSING*!");
            }
            if (c.hub != nullptr) {
                // The PC message has 16 bits for the code, so only the low 16 are passed on; the
                // comparison above uses the full code.
                c.hub->SendAPIErrorMessageToQuorvantine(static_cast<uint16_t>(m.get_ErrorCode() & 0xFFFF),
                                                        m.get_ErrorString());
            }
        });
    subscribe<Kelvane::DeviceIdentity>(client, context, "device_identity", Report::Log, onDeviceIdentity);
    subscribe<Kelvane::WeldProcessLibraryReport>(client, context, "weld_process_library_report", Report::Log,
                                                 onWeldLibraryReport);
    subscribe<Kelvane::MemorySlotSettingsReport>(client, context, "memory_slot_settings_report", Report::Console,
                                                 [](BusSideContext& c, Kelvane::MemorySlotSettingsReport& m) {
                                                     MemorySlotEntry entry;
                                                     entry.ConvertFrom(m);
                                                     c.deviceSlots.MemorySlotReportFromAPI(entry);
                                                 });
    subscribe<Kelvane::GlobalMemorySlotDownload>(client, context, "memory_slot_settings_global_reply",
                                                 Report::Console, onGlobalMemorySlotReply);
    subscribe<Kelvane::WeldControlDownloadReport>(
        client, context, "memory_slot_settings_weld_control_reply", Report::Console,
        [](BusSideContext& c, Kelvane::WeldControlDownloadReport& m) {
            say("         id = " + std::to_string(m.get_Id()));
            say(" arc length = " + std::to_string(m.get_ArcLength()));
            say("    voltage = " + std::to_string(m.get_Voltage()));
            say("        wfs = " + std::to_string(m.get_WireFeedSpeed()));
            say("arc control = " + std::to_string(m.get_ArcControl()));
            // Arc length is the one signed value here: -5 is masked to 0xFFFB, and the cast to
            // int16_t makes it -5 again. The others are passed on as unsigned 16-bit values.
            c.deviceSlots.MemorySlotWeldControlReportFromAPI(
                static_cast<uint16_t>(m.get_Id()), static_cast<int16_t>(m.get_ArcLength() & 0xFFFF),
                static_cast<uint16_t>(m.get_Voltage()), static_cast<uint16_t>(m.get_WireFeedSpeed()),
                static_cast<uint16_t>(m.get_ArcControl()));
        });
    subscribe<Kelvane::SystemLockMemoryState>(
        client, context, "system_lock_memory_reply", Report::Console,
        [](BusSideContext& c, Kelvane::SystemLockMemoryState& m) {
            say(std::string("SystemLockMemoryState, Disable = ") + (m.get_Lock() ? "True" : "False"));
            // True means that memory slot selection is disabled, as the console line above prints
            // it.
            c.deviceStatus.ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI(m.get_Lock());
        });
    subscribe<Kelvane::CarrierInfo>(client, context, "carrier_info", Report::Log, onCarrierInfo);
    // Runs on the receive thread, so a main loop busy with a weld still stops at once.
    subscribe<Kelvane::PowerDownStatus>(client, context, "power_down_status", Report::Log, onPowerDownStatus,
                                        Run::Immediate);

    // Both are dereferenced, so both must be set. By now the channels have been subscribed, ahead
    // of the link's connect handler.
    if (context.link != nullptr && context.hub != nullptr) {
        Quorvantine::installQuorvantineConnectionHandlers(*context.link, &client, *context.hub);
    }
}
