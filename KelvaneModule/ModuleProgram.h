#pragma once
// KelvaneModule's process shell around the module object: the 19 bus subscriptions and their
// handlers, the product-mode and hardware-information requests, the machine's start, one
// main-loop pass (the machine link, the connection edges and the 20-second rule, the change
// logs, the identification-file mirror, the display text, the network check, the deferred bus
// handlers), the check-in round of the watchdog and the shutdown lines.
//
// Everything but CheckIn runs on the main thread; CheckIn runs on the watchdog thread and only
// takes the health word and publishes through the client (one packet per publish).
//
// The loop never sleeps: the machine library's update paces it. Steady times come from the
// module clock, so tests move them by hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Service/CheckIn.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/LTDTorch.h"
#include "KelvaneModule/ModuleWaits.h"
#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"

// The torch-button debouncer of the process; main hands it the bus client.
extern LTDTorch g_LTDTorch;

namespace KelvaneApi {

// The status bar's indicator word of a "led_settings" message: per LED field, 1 and 2 each OR
// in their bits; any other value adds nothing. The USB LED is not part of the word.
uint16_t StatusBarWord(Kelvane::LedSettings& leds);

// The product mode a "qv_or_virn_config" reply names: PC mode only for Key "Quorvantine" with
// Value "1".
bool IsQuorvantineModeReply(Kelvane::ConfigReply& reply);

class ModuleProgram {
  public:
    // One complete main-loop pass; the watchdog checks in only when it saw one.
    static constexpr uint32_t PASS_HEALTH = 32;
    // KelvaneModule's bit among the processes that check in.
    static constexpr uint32_t PROCESS_BIT = 0x800;
    // KelvaneQuorvantine's bit in "process_ready": the bridge (re)started and asks nothing, but
    // needs the machine's connection state.
    static constexpr uint32_t QUORVANTINE_PROCESS_BIT = 0x1000;
    static constexpr int HAL_INFO_TIMEOUT_SECONDS = 5;
    // The product-mode request is asked again at this pace, so that a stop signal ends the wait.
    static constexpr int PRODUCT_MODE_RETRY_SECONDS = 1;
    static constexpr std::chrono::seconds HEALTH_GATE{1};
    static constexpr std::chrono::seconds NETWORK_POLL_INTERVAL{4};
    // The library files the module keeps up to date: the paths asked most recently, each in one
    // of a few places, so no peer can make one pass write many files; a new path takes the place
    // of the one asked least recently.
    static constexpr size_t MAX_WELD_LIBRARY_FILES = 4;
    // The pause after a failed write (a full medium, say) doubles from the first to the last.
    static constexpr std::chrono::seconds WELD_LIBRARY_FIRST_RETRY{10};
    static constexpr std::chrono::seconds WELD_LIBRARY_LAST_RETRY{60};

    // Neither the client nor the module is owned; both outlive the program object.
    ModuleProgram(Kelvane::EventClient& client, CKelvaneModule& module, const ModuleWaits& waits = {},
                  ModuleClock& clock = ModuleClock::System());
    ModuleProgram(const ModuleProgram&) = delete;
    ModuleProgram& operator=(const ModuleProgram&) = delete;

    // The 19 deferred subscriptions in their order; a failed one is logged and the rest are made.
    void ActivateSubscriptions();
    // Waits for the "qv_or_virn_config" reply, asking again each second while `keepRunning`
    // holds; then sets the product mode. False when it stopped before a reply came.
    bool RequestProductMode(const std::function<bool()>& keepRunning);
    // The product mode as learnt (or set by a test instead of RequestProductMode).
    void SetProductMode(bool quorvantine);
    bool IsQuorvantineMode() const { return mQuorvantineMode; }
    // Arms the 20-second rule, starts the facade (its weld-data stream on the mode's socket) and
    // asks for "hal_info" (5 s).
    void InitializeMachine(const std::string& busSocketPath);
    // One main-loop pass.
    void Pass();
    // The watchdog's round: with a pass since the last round, "system_health" {"Module",
    // health | 0x800}; otherwise the check-in failure line.
    void CheckIn();
    // The shutdown's lines (before the client is disconnected).
    void ShutdownLines();

    Kelvane::service::ProcessHealth& Health() { return mHealth; }
    Kelvane::HALInfo& Info() { return mInfo; }

