// KelvaneVIRN: carries device settings, events, heartbeats and the weld data the data
// repository replays to the cloud data service, and brings back the server time, commands and
// firmware.
//
// Threads: the main thread (start-up, the one-second loop, every deferred bus handler), the bus
// client's receive thread (which only queues), the request worker (every cloud request the bus
// asks for: replayed records, events, registrations), the keep-alive thread, the watchdog
// thread and, while a registration waits, the registration thread with its pinger. Only the
// worker, the keep-alive and the registration threads wait on the cloud; none of them holds a
// lock another thread needs meanwhile.
//
// The stop ends within 5 s whatever the cloud or the broker does: the transfers in flight are
// abandoned, the bus waits are short, and the PowerFail post has a bound of its own.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "BusHandlerContext.h"
#include "CheckIn.h"
#include "CloudRecordHandlers.h"
#include "CloudUploader.h"
#include "ConfigureEventClient.h"
#include "CurlEasyHandle.h"
#include "EventClientRequest.h"
#include "EventTypes.h"
#include "HeartbeatManager.h"
#include "KeepAliveControl.h"
#include "KelvaneErrorLog.h"
#include "KelvaneEventBody.h"
#include "KelvaneVIRNConfiguration.h"
#include "KelvaneWebInterface.h"
#include "MachineCredentials.h"
#include "Registration.h"
#include "RequestWorker.h"
#include "Sampler.h"
#include "ServiceProcess.h"
#include "StartupError.h"
#include "SystemPaths.h"
#include "VirnCommandLine.h"
#include "VirnGlobals.h"
#include "VirnWaits.h"
#include "VirnWatchdog.h"

