// KelvaneModule's bus subscriptions and their handlers. All are deferred: they run on the main
// thread inside the pass's ExecuteDeferredEventHandlers, where the module object and the facade
// may be used.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneLib/PeerPaths.h"
#include "KelvaneModule/ModuleChangeLog.h"
#include "KelvaneModule/ModuleConsole.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "KelvaneModule/ModuleProgram.h"
#include "KelvaneModule/ModuleTestLog.h"
#include "KelvaneModule/Utf16Text.h"

namespace KelvaneApi {

namespace {


// A deferred handler over the payload's own type; the client built the payload from the
// subscription's prototype, so the cast holds.
template <typename Payload, typename Handler>
Kelvane::EventCallback typed(Handler handler) {
    return [handler](void*, Kelvane::KelvaneDataTypeBase* payload, int, void*) {
        handler(*static_cast<Payload*>(payload));
    };
}

template <typename Payload, typename Handler>
void subscribe(Kelvane::EventClient& client, const char* channel, Handler handler) {
    const int status = client.Subscribe(channel, typed<Payload>(std::move(handler)), Payload(), nullptr, true);
    if (status != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}:{}.", channel, status);
    }
}

// One LED field's contribution to the status-bar word.
uint16_t ledBits(uint32_t value, uint16_t one, uint16_t two) {
    return value == 1 ? one : value == 2 ? two : 0;
}

}  // namespace

uint16_t StatusBarWord(Kelvane::LedSettings& leds) {
    return static_cast<uint16_t>(
        ledBits(leds.get_cloudGreenLed(), 0x0001, 0x0005) | ledBits(leds.get_cloudYellowLed(), 0x0002, 0x0006) |
        ledBits(leds.get_ethernetGreenLed(), 0x0008, 0x0028) | ledBits(leds.get_ethernetYellowLed(), 0x0010, 0x0030) |
        ledBits(leds.get_wifiGreenLed(), 0x0040, 0x0140) | ledBits(leds.get_wifiYellowLed(), 0x0080, 0x0180) |
        ledBits(leds.get_opIDGreenLed(), 0x0200, 0x0A00) | ledBits(leds.get_opIDYellowLed(), 0x0400, 0x0C00));
}

void ModuleProgram::ActivateSubscriptions() {
    ModuleSay("+++++ Module - Activate subscriptions");
    Kelvane::EventClient& c = mClient;
    TarrowindFlags& flags = *mShim.GetTarrowindFlagsDelegate();
    CModuleShim& shim = mShim;

    subscribe<Kelvane::ModuleLogEnables>(c, "module_log_enables",
                                         [this](auto& enables) { receiveModuleLogEnables(enables); });
    subscribe<Kelvane::USBDetection>(c, "usb_detction", [this](auto& usb) { receiveUSBDetection(usb); });
    subscribe<Kelvane::LedSettings>(c, "led_settings", [this](auto& leds) { receiveLedSettings(leds); });
    subscribe<Kelvane::UIMenuStatus>(c, "uimenu_status", [this](auto& status) {
        mModule.mStatusLogic.HandleUIMenuStatus(status.get_statusType(), status.get_statusInfo());
    });
    subscribe<Kelvane::QuorvantineLedFlags>(c, "quorvantine_led_flags",
                                            [this](auto& icons) { receiveQuorvantineFlags(icons); });
    subscribe<Kelvane::TorchDisable>(c, "torch_disable_request",
                                     [this](auto& request) { receiveTorchDisableRequest(request); });
    subscribe<Kelvane::LtdTorchConfiguration>(c, "ltd_torch_configuration", [&flags](auto& torches) {
        flags.SetSystemLTDTorchEnable(torches.get_EnabledLeft(), torches.get_EnabledRight(), true);
    });
    subscribe<Kelvane::SystemLockMemoryState>(c, "system_lock_memory_request",
                                              [&flags](auto& lock) { flags.SetSystemLockMemory(lock.get_Lock()); });
    subscribe<Kelvane::WeldProcessLibraryRequest>(c, "weld_process_library_request",
                                                  [this](auto& request) { receiveWeldLibraryRequest(request); });
    subscribe<Kelvane::GetMemorySlotSettingsRequest>(
        c, "get_memory_slot_settings_request", [this](auto& request) { receiveGetMemorySlotSettingsRequest(request); });
    subscribe<Kelvane::WeldControlDownloadRequest>(c, "set_memory_slot_settings_weld_control_request",
                                                   [this, &shim](auto& request) {
                                                       if (!shim.RequestDownloadWeldControlMemorySlot(request)) {
                                                           PublishApiError();
                                                       }
                                                   });
    subscribe<Kelvane::FleetManagementDownloadSummary>(
        c, "memory_slot_download_summary", [this, &shim](auto& summary) {
            if (!shim.RequestDownloadFleetManagementMemorySlots(summary.get_NumberOfIncomingSlots())) {
                PublishApiError();
            }
        });
    subscribe<Kelvane::FleetManagementDownloadRequest>(
        c, "set_memory_slot_settings_all_request", [&shim](auto& slot) { shim.EnqueueMemorySlotForDownload(slot); });
    subscribe<Kelvane::GlobalMemorySlotDownload>(c, "set_memory_slot_settings_global_request",
                                                 [this, &shim](auto& settings) {
                                                     if (!shim.RequestDownloadGlobalMemorySlot(settings)) {
                                                         PublishApiError();
                                                     }
                                                 });
    subscribe<Kelvane::CarrierInfo>(c, "carrier_info", [this](auto& info) { receiveCarrierInfo(info); });
    subscribe<Kelvane::QuorvantineOperator>(c, "quorvantine_operator",
                                            [this](auto& op) { receiveQuorvantineOperatorInfo(op); });
    subscribe<Kelvane::CanKelvaneUpdateCode>(c, "request_power_source_to_enter_service_mode_for_update",
                                             [&shim](auto&) {
                                                 std::printf("++++ KelvaneModule + Received request for service mode.\n");
                                                 std::fflush(stdout);
                                                 shim.NotifyPowerSourceThatKelvaneWantsToUpdate();
                                             });
    subscribe<Kelvane::RequestType>(c, "device_identity_request", [this](auto&) { receiveDeviceIdentityRequest(); });
    subscribe<Kelvane::ProcessReady>(c, "process_ready", [this](auto& ready) { receiveProcessReady(ready); });
}