  private:
    void OnConnectEdge();
    void OnDisconnectEdge();
    // Publishes "power_source_connection" when whether the machine's status is read changed.
    void PublishStatusReadChange();
    void OnConnectionTimeout();
    void UpdateConnectedMachine();
    void CheckNetwork();
    void PublishApiError();

    void receiveModuleLogEnables(Kelvane::ModuleLogEnables& enables);
    void receiveUSBDetection(Kelvane::USBDetection& detection);
    void receiveLedSettings(Kelvane::LedSettings& leds);
    void receiveQuorvantineFlags(Kelvane::QuorvantineLedFlags& flags);
    void receiveTorchDisableRequest(Kelvane::TorchDisable& request);
    void receiveWeldLibraryRequest(Kelvane::WeldProcessLibraryRequest& request);
    // Writes at most one library file a pass, when no weld runs: first for requests waiting (once
    // the machine's programs are read), then a failed write whose pause is over, then a file
    // whose programs changed. Every request gets its report; a rewrite is reported when written
    // or when it first fails, and a failed write is tried again until written.
    void ServeWeldLibraries();
    void ReportWeldLibrary(bool ready, int count);
    void logWeldLibraryRefusal(const std::string& devicePath, const std::string& why);
    void receiveGetMemorySlotSettingsRequest(Kelvane::GetMemorySlotSettingsRequest& request);
    void receiveCarrierInfo(Kelvane::CarrierInfo& info);
    void receiveQuorvantineOperatorInfo(Kelvane::QuorvantineOperator& op);
    void receiveDeviceIdentityRequest();
    // Announces the machine's connection state again to a bridge that announced itself.
    void receiveProcessReady(Kelvane::ProcessReady& ready);

    Kelvane::EventClient& mClient;
    EventClientPublisher mPublisher;
    CKelvaneModule& mModule;
    CModuleShim& mShim;
    ModuleWaits mWaits;
    ModuleClock& mClock;
    Kelvane::service::ProcessHealth mHealth;

    bool mQuorvantineMode = false;
    Kelvane::HALInfo mInfo;
    bool wasMachineConnected = false;
    bool mMachineStatusRead = false;  // as last published on "power_source_connection"
    std::chrono::steady_clock::time_point tWaitingForPowerSourceConnectionSince{};
    bool bWaitingForPowerSourceConnectionOrTimeout = true;
    bool bPowerSourceCloudErrorNeedsToBeCleared = false;
    std::chrono::steady_clock::time_point timeOfLastHealthUpdate{};
    std::chrono::steady_clock::time_point timeOfLastNetworkChangePoll{};
    struct WeldLibraryFile {
        std::string path;      // under the root
        std::string key;       // the latest asked: one file holds one array
        int waiting = 0;       // requests not yet reported
        bool written = false;  // the file holds the library of `version` under `key`
        uint32_t version = 0;
        int failedTries = 0;  // since the last write that succeeded
        std::chrono::steady_clock::time_point retryAt{};
        std::string failedForMachine;  // serial number of the machine whose library failed
    };
    std::vector<WeldLibraryFile> mWeldLibraryFiles;  // least recently asked first
    // Refused device paths and how often each was refused; the others' count.
    std::vector<std::pair<std::string, uint64_t>> mWeldLibraryRefusals;
    uint64_t mWeldLibraryOtherRefusals = 0;
    // The machine was lost since the last pass that served the library files.
    bool mWeldLibraryMachineLost = false;
    // Since when requests wait for the machine's programs.
    std::chrono::steady_clock::time_point mWeldLibraryWaitSince{};
    // A library file was tried in this pass (a handler may answer in the pass it runs in).
    bool mWeldLibraryTriedInPass = false;
};

// The whole program from its command line to its exit status: options "tfv:s:p:", the
// background start, PID file, logger, bus client "KelvaneModule", signals, module object (its
// machine from `makeMachine`), subscriptions, watchdog, product mode, machine start, main loop
// and shutdown. 149 (-107) when the bus cannot be reached.
using MachineFactory = std::function<std::unique_ptr<MachinePort>()>;
int RunKelvaneModule(int argc, char** argv, const MachineFactory& makeMachine);

// The usage text (9 lines, while the verbosity is not negative).
void PrintKelvaneModuleHelp();

}  // namespace KelvaneApi
