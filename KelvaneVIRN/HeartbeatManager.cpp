#include "HeartbeatManager.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Helper/CommonTimeFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "EventClient.h"
#include "EventEnums.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneEventBody.h"
#include "KelvaneHeartBeatBody.h"
#include "KelvanePingBody.h"
#include "MachineCredentials.h"
#include "SystemCalls.h"
#include "SystemPaths.h"
#include "VirnGlobals.h"

namespace {

constexpr const char* kFirmwareInfoFile = "/Kelvane/firmware.info";
constexpr const char* kRestartScript = "/Kelvane/Scripts/restart_TW_networks.sh";
constexpr const char* kRestartScriptCount = "ps|grep -c restart_TW_networks";
// The count includes the lines of the counting shell and its grep.
constexpr long kRestartScriptCountWhenIdle = 2;

void say(int verbosity, int minimum, const std::string& text) {
    if (verbosity >= minimum) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

HeartbeatTimings withDefaults(HeartbeatTimings timings) {
    if (!timings.monotonicMs) {
        timings.monotonicMs = [] { return static_cast<uint32_t>(GetCurrentTimeSinceEpochInMilliseconds()); };
    }
    if (!timings.wallClock) {
        timings.wallClock = [] { return Kelvane::DateTime::Now(CLOCK_REALTIME); };
    }
    return timings;
}

// The decimal count the shell printed; a text that is no number counts as 0 (the script is then
// taken as not running, so the network still gets its restart).
long parseCount(const std::string& output) {
    const char* start = output.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    while (end != nullptr && (*end == '\n' || *end == '\r' || *end == ' ')) {
        ++end;
    }
    if (end == start || errno != 0 || *end != '\0') {
        KLOG_WARN("Could not read a process count from '{}'; taking 0", output);
        return 0;
    }
    return value;
}

void transmitEventNow(KelvaneVIRN::KelvaneWebInterface& web, const std::string& type) {
    Kelvane::Kelvane_EventBody event(type);
    web.TransmitEvent(&event, false, 0);
}

}  // namespace

HeartbeatManager::HeartbeatManager(MachineCredentials* credentials, Kelvane::EventClient* client,
                                   int verbosity, HeartbeatTimings timings)
    : KeepAliveManager(credentials, client, verbosity, "keepalive"),
      mTimings(withDefaults(std::move(timings))) {
    syncedAt(mTimings.wallClock().getTime().tv_sec);
}

HeartbeatManager::~HeartbeatManager() { Stop(); }

void HeartbeatManager::subscribe() {
    if (client == nullptr) {
        return;
    }
    client->Subscribe(
        "data_status",
        [](void*, Kelvane::KelvaneDataTypeBase* payload, int, void* self) {
            static_cast<HeartbeatManager*>(self)->HandleDataStatus(
                static_cast<Kelvane::DataStatus*>(payload)->get_ttl());
        },
        Kelvane::DataStatus(), this, true);
    client->Subscribe(
        "hal_status",
        [](void*, Kelvane::KelvaneDataTypeBase* payload, int, void* self) {
            static_cast<HeartbeatManager*>(self)->HandleHalStatus(
                static_cast<Kelvane::HALStatus*>(payload)->get_ready());
        },
        Kelvane::HALStatus(), this, true);
}

void HeartbeatManager::unsubscribe() {
    if (client == nullptr) {
        return;
    }
    client->Unsubscribe("data_status");
    // The handler points at this manager: leaving it subscribed would let a later "hal_status"
    // reach a manager that is gone.
    client->Unsubscribe("hal_status");
}

void HeartbeatManager::HandleDataStatus(int ttlReported) {
    gProcessHealth |= kHealthRxBit;
    isRepoTalkingToVirn = true;
    ttl = ttlReported;
    runRequest([this] { newWebClient().TransmitLeftoverBatch(); });
}

void HeartbeatManager::HandleHalStatus(bool ready) {
    isHalTalkingToRepo = true;
    isCarrierAlive = ready;
}

void HeartbeatManager::GetFirmwareInfo(FirmwareInfoStruct& info) {
    const std::string path = Kelvane::systemPath(kFirmwareInfoFile);
    cJSON* loaded = nullptr;
    if (!DoesThisFileExist(path) || !LoadFromAJSONFile(loaded, path)) {
        return;
    }
    const JsonTree tree(loaded);
    const struct {
        const char* key;
        std::string FirmwareInfoStruct::*field;
        const char* missing;
    } kKeys[] = {
        {"Firmware", &FirmwareInfoStruct::sbcFirmwareVersion, "SBC firmware version not found"},
        {"CarrierApp", &FirmwareInfoStruct::carrierAppVersion, "Carrier App version not found"},
        {"CarrierBoot", &FirmwareInfoStruct::carrierBootVersion, "Carrier Boot version not found"},
        {"UbootVersion", &FirmwareInfoStruct::ubootVersion, "U-Boot version not found"},
        {"SDKVersion", &FirmwareInfoStruct::sdkVersion, "SDK version not found"},
    };
    for (const auto& key : kKeys) {
        if (!ReadStringFromJSON(tree.get(), key.key, info.*key.field)) {
            KLOG_WARN("{}", key.missing);
        }
    }
}

void HeartbeatManager::threadStarting() {
    lastSettingsTransmitted = std::make_unique<Kelvane::Kelvane_DeviceSettingsBody>(mTimings.wallClock());
    timeSinceLastCloudConnectionAttempt = mTimings.monotonicMs();
}

void HeartbeatManager::publish(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
    if (client == nullptr) {
        return;
    }
    const int result = client->Publish(channel, payload);
    if (result != 0) {
        KLOG_ERROR("Could not publish {}: {}", channel, result);
    }
}

void HeartbeatManager::runCycle(std::unique_lock<std::mutex>& lock) {
    KelvaneVIRN::KelvaneWebInterface web = newWebClient();
    // The reckoning is read at every cycle, not only at the quiet ones: through an outage longer
    // than 49.7 days its 32-bit count would wrap unseen.
    reckonedSeconds();
    int status = -1;
    bool ping = false;
    bool heartbeatSkippedDueToWeld = false;

    if (!IsConnected() || keepalive_delay || ttl != 0) {
        ping = true;
        status = SendPing(this, web);
        if (gNewCommandsReceived && !keepalive_delay) {
            ProcessTheReceivedCommands(this, web);
        }
    } else {
        correctClock(web);
        web.TransmitLeftoverBatch();
        if (!keepalive_delay && ttl == 0) {
            sendDeviceSettings(web, status);
        }
        web.TransmitLeftoverBatch();
        if (!keepalive_delay && ttl == 0) {
            Kelvane::Kelvane_HeartBeatBody heartbeat;
            const bool halted = waitForHalt(lock, mTimings.heartbeatDelay);
            if (!halted && !keepalive_delay && ttl == 0) {
                status = web.TransmitEvent(&heartbeat, true, 0);
                say(verbosity, 0, "Heartbeat sent");
                KLOG_INFO("Sent heartbeat");
                if (gNewCommandsReceived) {
                    ProcessTheReceivedCommands(this, web);
                }
            } else {
                heartbeatSkippedDueToWeld = true;
            }
        }
    }

    if (status == 0 || status == 200 || (status == 302 && ping)) {
        setConnected(true);
        gIsConnectedToInternet = true;
        say(verbosity, 0, "\n>>> Cloud Connected <<<<\n");
    } else if (heartbeatSkippedDueToWeld) {
        say(verbosity, 0, "Pause a moment before retrying ping");
        waitForHalt(lock, mTimings.failurePause);
    } else if (status < -1) {
        // The message could not be made or kept here (no serial, a full card): it never reached
        // the cloud, so it says nothing about the link, which keeps its state.
        say(verbosity, 0, "Keep-alive not sent, local failure. Status: " + std::to_string(status));
        KLOG_WARN("Keep-alive not sent: local failure {}", status);
        waitForHalt(lock, mTimings.failurePause);
    } else {
        setConnected(false);
        say(verbosity, 0, "\n>>> Cloud Connection Failed <<<< Status: " + std::to_string(status) + "\n");
        waitForHalt(lock, mTimings.failurePause);
    }

    watchConnection(status);

    if (gFirmwareJustCompleted.exchange(false)) {
        transmitEventNow(web, "KelvaneVirnFirmwareUpdateComplete");
    }
    keepalive_delay = false;
    // The repository has to report again that nothing waits before the next quiet cycle.
    ttl = 1;
    // A cycle that failed is followed at once (after its pause above).
    waitForHalt(lock, IsConnected() ? keep_alive_timeout : std::chrono::milliseconds(0));
}

void HeartbeatManager::correctClock(KelvaneVIRN::KelvaneWebInterface& web) {
    Kelvane::DateTime server;
    if (web.GetServerTime(server) != 0) {
        return;
    }
    const int64_t serverSeconds = server.getTime().tv_sec;
    const int64_t systemSeconds = mTimings.wallClock().getTime().tv_sec;
    const int64_t difference =
        serverSeconds > systemSeconds ? serverSeconds - systemSeconds : systemSeconds - serverSeconds;
    Kelvane::DateTime lastWeldEnd;
    {
        std::lock_guard<std::mutex> weldLock(gEndTimeOfLastWeldMutex);
        lastWeldEnd = gEndTimeOfLastWeld;
    }
    const int64_t endOfLastWeld = lastWeldEnd.getTime().tv_sec;
    const int64_t reckoned = reckonedSeconds();
    if (difference < minTimeDiffForTimeSync) {
        syncedAt(systemSeconds);  // the cloud confirms the device's clock
    }
    // Setting the clock back over a weld's end would stamp the next weld before the last one
    // ended, so a correction waits for the cloud's time to pass it. A weld end far beyond the cloud's time
    // was stamped by a wrong clock (a step, or a clock read wrong at boot); waiting for it could
    // take years, with every weld stamped as wrongly meanwhile.
    const bool weldEndFromWrongClock = endOfLastWeld - serverSeconds > kWeldEndAheadOfCloudS;
    if (gIsWeldInProgress || (serverSeconds <= endOfLastWeld && !weldEndFromWrongClock) ||
        (difference < minTimeDiffForTimeSync && !gForceTimeSync)) {
        return;
    }

    Kelvane::DateTime wholeSeconds(Kelvane::Timespec64(serverSeconds, 0), false);
    const std::string when = wholeSeconds.ToISO8601String();
    // The cloud's time is asked without checking the peer, so its word alone does not set the
    // clock far back. A device clock that stepped ahead has left its own reckoning behind, and
    // the cloud's time agrees with that; a cloud time far before both is the cloud's error.
    const int64_t offReckoned =
        serverSeconds > reckoned ? serverSeconds - reckoned : reckoned - serverSeconds;
    if (systemSeconds - serverSeconds > kCloudDisagreesS && offReckoned > kCloudDisagreesS) {
        if (!mCloudTimeRefusalLogged) {
            mCloudTimeRefusalLogged = true;
            const Kelvane::DateTime reckonedTime(Kelvane::Timespec64(reckoned, 0), false);
            KLOG_WARN(
                "Cloud time {} refused: {}s before the system clock and {}s from {}, the time reckoned "
                "since the last sync; the clock is left as it is",
                when, systemSeconds - serverSeconds, offReckoned, reckonedTime.ToISO8601String());
        }
        return;
    }
    if (weldEndFromWrongClock) {
        KLOG_WARN(
            "Last weld ended at {}, {}s after the cloud's time {}: stamped by a wrong clock, correcting",
            lastWeldEnd.ToISO8601String(), endOfLastWeld - serverSeconds, when);
    }
    say(verbosity, 0, "Syncing Carrier to " + when + ". Time diff = " + std::to_string(difference));
    KLOG_INFO("Syncing Carrier to {} from cloud. TimeDiff is {}s", when, difference);
    if (!keepalive_delay) {
        Kelvane::TimeSyncType sync;
        sync.set_serverTimestamp(server);
        sync.set_receivedTimeFromCloud(true);
        publish("time_sync", sync);
        gForceTimeSync = false;
    }

    const struct timespec clock = wholeSeconds.getTime().toTimespec();
    const int result = Kelvane::setSystemClock(clock);
    if (result != 0) {
        const std::string error = std::strerror(-result);
        say(verbosity, 1, "Error setting SOM time. " + error);
        KLOG_ERROR("Unable to set SOM time. \"{}\"", error);
    } else {
        syncedAt(serverSeconds);
        mCloudTimeRefusalLogged = false;
        say(verbosity, 0, "Syncing SOM to " + when + ". Time diff = " + std::to_string(difference));
        KLOG_INFO("Syncing SOM to {} from cloud. TimeDiff is {}s", when, difference);
    }
}

int64_t HeartbeatManager::reckonedSeconds() {
    // Read at every keep-alive cycle, far more often than the 32-bit count wraps (49.7 days).
    const uint32_t now = mTimings.monotonicMs();
    mSinceSyncMs += static_cast<uint32_t>(now - mSyncMonotonicMs);
    mSyncMonotonicMs = now;
    return mSyncWallS + mSinceSyncMs / 1000;
}

void HeartbeatManager::syncedAt(int64_t wallSeconds) {
    mSyncWallS = wallSeconds;
    mSyncMonotonicMs = mTimings.monotonicMs();
    mSinceSyncMs = 0;
}

void HeartbeatManager::sendDeviceSettings(KelvaneVIRN::KelvaneWebInterface& web, int& status) {
    FirmwareInfoStruct info;
    GetFirmwareInfo(info);
    Kelvane::Kelvane_DeviceSettingsBody settings(mTimings.wallClock());
    settings.SetNetworkInfo();
    if (settings.AreNetworkAdaptersEqual(lastSettingsTransmitted->networkAdapters)) {
        return;
    }
    settings.SetFirmwareInfo(kSomFirmwareVersion, info.carrierAppVersion, info.carrierBootVersion,
                             info.kernelVersion, info.ubootVersion, info.sdkVersion);
    settings.batteryVoltage = gBatteryVoltage;
    for (const auto& adapter : settings.networkAdapters) {
        const bool ethernet = adapter.type == "Ethernet";
        if (!ethernet && adapter.type != "WiFi") {
            continue;
        }
        Kelvane::UIMenuStatus address;
        address.set_statusType(ethernet ? Kelvane::UIMenuStatusString_EthernetIP
                                        : Kelvane::UIMenuStatusString_WifiIP);
        address.set_statusInfo(adapter.ip_address);
        publish("uimenu_status", address);
        Kelvane::UIMenuStatus mac;
        mac.set_statusType(ethernet ? Kelvane::UIMenuStatusString_EthernetMAC
                                    : Kelvane::UIMenuStatusString_WifiMAC);
        mac.set_statusInfo(adapter.mac_address);
        publish("uimenu_status", mac);
    }
    {
        std::lock_guard<std::mutex> capabilitiesLock(gCapabilitiesMutex);
        settings.SetCapabilities(gCapabilities);
    }
    status = web.TransmitData(&settings, false, 0);
    lastSettingsTransmitted->CopyNetworkInterfaces(settings);
    KLOG_INFO("DeviceSettings packet sent");
}

void HeartbeatManager::watchConnection(int status) {
    const uint32_t now = mTimings.monotonicMs();
    // Unsigned differences stay right across the counter's wrap.
    const uint32_t elapsed = now - timeSinceLastCloudConnectionAttempt;
    if (verbosity > 1) {
        const int64_t remaining = static_cast<int64_t>(mTimings.noConnectionTimeoutMs) - elapsed;
        std::printf("Time until restart: %" PRId64 "ms\n", remaining);
        std::fflush(stdout);
    }
    if (IsConnected()) {
        timeSinceLastCloudConnectionAttempt = now;
        return;
    }
    if (elapsed <= mTimings.noConnectionTimeoutMs) {
        return;
    }
    std::string output;
    Kelvane::runSystemCommandOutput(kRestartScriptCount, output);
    if (parseCount(output) > kRestartScriptCountWhenIdle) {
        say(verbosity, 0, ">>>> restart shell script already running");
        return;
    }
    say(verbosity, 2, "No cloud connection >>>> restarting network interfaces");
    KLOG_ERROR("No cloud connection, status: {} - restarting network interfaces", status);
    // The script's output is read and dropped; the call waits for it to end.
    std::string scriptOutput;
    Kelvane::runSystemCommandOutput(Kelvane::systemPath(kRestartScript) + " 2>&1", scriptOutput);
}

int SendPing(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web) {
    std::string reason;
    if (!manager->isRepoTalkingToVirn) {
        reason += "No comm from Repo. ";
    } else if (manager->ttl != 0) {
        reason += "Backlogged data available. ";
    }
    if (!manager->isHalTalkingToRepo) {
        reason += "No comm from HAL. ";
    } else if (!manager->isCarrierAlive) {
        reason += "No comm from Carrier. ";
    }

    web.TransmitLeftoverBatch();
    Kelvane::Kelvane_PingBody ping(reason);
    const int status = web.TransmitEvent(&ping, !manager->keepalive_delay, 0);

    if (!manager->isRepoTalkingToVirn && !manager->isHalTalkingToRepo) {
        KLOG_ERROR("Not kicking watchdog because HAL and Repo are not talking");
        gProcessHealth = 0;
    }
    manager->isRepoTalkingToVirn = false;
    manager->isHalTalkingToRepo = false;
    manager->isCarrierAlive = false;

    say(manager->verbosity, 0, "Ping sent. " + reason);
    KLOG_INFO("Sent Ping. {}", reason);
    return status;
}

void ProcessTheReceivedCommands(HeartbeatManager* manager, KelvaneVIRN::KelvaneWebInterface& web) {
    // Taking the commands and clearing the flag under the one mutex the web client fills them
    // under, so a command arriving meanwhile raises the flag again and is not lost.
    Kelvane::IncomingCommands commands;
    std::string downloadPath;
    {
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        commands.copy(&gReceivedCommand);
        downloadPath = gFirmwareDownloadPath;
        // The firmware command is consumed here, whatever the download's outcome; kept, it would
        // be downloaded again with every later command.
        gReceivedCommand.set_firmwareFilePath("");
        gNewCommandsReceived = false;
    }

    const std::string url = commands.get_firmwareFilePath();
    if (!url.empty()) {
        transmitEventNow(web, "KelvaneVirnFirmwareDownloadStarted");
        const std::string fileName = url.substr(url.find_last_of('/') + 1);
        if (web.RetrieveFile(url) != 0) {
            say(manager->verbosity, 0, "Download failed!");
            KLOG_ERROR("Firmware download from {} failed", downloadPath);
            commands.set_firmwareFilePath("");
            Kelvane::ErrorLogType error;
            error.set_code("2");
            error.set_message("Firmware update failed");
            error.set_timestamp(Kelvane::DateTime::Now(CLOCK_REALTIME));
            manager->publish("error_log", error);
        } else {
            say(manager->verbosity, 1, "Download complete");
            if (manager->client != nullptr) {
                std::string directory;
                web.GetDownloadDestinationPath(directory);
                commands.set_firmwareFilePath(directory + fileName);
                manager->publish("incoming_commands", commands);
            }
            transmitEventNow(web, "KelvaneVirnFirmwareDownloadComplete");
        }
    }
    manager->publish("incoming_commands", commands);
}