namespace {

constexpr const char* kClientName = "KelvaneVIRN";
constexpr const char* kLoggerName = "Virn";
constexpr const char* accumulator_file = "/Kelvane/virn_accumulator.nv";
constexpr int kRequestTimeoutS = 5;
constexpr int kClockTries = 300;
constexpr auto kClockRetryPause = std::chrono::milliseconds(500);
constexpr auto kMainLoopPeriod = std::chrono::milliseconds(1000);
// The stop's waits on the bus: a broker that hangs costs each unsubscribe and publish this much.
constexpr auto kStopReplyWait = std::chrono::milliseconds(500);
constexpr auto kStopSendWait = std::chrono::milliseconds(200);
// Every publish, from the start: once a broker that hangs holds all its socket takes of ours (a few
// minutes of statuses), a send blocks, and a send already blocked keeps the bound it began with,
// so a bound set only at the stop would leave the main loop, the worker and the check-in thread
// blocked for good. What is not handed over is dropped: a status comes again, and a replayed
// record left unconfirmed comes back as a copy, which the sampler confirms without sending it again.
constexpr auto kSendWait = std::chrono::milliseconds(1000);
// The whole of the PowerFail post, connect included.
constexpr long kPowerFailTotalMs = 1500;

void Exit_Handler(int) {
    gPoweringDownNow = true;
    // A request in flight on any thread ends now, not when the cloud gives up.
    KelvaneVIRN::CurlEasyHandle::abandonTransfers(true);
    // Wakes a main loop that sleeps or waits for input.
    Kelvane::service::requestStop();
}

void installSignals() {
    // Creates the wake-up the stop request writes to.
    Kelvane::service::installStopSignals();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction stop {};
    stop.sa_handler = Exit_Handler;
    sigemptyset(&stop.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        ::sigaction(sig, &stop, nullptr);
    }
}

int publish(Kelvane::EventClient& client, const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
    return client.Publish(channel, payload);
}

// The start of 2019 in local time: a clock before it has never been set.
Kelvane::DateTime plausibilityThreshold() {
    struct tm start {};
    start.tm_year = 2019 - 1900;
    start.tm_mday = 1;
    start.tm_isdst = -1;
    return Kelvane::DateTime(Kelvane::Timespec64(std::mktime(&start), 0), false);
}

int sendEvent(KelvaneVIRN::KelvaneWebInterface& web, const char* type) {
    Kelvane::Kelvane_EventBody event(type);
    event.time = Kelvane::DateTime::Now(CLOCK_REALTIME);
    return web.TransmitEvent(&event, false, 0);
}

// Start-up step: the cloud's time for both clocks. Waits without limit while the system clock
// has never been set, else gives up after kClockTries.
void synchronizeClock(Kelvane::EventClient& client, KelvaneVIRN::KelvaneWebInterface& timeClient, int verbosity) {
    const Kelvane::DateTime now = Kelvane::DateTime::Now(CLOCK_REALTIME);
    const bool clockPlausible = now.getTime().tv_sec > plausibilityThreshold().getTime().tv_sec;
    int triesLeft = kClockTries;
    bool done = false;
    while (!done && !gPoweringDownNow) {
        Kelvane::DateTime cloudTime;
        if (timeClient.GetServerTime(cloudTime) == 0) {
            const std::string text = cloudTime.ToISO8601String();
            KLOG_INFO("Received {} timestamp from cloud", text);
            if (verbosity > 0) {
                std::printf("Syncing to %s\n", text.c_str());
            }
            KLOG_INFO("Syncing to {} from cloud", text);
            Kelvane::TimeSyncType sync;
            sync.set_serverTimestamp(cloudTime);
            sync.set_receivedTimeFromCloud(true);
            client.Publish("time_sync", sync);
            if (verbosity > 1) {
                std::printf("Time sync complete\n");
            }
            KLOG_INFO("Time sync complete");
            done = true;
        } else if (clockPlausible && --triesLeft <= 0) {
            KLOG_INFO("Could not time sync with server, using RTC for intial time.");
            done = true;
        }
        client.ExecuteDeferredEventHandlers(0);
        if (!done) {
            std::this_thread::sleep_for(kClockRetryPause);
        }
    }
    std::fflush(stdout);
}

void publishLedStatus(Kelvane::EventClient& client) {
    Kelvane::KelvaneLedStatus led;
    led.set_operatorIsUp(newLedStatus.turnOnOperatorLED);
    led.set_internetIsUp(gIsConnectedToInternet);
    led.set_internetQueried(newLedStatus.internetQueried.exchange(false));
    client.Publish("kelvane_led_status", led);
}

void runMainLoop(Kelvane::EventClient& client, const Kelvane::service::ServiceOptions& options) {
    while (!gPoweringDownNow) {
        if (!options.testMode) {
            if (gSendFirmwareUpdateStartFlag.exchange(false)) {
                Kelvane::FirmwareUpdateStart start;
                start.set_partGettingUpdated("SuggestedFirmware from KelvaneWebInterface");
                client.Publish("firmware_update_start", start);
                std::printf("Sending a FIRMWARE_UPDATE_START message from KelvaneVIRN\n");
                std::fflush(stdout);
            }
            publishLedStatus(client);
        }
        // Test mode: one word from standard input; "q" (or the end of input) stops.
        Kelvane::service::waitForNextRound(options, kMainLoopPeriod, true);
        if (!Kelvane::service::keepRunning()) {
            gPoweringDownNow = true;
        }
        client.ExecuteDeferredEventHandlers(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Credentials and configuration, then the command line over them.
    std::unique_ptr<MachineCredentials> credentials = loadStartupCredentials();
    global_credentials = credentials.get();
    KelvaneVIRN::VirnCommandLine commandLine;
    if (KelvaneVIRN::parseVirnCommandLine(argc, argv, *credentials, commandLine) ==
        Kelvane::service::ParseResult::Exit) {
        return 0;
    }
    const Kelvane::service::ServiceOptions& options = commandLine.service;
    const int verbosity = options.verbosity;
    const KelvaneVIRN::VirnWaits waits = KelvaneVIRN::virnWaitsForProgram();
    KelvaneVIRN::TransferLimits limits = KelvaneVIRN::CurlEasyHandle::transferLimits();
    limits.requestTotalMs = static_cast<long>(waits.requestTotal.count());
    KelvaneVIRN::CurlEasyHandle::setTransferLimits(limits);

    // Background, logger, PID file, signals.
    Kelvane::service::detach(options);
    KelvaneErrorLog::initLogger(kLoggerName);
    KLOG_INFO("Virn booting up...");
    Kelvane::service::writePidFile(options.pidFile);
    installSignals();

    // The bus.
    Kelvane::EventClient client(kClientName);
    if (int result = client.Connect(options.socketPath); result != 0) {
        SERVICE_STARTUP_ERROR(result, "Could not connect to the internal server at " + options.socketPath +
                                       ". Aborted launch of KelvaneVIRN.");
        KLOG_CRITICAL("Could not connect to the internal server at {}.", options.socketPath);
        KelvaneErrorLog::dropLogger(kLoggerName);
        return -107;
    }
    KLOG_INFO("Connected to internal server at {}", options.socketPath);
    client.setSendTimeout(kSendWait);

    // The machine serial: the command line's, else the hardware abstraction service's,
    // else the user name of the credentials file.
    Kelvane::HALInfo halInfo;
    if (client.Request("hal_info", &halInfo, kRequestTimeoutS) == 0 && !commandLine.serialFromCommandLine) {
        credentials->setMachineSerial(halInfo.get_serialNumber());
        if (verbosity > 1) {
            std::printf("Got serial number %s from HAL.\n", halInfo.get_serialNumber().c_str());
        }
        KLOG_INFO("Got serial number {} from HAL.", halInfo.get_serialNumber());
    }
    const std::string serial = credentials->getMachineSerial();
    if (serial.empty()) {
        const std::string file = Kelvane::systemPath(KelvaneVIRNConfiguration::filename);
        SERVICE_STARTUP_ERROR(-1, "The machine serial number is empty or not specified! Check that the HAL is running "
                               "or the username in the credentials file (" +
                                   file +
                                   ") is valid or specify it directly with -m <serial number>. Aborted launch of "
                                   "KelvaneVIRN");
        KLOG_CRITICAL("The machine serial number is empty or not specified! Check that the HAL is running or the "
                      "username in the credentials file ({}) is valid or specify it directly with -m <serial "
                      "number>.",
                      file);
        KelvaneErrorLog::dropLogger(kLoggerName);
        return -1;
    }

    // Without a password the service runs on; a registration can give it one.
    if (credentials->getPassword().empty()) {
        const char* text =
            "No password for the KelvaneVIRN service is available. The machine must be registered before "
            "communicating with KelvaneVIRN.";
        std::printf("%s\n", text);
        KLOG_WARN("{}", text);
    }

    // Ready for the system monitor, then the clocks from the cloud.
    if (verbosity > 1) {
        std::printf("Syncing SBC time with web...\n");
    }
    KLOG_INFO("Syncing SBC time with web...");
    std::fflush(stdout);
    // The cloud's time needs no credentials.
    KelvaneVIRN::KelvaneWebInterface timeClient(credentials->getServerAddress(), serial, "", "", 0);
    Kelvane::ProcessReady ready;
    ready.set_index(KelvaneVIRN::kVirnProcessBit);
    client.Publish("process_ready", ready);
    Kelvane::DeviceSettings settings;
    client.Request("delayed_device_settings", &settings, kRequestTimeoutS);
    gBatteryVoltage = settings.get_batteryVoltage();
    synchronizeClock(client, timeClient, verbosity);
    {
        std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
        gEndTimeOfLastWeld = Kelvane::DateTime::Now(CLOCK_REALTIME);
    }

    // The upload client keeps the start-up credentials until the service restarts; the
    // keep-alive takes those of the moment for every cycle.
    std::string username;
    std::string password;
    {
        std::lock_guard<std::mutex> lock(credentials->mutex);
        username = credentials->username;
        password = credentials->password;
    }
    KelvaneVIRN::KelvaneWebInterface web(credentials->getServerAddress(), serial, username, password, verbosity);
    HeartbeatTimings timings;
    timings.heartbeatDelay = waits.heartbeatDelay;
    HeartbeatManager heartbeat(credentials.get(), &client, verbosity, timings);
    heartbeat.keep_alive_timeout = waits.keepAlive;

    // Every start is reported, after a firmware update or not.
    sendEvent(web, "KelvaneVirnFirmwareUpdateComplete");
    sendEvent(web, "PowerOn");

    // Sampler, subscriptions, keep-alive.
    KelvaneVIRN::CloudUploaderFor<KelvaneVIRN::KelvaneWebInterface> uploader(web);
    KelvaneVIRN::KeepAliveControlFor<HeartbeatManager> keepAlive(heartbeat);
    Sampler sampler(&uploader, &keepAlive, Kelvane::systemPath(accumulator_file));
    KelvaneVIRN::BusHandlerContext context{
        [&client](const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
            return publish(client, channel, payload);
        },
        uploader, keepAlive, sampler};
    KelvaneVIRNRegistration registration(credentials.get(), &client, verbosity);
    KelvaneVIRN::RequestWorker worker;
    worker.start();
    heartbeat.RunRequestsOn([&worker](std::function<void()> job) {
        // One in hand answers for this one; a refused one waits for the next cycle's.
        if (worker.post(std::move(job), "leftover-batch") == KelvaneVIRN::RequestWorker::Posted::Refused &&
            !gPoweringDownNow) {
            KLOG_WARN("The upload of the leftover batch waits for the next cycle: the cloud requests are too "
                      "far behind");
        }
    });
    KelvaneVIRN::configureEventClient(client, context, heartbeat, registration, worker);
    heartbeat.Start();

    // What the machine can report.
    Kelvane::DeviceCapabilities capabilities;
    if (client.Request("device_capabilities", &capabilities, kRequestTimeoutS) == 0) {
        KelvaneVIRN::applyDeviceCapabilities(capabilities);
        KLOG_INFO("Got capabilities from HAL");
    }

    // Watchdog and main loop.
    Kelvane::service::PeriodicThread watchdog("VirnWatchdog", waits.watchdog, [&client] {
        KelvaneVIRN::checkInRound([&client](const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
            return publish(client, channel, payload);
        });
    });
    watchdog.start();
    runMainLoop(client, options);

    // Shutdown.
    std::printf("KelvaneVIRN shutting down\n");
    std::fflush(stdout);
    KLOG_INFO("KelvaneVirn shutting down");
    KelvaneVIRN::CurlEasyHandle::abandonTransfers(true);
    client.setReplyTimeout(kStopReplyWait);
    client.setSendTimeout(kStopSendWait);
    // Its queued jobs are dropped: their records stay with the repository, unconfirmed.
    worker.stop();
    watchdog.stop();
    registration.Stop();
    heartbeat.Stop();
    // The handlers point at the context, which goes before the manager does.
    heartbeat.OnConnected(nullptr);
    heartbeat.OnDisconnected(nullptr);
    if (client.IsConnected()) {
        Kelvane::SinkStatus sink;
        sink.set_sinkName(KelvaneVIRN::kSinkName);
        sink.set_connected(false);
        client.Publish("sink_status", sink);
        client.Disconnect();
    }
    std::printf("Sending Power Fail\n");
    std::fflush(stdout);
    // Every other thread that made requests has ended: the last request alone is let through,
    // bounded on its own.
    limits.requestTotalMs = std::min(limits.requestTotalMs, kPowerFailTotalMs);
    KelvaneVIRN::CurlEasyHandle::setTransferLimits(limits);
    KelvaneVIRN::CurlEasyHandle::abandonTransfers(false);
    sendEvent(web, "PowerFail");
    KLOG_INFO("KelvaneVirn is down");
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    KelvaneErrorLog::dropLogger(kLoggerName);
    std::printf("KelvaneVIRN is down\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