void ModuleProgram::receiveModuleLogEnables(Kelvane::ModuleLogEnables& enables) {
    gLogToConsole = enables.get_ModuleLogToConsoleEnable();
    if (gLogToConsole) {
        ModuleSay("+++++++ Console Logging Enabled +++++");
        if (gIntegrationLogInitialized && gModuleTestLogger) {
            gModuleTestLogger->info("+++++++ Console Logging Enabled +++++");
        }
    }

    CKelvaneModule::MODULE_LOG_FLAGS_t& switches = mModule.mModuleLogFlags;
    const std::pair<bool*, bool> settings[] = {
        {&switches.logStaticChanges, enables.get_ModuleLogStaticChangesEnable()},
        {&switches.logStateChanges, enables.get_ModuleLogStateChangesEnable()},
        {&switches.logErrorChanges, enables.get_ModuleLogErrorChangesEnable()},
        {&switches.logLifeChanges, enables.get_ModuleLogLifeChangesEnable()},
        {&switches.logWeldData, enables.get_ModuleLogWeldDataEnable()},
        {&switches.logWeldMetaData, enables.get_ModuleLogWeldMetaDataEnable()},
        {&switches.logStaticSettings, enables.get_ModuleLogStaticSettingsEnable()},
        {&switches.logWeldMetaDataSettings, enables.get_ModuleLogWeldMetaDataSettingsEnable()},
    };
    static const char* const lines[] = {
        "+++++++ Static Changes Log Enabled +++++",     "+++++++ State Changes Log Enabled +++++",
        "+++++++ Error Changes Log Enabled +++++",      "+++++++ Life Changes Log Enabled +++++",
        "+++++++ Weld Data Changes Log Enabled +++++",  "+++++++ Weld Meta Data Changes Log Enabled +++++",
        "+++++++ Static Settings Log Enabled +++++",    "+++++++ Weld Meta Data Settings Log Enabled +++++",
    };
    bool any = false;
    for (const auto& setting : settings) {
        *setting.first = setting.second;
        any = any || setting.second;
    }

    if (any) {
        const bool existed = gModuleTestLogger != nullptr;
        // A second logger of the same name would be refused; the one there keeps serving.
        InitTestLogger(kModuleTestLoggerName);
        if (gLogToConsole) {
            ModuleSay("Kelvane Module log startup");
        }
        if (existed) {
            gModuleTestLogger->info("Kelvane Module log startup");
        }
        gIntegrationLogInitialized = gModuleTestLogger != nullptr;
    } else if (gModuleTestLogger) {
        gIntegrationLogInitialized = false;
        DropTestLogger();
    }

    for (size_t i = 0; i < sizeof(settings) / sizeof(settings[0]); ++i) {
        if (settings[i].second) {
            EmitChangeLogLine(lines[i]);
        }
    }
}

