#pragma once
// KelvaneVIRN's view of the cloud connection.
//
// Its keep-alive thread runs a cycle at once after Start, then every keep_alive_timeout while
// the cloud answers and again at once (after a short pause) while it does not. A cycle either
// pings the cloud (not connected, weld activity, or records waiting in the data repository) or,
// when all is quiet, corrects the clocks from the cloud's time, flushes the leftover upload
// batch, uploads the device settings when the network adapters changed, and sends a heartbeat
// after a short delay. It carries out firmware commands the cloud returned, and runs the network
// restart script when no cycle has reached the cloud for two minutes.
//
// On the bus it follows "data_status" (the repository's backlog) and "hal_status" (the carrier
// board), both deferred to the service's main thread, and publishes "time_sync",
// "uimenu_status", "incoming_commands" and "error_log".
//
// Threads and locks: see KeepAliveManager.h. The flags below are atomics: the keep-alive thread,
// the main thread and the request worker share them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DateTime.h"
#include "KeepAliveManager.h"
#include "KelvaneDeviceSettingsBody.h"

namespace Kelvane {
class KelvaneDataTypeBase;
}

// The waits and clocks of the keep-alive cycle, the system's values by default; tests shorten
// the waits and drive the clocks.
struct HeartbeatTimings {
    std::chrono::milliseconds heartbeatDelay{3000};  // from the quiet cycle's start to its heartbeat
    std::chrono::milliseconds failurePause{1200};    // after a cycle that did not reach the cloud
    uint32_t noConnectionTimeoutMs = 120000;         // then the network restart script runs
    // Milliseconds of the monotonic clock; wraps every 49.7 days.
    std::function<uint32_t()> monotonicMs;
    // The system's real-time clock, compared with the cloud's.
    std::function<Kelvane::DateTime()> wallClock;
};

class HeartbeatManager : public KeepAliveManager {
  public:
    struct FirmwareInfoStruct {
        std::string sbcFirmwareVersion;
        std::string carrierAppVersion;
        std::string carrierBootVersion;
        std::string kernelVersion;
        std::string ubootVersion;
        std::string sdkVersion;
    };

    static constexpr const char* kSomFirmwareVersion = "604118D_NTP_Disabled_Patch_241105b";
    static constexpr int64_t minTimeDiffForTimeSync = 3;  // seconds
    // A last weld end more than this after the cloud's time no longer holds a correction back.
    static constexpr int64_t kWeldEndAheadOfCloudS = 60;
    // A cloud time more than this before both the device's clock and the time the device
    // reckons since its last sync is refused.
    static constexpr int64_t kCloudDisagreesS = 60;

    HeartbeatManager(MachineCredentials* credentials, Kelvane::EventClient* client, int verbosity,
                     HeartbeatTimings timings = HeartbeatTimings());
    ~HeartbeatManager() override;

    // The bus handlers of "data_status" and "hal_status" (also called by tests directly).
    void HandleDataStatus(int ttlReported);
    void HandleHalStatus(bool ready);

    // Reads /Kelvane/firmware.info into `info`; keys that are absent are logged and left as
    // they were; a file that cannot be read changes nothing.
    static void GetFirmwareInfo(FirmwareInfoStruct& info);

    // Set by the "time_sync" handler when the carrier's clock is off: the next quiet cycle
    // corrects the clocks whatever the difference.
    std::atomic<bool> gForceTimeSync{false};

  protected:
    void threadStarting() override;
    void runCycle(std::unique_lock<std::mutex>& lock) override;
    // "data_status" and "hal_status", deferred to the thread running the bus handlers.
    void subscribe() override;
    void unsubscribe() override;

  private:
    friend int SendPing(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web);
    friend void ProcessTheReceivedCommands(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web);

    // Steps of a quiet cycle. sendDeviceSettings sets `status` to the upload's result only when
    // the adapters changed and the settings went out.
    void correctClock(KelvaneVIRN::KelvaneWebInterface& web);
    void sendDeviceSettings(KelvaneVIRN::KelvaneWebInterface& web, int& status);
    // Runs the restart script when the cloud has not been reached for too long.
    void watchConnection(int status);
    void publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload);

    // The time the device reckons on its own, in whole seconds: that of its last sync plus the
    // monotonic time since.
    int64_t reckonedSeconds();
    // The device's clock was right at `wallSeconds`, now.
    void syncedAt(int64_t wallSeconds);

    HeartbeatTimings mTimings;
    // The last sync the device's clock agreed with (at first the start's, which follows the
    // service's start-up synchronisation): the wall time then, the monotonic count last read,
    // and the milliseconds counted since (kept apart from the 32-bit count, which wraps). Only
    // the keep-alive cycle uses them, after the constructor.
    int64_t mSyncWallS = 0;
    uint32_t mSyncMonotonicMs = 0;
    int64_t mSinceSyncMs = 0;
    bool mCloudTimeRefusalLogged = false;
    // Only the keep-alive cycle uses them.
    std::unique_ptr<Kelvane::Kelvane_DeviceSettingsBody> lastSettingsTransmitted;
    uint32_t timeSinceLastCloudConnectionAttempt = 0;
};

// Pings the cloud with the reason the bus side's reports give, and clears those reports.
// The send's status: 0 when the cloud answered HTTP 200.
int SendPing(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web);
// Acts on the commands the cloud returned (gReceivedCommand): downloads a suggested firmware
// and publishes the commands on "incoming_commands".
void ProcessTheReceivedCommands(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web);