void ModuleProgram::receiveUSBDetection(Kelvane::USBDetection& detection) {
    mModule.USBPresent = detection.get_USBPresent();
    mModule.USBPath = detection.get_USB_path();
    ModuleSay((mModule.USBPresent ? "+++++++ USB Inserted +++++ " : "+++++++ USB Removed +++++ ") + mModule.USBPath);
    if (!mModule.USBPresent && gModuleTestLogger) {
        gIntegrationLogInitialized = false;
        DropTestLogger();
    }
}

void ModuleProgram::receiveLedSettings(Kelvane::LedSettings& leds) {
    const bool changed = mModule.mStatusLogic.UseTarrowindLedSettings(
        leds.get_cloudGreenLed(), leds.get_cloudYellowLed(), leds.get_wifiGreenLed(), leds.get_wifiYellowLed(),
        leds.get_ethernetGreenLed(), leds.get_ethernetYellowLed(), leds.get_usbGreenLed(), leds.get_opIDGreenLed(),
        leds.get_opIDYellowLed());
    // The PC application owns the status bar in PC mode.
    if (!mModule.mQuorvantineIsEnabled) {
        mShim.GetTarrowindFlagsDelegate()->SetVirnStatusIndicatorFlags(StatusBarWord(leds));
    }
    if (changed) {
        mModule.mStatusLogic.isUiLinesUpdateReceived.store(true);
    }
}

void ModuleProgram::receiveQuorvantineFlags(Kelvane::QuorvantineLedFlags& icons) {
    if (icons.get_LedFlags() != 0) {
        return;
    }
    TarrowindFlags& flags = *mShim.GetTarrowindFlagsDelegate();
    flags.SetQuorvantineNetworkIcon(static_cast<uint8_t>(icons.get_Network()), icons.get_NetworkAmber());
    flags.SetQuorvantinePartIcon(icons.get_PartArrowCircle(), icons.get_PartAmber());
    flags.SetQuorvantineTriggerIcon(icons.get_Trigger(), icons.get_Gear(), icons.get_TriggerGearAmber());
    flags.SetQuorvantineOperatorIcon(icons.get_User(), icons.get_UserAmber());
}

void ModuleProgram::receiveTorchDisableRequest(Kelvane::TorchDisable& request) {
    mShim.GetTarrowindFlagsDelegate()->SetSystemTriggerDisable(request.get_DisableLeft(), request.get_DisableRight(),
                                                              true);
    if (mShim.IsActingOnMemorySlots()) {
        mShim.SetDesiredTriggerDisableState(request.get_DisableLeft(), request.get_DisableRight());
    }
}

void ModuleProgram::receiveWeldLibraryRequest(Kelvane::WeldProcessLibraryRequest& request) {
    // The request names a device path; the module writes it under the system's root, and only as
    // a library file of the data folder the bridge reads it from, never over the system's own.
    const std::string devicePath = request.get_JsonFilePath();
    std::string refusal;
    const std::optional<std::string> path = Kelvane::weldLibraryPath(devicePath, refusal);
    if (!path) {
        logWeldLibraryRefusal(devicePath, refusal);
    }
    if (!path || !mShim.IsPowerSourceConnected()) {
        ReportWeldLibrary(false, 1);
        return;
    }
    auto file = std::find_if(mWeldLibraryFiles.begin(), mWeldLibraryFiles.end(),
                             [&](const WeldLibraryFile& f) { return f.path == *path; });
    if (file != mWeldLibraryFiles.end()) {
        // Asked again: the file moves to the back, the most recently asked.
        std::rotate(file, file + 1, mWeldLibraryFiles.end());
        file = mWeldLibraryFiles.end() - 1;
        mShim.RefreshWeldLibrary();
        const uint32_t version = mShim.GetWeldLibraryVersion();
        struct stat info {};
        if (file->written && file->waiting == 0 && file->failedTries == 0 &&
            file->key == request.get_LibraryJsonKey() && version != 0 && file->version == version &&
            ::stat(file->path.c_str(), &info) == 0) {
            // It holds what a write would put there: a peer asking again and again costs no write.
            ReportWeldLibrary(true, 1);
            return;
        }
    } else {
        if (mWeldLibraryFiles.size() >= MAX_WELD_LIBRARY_FILES) {
            // The path asked least recently gives its place up: the bridge asks again for its own
            // file with each machine, so a peer's earlier paths cannot keep it out. Its file stays
            // as it is, no longer rewritten; requests still waiting for it are answered.
            const WeldLibraryFile& oldest = mWeldLibraryFiles.front();
            KLOG_INFO("Weld library {} no longer kept up to date: \"{}\" asked since.", oldest.path,
                      devicePath);
            ReportWeldLibrary(false, oldest.waiting);
            mWeldLibraryFiles.erase(mWeldLibraryFiles.begin());
        }
        file = mWeldLibraryFiles.insert(mWeldLibraryFiles.end(), WeldLibraryFile{});
        file->path = *path;
    }
    // The bridge asks as soon as the machine's identity comes, which can be before its programs
    // are read: a library written then would be empty, and reported ready. The answer waits for
    // them; each request still gets its report.
    if (std::none_of(mWeldLibraryFiles.begin(), mWeldLibraryFiles.end(),
                     [](const WeldLibraryFile& f) { return f.waiting > 0; })) {
        mWeldLibraryWaitSince = mClock.SteadyNow();
    }
    if (file->key != request.get_LibraryJsonKey()) {
        // Writing the file under each key asked in turn would leave it to whichever came last
        // in the table, not to the last one asked.
        file->key = request.get_LibraryJsonKey();
        file->written = false;
    }
    ++file->waiting;
    ServeWeldLibraries();
}

void ModuleProgram::logWeldLibraryRefusal(const std::string& devicePath, const std::string& why) {
    // A peer repeating a refused request would otherwise fill the log: a path's first refusal is
    // logged with why, then its count at 10, 100, 1000, ... A few paths are told apart; the rest
    // share one count.
    constexpr size_t kPathsTold = 32;
    auto known = std::find_if(mWeldLibraryRefusals.begin(), mWeldLibraryRefusals.end(),
                              [&](const auto& r) { return r.first == devicePath; });
    if (known == mWeldLibraryRefusals.end() && mWeldLibraryRefusals.size() < kPathsTold) {
        KLOG_ERROR("Weld library not written: \"{}\": {}.", devicePath, why);
        mWeldLibraryRefusals.emplace_back(devicePath, 1);
        return;
    }
    uint64_t& count = known != mWeldLibraryRefusals.end() ? known->second : mWeldLibraryOtherRefusals;
    ++count;
    uint64_t power = 1;
    while (power < count) power *= 10;
    if (count == power) {
        if (known != mWeldLibraryRefusals.end()) {
            KLOG_ERROR("Weld library not written: \"{}\" refused {} times: {}.", devicePath, count, why);
        } else {
            KLOG_ERROR("Weld library not written: {} requests for other paths refused.", count);
        }
    }
}

void ModuleProgram::ReportWeldLibrary(bool ready, int count) {
    Kelvane::WeldProcessLibraryReport report;
    report.set_IsJsonReportReady(ready);
    for (int i = 0; i < count; ++i) mPublisher.Publish("weld_process_library_report", report);
}

void ModuleProgram::ServeWeldLibraries() {
    if (mWeldLibraryFiles.empty()) {
        return;  // nothing asked: the machine's programs need not be turned into a library
    }
    if (!mShim.IsPowerSourceConnected()) {
        // A machine lost meanwhile: the requests waiting are answered false; a failed write waits
        // for it to come back.
        for (WeldLibraryFile& file : mWeldLibraryFiles) {
            ReportWeldLibrary(false, file.waiting);
            file.waiting = 0;
        }
        mWeldLibraryMachineLost = true;
    } else if (!mWeldLibraryTriedInPass && !mShim.IsWelding()) {
        // One file a pass, and not while welding: a weld's samples and the machine link come
        // first, and each write costs a temporary file and two syncs.
        const auto now = mClock.SteadyNow();
        if (mWeldLibraryMachineLost) {
            // A machine back has its programs read anew: a retry waits for them as a request does.
            mWeldLibraryMachineLost = false;
            mWeldLibraryWaitSince = now;
        }
        const std::string machine = mShim.currentIdentity.get_powerSourceReportedSerialNumber();
        mShim.RefreshWeldLibrary();
        const uint32_t version = mShim.GetWeldLibraryVersion();
        // A machine whose programs never come (no such table) still gets its library, empty,
        // after every table could have been read on a poor link.
        constexpr auto kProgramsWait = std::chrono::seconds(60);
        const bool answer = mShim.IsProgramListRead() || now - mWeldLibraryWaitSince >= kProgramsWait;
        // A failed write is tried again until it is written, or another machine came (whose
        // bridge asks again).
        mWeldLibraryFiles.erase(std::remove_if(mWeldLibraryFiles.begin(), mWeldLibraryFiles.end(),
                                               [&](const WeldLibraryFile& f) {
                                                   return f.waiting == 0 && f.failedTries > 0 &&
                                                          f.failedForMachine != machine;
                                               }),
                                mWeldLibraryFiles.end());
        auto pick = [&](auto due) {
            return std::find_if(mWeldLibraryFiles.begin(), mWeldLibraryFiles.end(), due);
        };
        auto file = pick([&](const WeldLibraryFile& f) { return answer && f.waiting > 0; });
        if (file == mWeldLibraryFiles.end()) {
            file = pick(
                [&](const WeldLibraryFile& f) { return answer && f.failedTries > 0 && now >= f.retryAt; });
        }
        if (file == mWeldLibraryFiles.end() && version != 0) {
            // The bridge asks once per machine identity: a library written empty after the wait
            // (the programs came later, on a poor link), or one whose programs changed since,
            // would stay so for good.
            file = pick([&](const WeldLibraryFile& f) {
                return f.failedTries == 0 && (!f.written || f.version != version);
            });
        }
        if (file != mWeldLibraryFiles.end()) {
            mWeldLibraryTriedInPass = true;
            const bool ready = mShim.WriteWeldLibraryToJson(file->path, file->key);
            const bool asked = file->waiting > 0;
            // A retry that fails again tells the bridge nothing new.
            ReportWeldLibrary(ready, asked ? file->waiting : ready || file->failedTries == 0 ? 1 : 0);
            file->waiting = 0;
            if (ready) {
                if (!asked) {
                    KLOG_INFO("Weld library {} written again with the machine's programs.", file->path);
                }
                file->written = true;
                file->version = version;
                file->failedTries = 0;
            } else {
                ++file->failedTries;
                const auto pause = std::min<std::chrono::seconds>(
                    WELD_LIBRARY_FIRST_RETRY * (1 << std::min(file->failedTries - 1, 3)),
                    WELD_LIBRARY_LAST_RETRY);
                file->retryAt = now + pause;
                file->failedForMachine = machine;
                KLOG_ERROR("Weld library {} not written (try {}); tried again in {} s.", file->path,
                           file->failedTries, pause.count());
            }
        }
    }
    // A file neither written nor due holds nothing to keep a place for.
    mWeldLibraryFiles.erase(std::remove_if(mWeldLibraryFiles.begin(), mWeldLibraryFiles.end(),
                                           [](const WeldLibraryFile& f) {
                                               return f.waiting == 0 && f.failedTries == 0 && !f.written;
                                           }),
                            mWeldLibraryFiles.end());
}

void ModuleProgram::receiveGetMemorySlotSettingsRequest(Kelvane::GetMemorySlotSettingsRequest& request) {
    const bool accepted =
        request.get_All() ? mShim.RequestRetrieveAllMemorySlots() : mShim.RequestRetrieveActiveMemorySlot();
    if (!accepted) {
        PublishApiError();
    }
}

void ModuleProgram::PublishApiError() {
    Kelvane::ShimErrorMessage message;
    mShim.GetShimErrorMessage(message);
    mPublisher.Publish("api_error", message);
}

void ModuleProgram::receiveCarrierInfo(Kelvane::CarrierInfo& info) {
    std::printf(" KelvaneModule received Carrier Version: %s\n", info.get_appVersion().c_str());
    std::fflush(stdout);
    mModule.mStatusLogic.mKelvaneBoardCarrierVersion = info.get_appVersion();
}

void ModuleProgram::receiveQuorvantineOperatorInfo(Kelvane::QuorvantineOperator& op) {
    ModuleSay("KelvaneModule::main QUORVANTINE_OPERATOR pub/sub message received.");
    CStatusLogic& display = mModule.mStatusLogic;
    display.QuorvantineOperatorEvent(op.get_name(), op.get_key(), op.get_fromkelvaneusb(), op.get_islogin());
    mShim.SetKelvaneOperatorName(to_utf16(display.GetQuorvantineOperatorName()));
    mShim.SetKelvaneOperatorIdCount(static_cast<uint16_t>(display.GetQuorvantineOperatorIdCount()));
}

void ModuleProgram::receiveProcessReady(Kelvane::ProcessReady& ready) {
    // "power_source_connection" goes out on a change only: a bridge that started again while the
    // machine stayed connected would never learn of it (nor restore its trigger-disable state).
    if ((static_cast<uint32_t>(ready.get_index()) & QUORVANTINE_PROCESS_BIT) != 0) {
        mModule.PublishPowerSourceConnectionStatus(&mPublisher, mMachineStatusRead);
    }
}

void ModuleProgram::receiveDeviceIdentityRequest() {
    if (!mShim.PublishDeviceIdentity()) {
        KLOG_CRITICAL(
            "Failed to publish device identity upon runtime request. Memory slot functionality is not gauranteed to "
            "work.");
    }
}

}  // namespace KelvaneApi
