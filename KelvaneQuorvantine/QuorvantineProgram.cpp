/*
 * Runs the bridge's life on the main thread: start-up, then one pass after another until a stop is
 * requested, then shut-down. Start-up builds in layers: the PC link, the context that points to
 * it, the hub over the context and the receivers over the hub. The listener opens after all of
 * them, so no PC message meets a half-built object. From then on control goes through flags:
 * message handlers set them in mFlags and mState, and the next pass does the work. The check-in
 * thread runs alongside and shares mHealth, mRawData and mClient with the main loop.
 */
#include "KelvaneQuorvantine/QuorvantineProgram.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "Common/Helper/CommonFileFunctions.h"
#include "EventClientRequest.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BridgeCheckIn.h"
#include "KelvaneQuorvantine/CarrierDownload.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "KelvaneQuorvantine/QuorvantineActions.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineHandlerTable.h"
#include "KelvaneQuorvantine/QuorvantineReceivers.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/EmptyMessages.h"
#include "KelvaneQuorvantine/QuorvantineProcessObjects.h"
#include "KelvaneQuorvantine/SimulatedWeld.h"
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"
#include "KelvaneQuorvantine/Simulation/WeldReportSimulation.h"
#include "KelvaneQuorvantine/WeldDataPump.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "KelvaneQuorvantine/WeldProcessingSeams.h"
#include "KelvaneQuorvantine/spi/RawDataSource.h"
#include "ModuleWeldDataReceiver.h"
#include "PeerToPeerCommon.h"
#include "ServiceProcess.h"
#include "StartupError.h"
#include "SystemPaths.h"
#include "WaitOverrides.h"

namespace {

constexpr const char* kLoggerName = "QV";
constexpr int kProcessReadyIndex = 0x1000;
constexpr auto kGatePause = std::chrono::milliseconds(100);
constexpr auto kListenerRetryPause = std::chrono::milliseconds(100);
constexpr auto kCheckInPeriod = std::chrono::milliseconds(1000);
// A status request while a part downloads waits this long, so the download goes first.
constexpr auto kStatusDuringDownload = std::chrono::milliseconds(100);
// The link's own keep-alive thread sends every 20 s; the main loop covers a stalled thread.
constexpr auto kAliveBackstop = std::chrono::seconds(25);

// Flushes after each line, because stdout is fully buffered when it is not a terminal and lines
// would otherwise show up late or be lost in a crash.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void info(int level, const std::string& line) { say("[INFO " + std::to_string(level) + "] " + line); }

// A pause that a stop request cuts short.
void pause(std::chrono::milliseconds period) {
    Kelvane::service::ServiceOptions sleeping;
    Kelvane::service::waitForNextRound(sleeping, period, false);
}

// Writing to a socket whose peer has gone raises SIGPIPE, which by default ends the process. With
// the signal ignored the write fails with EPIPE instead, and the caller can deal with it.
void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// "address:port" of a test build's listener; false for anything else.
bool parseListenAddress(const char* text, Quorvantine::QuorvantineLinkSettings& link) {
    const std::string value(text);
    // The last colon separates the port, so an address with colons of its own stays whole:
    // "::1:5000" gives "::1" and 5000.
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on failure but does not clear it on success, so a stale value would make
    // a good port look out of range.
    errno = 0;
    const unsigned long port = std::strtoul(value.c_str() + colon + 1, &end, 10);
    // Refuses an empty port ("host:"), trailing characters ("80x") and anything above 65535, which
    // the cast to 16 bits below would otherwise cut down: 65616 would become 80. Port 0 passes.
    if (errno != 0 || end == value.c_str() + colon + 1 || *end != '\0' || port > 65535) {
        return false;
    }
    // Written after both parts have passed, so a refused text leaves the link settings as they
    // were.
    link.bindAddress = value.substr(0, colon);
    link.port = static_cast<uint16_t>(port);
    return true;
}

}  // namespace

// Starts from the default waits and offers the override helper a name and a setter for each
// adjustable one. Fields without a setter here keep their defaults.
QuorvantineWaits quorvantineWaitsForProgram() {
    QuorvantineWaits waits;
    // Each setter refers to the field inside `waits` itself, so it must be called before this
    // function returns. A value of 250 stores 250 ms.
    auto ms = [](std::chrono::milliseconds& field) { return [&field](long value) { field = std::chrono::milliseconds(value); }; };
    Kelvane::service::applyWaitOverridesFromEnvironment(
        "KELVANE_QUORVANTINE_WAITS",
        {{"keepAliveMs", ms(waits.link.keepAlivePeriod)},
         {"frameDeadlineMs", ms(waits.link.frameDeadline)},
         {"stallLimitMs", ms(waits.link.stallLimit)},
         {"halInfoS", [&waits](long value) { waits.halInfoTimeoutS = static_cast<int>(value); }}});
#ifdef KELVANE_TEST_HOOKS
    // An address that does not parse is reported on stderr and the program carries on with the
    // default one.
    if (const char* listen = std::getenv("KELVANE_QUORVANTINE_LISTEN"); listen != nullptr) {
        if (!parseListenAddress(listen, waits.link)) {
            std::fprintf(stderr, "KELVANE_QUORVANTINE_LISTEN: \"%s\" is not address:port\n", listen);
        }
    }
#else
    (void)parseListenAddress;
#endif
    return waits;
}

QuorvantineProgram::QuorvantineProgram(QuorvantineCommandLine commandLine)
    : mCommandLine(std::move(commandLine)), mWaits(quorvantineWaitsForProgram()) {}

// Defined here and not in the header because the unique_ptr members need their complete types to
// delete them. Members go in reverse order of declaration: the check-in thread before the check-in
// it calls, and the link before the receivers, the hub and the context.
QuorvantineProgram::~QuorvantineProgram() = default;

int QuorvantineProgram::Run() {
    Kelvane::service::detach(mCommandLine.service);
    Kelvane::service::writePidFile(mCommandLine.service.pidFile);
    // ShutDown dereferences mRawData and mLink, which a failed start-up can leave null, so a
    // non-zero status returns without it.
    if (int status = StartUp(); status != 0) {
        return status;
    }
    // Checked between passes, so a stop request lets the current pass finish. If the stop came
    // during the start gate, no pass runs at all.
    while (Kelvane::service::keepRunning()) {
        RunOnePass();
    }
    ShutDown();
    return 0;
}

// Gives 0 when the main loop may begin, otherwise the exit status. The order carries dependencies:
// the bus comes first because the device objects are handed the client, the wiring comes before
// the persisted state because restoring a part goes through the hub, and the gate comes before the
// listener.
int QuorvantineProgram::StartUp() {
    const std::string& socketPath = mCommandLine.service.socketPath;
    KelvaneErrorLog::initLogger(kLoggerName);
    KLOG_INFO("QV booting up...");
    if (int result = mClient.Connect(socketPath); result != 0) {
        SERVICE_STARTUP_ERROR(result, "Could not connect to the server at " + socketPath + ".");
        KLOG_WARN("Could not connect to the server at  {}. {}", socketPath, Kelvane::service::errorText(result));
        KelvaneErrorLog::dropLogger(kLoggerName);
        return kExitNoBus;
    }
    info(0, "Connected to server at " + socketPath);
    KLOG_INFO("Connected to internal server at {}", socketPath);

    g_DeviceStatus.SetDeviceID(static_cast<uint8_t>(mCommandLine.productId));
    g_DeviceStatus.SetEventClient(&mClient);
    g_DeviceStatus.InitializeLanguage(g_DeviceConfiguration.GetTarrowindLanguageSelection());
    g_DeviceSlots.SetEventClient(&mClient);
    // Without a serial on the command line, the board's own is filled in later, when
    // HandlePowerSourceConnection gets an answer to "hal_info".
    if (mCommandLine.serialFromCommandLine) {
        g_DeviceStatus.SetKelvaneBoardSerialNumber(mCommandLine.serial);
    }

    Kelvane::service::installStopSignals();
    ignoreBrokenPipes();

    mRawData = std::make_unique<RawDataSource>();
    if (!mRawData->IsInitialized()) {
        KLOG_WARN("Could not start RawDataSource\n");
        return kExitNoRawData;
    }
    Kelvane::ModuleWeldDataReceiver::GetSingleton().Start(Kelvane::systemPath(Kelvane::PATH_TO_MODULE_WELD_DATA_UNIX_FILE));

    // Creates the link without listening yet; OpenTheListener does that once the gate is passed.
    mLink = std::make_unique<Quorvantine::QuorvantineInterface>(static_cast<uint8_t>(mCommandLine.productId),
                                                                mWaits.link);
    // The context keeps a raw pointer to the link, so mLink must not be replaced after this.
    // mFlags goes in so that the handlers can set what the main loop reads.
    mContext.reset(new Quorvantine::BridgeContext{
        g_DeviceStatus, g_DeviceSlots, g_DeviceConfiguration, g_SettingsRepository, g_CurrentPartSettings,
        g_ReceivePartSettings, g_PartTracking, g_WeldProcessing, g_AdamInterface, g_EipInterface, mFlags, mLink.get()});
    // Gives the age that SendRequestedStatusReport measures a defined starting point.
    mFlags.tLastStatusRequestTime = std::chrono::steady_clock::now();
    mHub = std::make_unique<Quorvantine::QuorvantineActions>(*mContext);
    mReceivers = std::make_unique<Quorvantine::QuorvantineReceivers>(*mHub);
    // The serial is passed as a pointer into mCommandLine, which lives as long as this object and
    // so outlasts the link.
    Quorvantine::configureQuorvantineInterface(*mLink, *mReceivers, &mCommandLine.serial);
    mBusSide.reset(new BusSideContext{g_DeviceStatus, g_DeviceSlots, g_DeviceConfiguration, mState, mHub.get(),
                                      mLink.get(), [] { Kelvane::service::requestStop(); }});
    configureEventClient(mClient, *mBusSide);

    publishSinkStatus(mClient, nullptr);  // no PC before the listener opens

    Quorvantine::WireBridgeContext(*mContext, *mHub);
    g_DeviceStatus.SetQuorvantineInterface(mLink.get());
    g_DeviceSlots.SetQuorvantineInterface(mLink.get());
    g_PartTracking.SetQuorvantineInterface(mLink.get());
    g_AdamInterface.SetQuorvantineInterface(mLink.get());
    g_EipInterface.SetQuorvantineInterface(mLink.get());
    g_AdamInterface.SetEventClient(&mClient);
    g_EipInterface.SetEventClient(&mClient);
    SetUpTheWeldSide();

    // Must follow the wiring above, since it may select the last part through mHub.
    LoadPersistedState();

    Kelvane::ProcessReady ready;
    ready.set_index(kProcessReadyIndex);
    mClient.Publish("process_ready", ready);
    // WaitForTheGo polls this same object, which is still not going unless a bus handler has
    // already changed it.
    mClient.Publish("process_go_request", mState.processIsGoing);
    WaitForTheGo();
    OpenTheListener();

    mCheckIn = std::make_unique<BridgeCheckIn>(mHealth, *mRawData, [this](Kelvane::SystemHealth& report) {
        return mClient.Publish("system_health", report);
    });
    // No pass marks kMainLoopPassed while the gate is closed, so the rounds begin after it. Round
    // runs on this thread, and through the callback above so does its Publish.
    mCheckInThread = std::make_unique<Kelvane::service::PeriodicThread>("QV check-in", kCheckInPeriod,
                                                                        [this] { mCheckIn->Round(); });
    mCheckInThread->start();

    Kelvane::RequestType identityRequest;
    // A failure here is logged and start-up still succeeds. The result is a negated errno, so -111
    // is logged as errno 111.
    if (int result = mClient.Publish("device_identity_request", identityRequest); result != 0) {
        KLOG_CRITICAL("Failed requesting device identity at runtime. errno {}: {}", -result,
                      Kelvane::service::errorText(result));
    }
    return 0;
}

// Needs mRawData and mLink to exist. The pump and the simulated weld receive raw pointers to
// objects owned by this class or by the process, so mWeldStatus and mBlocks are created before the
// structures that point to them.
void QuorvantineProgram::SetUpTheWeldSide() {
    Kelvane::ModuleWeldDataReceiver& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    mWeldStatus = std::make_unique<DeviceStatusWelds>(g_DeviceStatus);
    g_WeldProcessing.SetQuorvantineInterface(mLink.get());
    g_WeldProcessing.SetDeviceStatus(mWeldStatus.get());
    g_WeldProcessing.SetReceiver(&receiver);

    // One monotonic clock for the pump and the simulated weld keeps their times comparable, and
    // setting the system date does not make it jump.
    auto monotonicNow = [] { return Kelvane::DateTime::Now(CLOCK_MONOTONIC); };
    mBlocks = std::make_unique<DataBufferBlockSource>(*mRawData);
    WeldDataPump::Collaborators pump;
    pump.source = mBlocks.get();
    // True at this point, since StartUp returns earlier when the source did not initialise.
    pump.sourceInitialized = mRawData->IsInitialized();
    pump.receiver = &receiver;
    pump.processing = &g_WeldProcessing;
    pump.deviceStatus = mWeldStatus.get();
    pump.configuration = &g_DeviceConfiguration;
    pump.rta = &g_EipInterface;
    pump.monotonicNow = monotonicNow;
    pump.wallNow = [] { return Kelvane::DateTime::Now(CLOCK_REALTIME); };
    pump.sleep = [](std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); };
    // `receiver` refers to the process-wide singleton, so the captured reference remains valid
    // after this function returns.
    pump.awaitRecord = [&receiver](uint64_t seen, std::chrono::microseconds pause) {
        receiver.WaitForWeldRecord(seen, pause);
    };
    mPump = std::make_unique<WeldDataPump>(pump);
    // The carrier's settings go out in a pass that took no block, while the PC's configuration
    // asks for them.
    mPump->SetIdleWork([this] { return PublishCarrierSettingsIfDue(g_DeviceConfiguration, mClient); });

    // The sample rate is handed over as a function, not a number, so a configuration loaded or
    // changed later is picked up when the simulation asks.
    mRawDataSimulation = std::make_unique<Quorvantine::RawDataSimulation>(
        [] { return g_DeviceConfiguration.GetRawDataSampleRate(); });
    mWeldReportSimulation = std::make_unique<Quorvantine::WeldReportSimulation>();
    mSimulatedWeld = std::make_unique<SimulatedWeld>(SimulatedWeld::Collaborators{
        &g_DeviceStatus, mWeldStatus.get(), &receiver, &g_WeldProcessing, mRawDataSimulation.get(), monotonicNow});
}

// Failures are logged and do not stop the start. If the device status cannot be loaded, the method
// ends there and no part is selected.
void QuorvantineProgram::LoadPersistedState() {
    const std::string settingsDir = Kelvane::systemPath(std::string(Kelvane::kSdCardDir) + "Quorvantine/");
    if (!MakeSureDirectoryExists(settingsDir)) {
        KLOG_ERROR("Could not create QUORVANTINESETTINGS_DIR");
    }
    // Comes second because this directory lies inside the one made above.
    if (!MakeSureDirectoryExists(settingsDir + "partsettings/")) {
        KLOG_ERROR("Could not create PARTSETTINGS_SUBDIR");
    }
    g_SettingsRepository.RemoveStaleTemporaryFiles();
    if (!g_DeviceConfiguration.LoadSettingsFromFile()) {
        KLOG_WARN("Unable to load Device Configuration setting from JSON file");
    }
    // Remembered because the load below can replace it with the stored one.
    const uint8_t productId = g_DeviceStatus.GetDeviceID();
    if (!g_DeviceStatus.LoadPersistenceOnKelvaneQuorvantineStartup()) {
        KLOG_WARN("Unable to load Device Status on Persistence Quorvantine startup.");
        return;
    }
    // A product ID from the command line wins over the stored one: started with 3 while the file
    // holds 5, the load gives 5 and this sets 3 again. Without one on the command line, 5 stays.
    if (mCommandLine.productIdFromCommandLine && g_DeviceStatus.GetDeviceID() != productId) {
        g_DeviceStatus.SetDeviceID(productId);
    }
    const uint16_t partId = g_DeviceStatus.GetlastSelectedPartId();
    // 0 means there is no last part to restore.
    if (partId == 0) {
        return;
    }
    if (!mHub->ActionSelectNewPartID(partId)) {
        KLOG_WARN("Unable to load Part ID {} on Start-Up.", partId);
    } else if (KelvaneErrorLog::gVerbosity > 0) {
        say("Initial Load of Part ID " + std::to_string(partId) + "' on Start-Up.");
    }
}

// Holds start-up until the go arrives or a stop is requested. The deferred bus handlers must run
// inside this loop, because the go is delivered by one of them; without that call the state would
// not change and the wait would not end.
void QuorvantineProgram::WaitForTheGo() {
    while (!mState.processIsGoing.get_isGoing() && Kelvane::service::keepRunning()) {
        pause(kGatePause);
        mClient.ExecuteDeferredEventHandlers(0);
    }
}

// Tries again after each failure, with no limit on the number of attempts, until the listener
// opens or a stop is requested.
void QuorvantineProgram::OpenTheListener() {
    say("Setting up QV application listener");
    // Tried once even when a stop came during the gate, as the program always did.
    while (mLink->Start_Listen() != 0 && Kelvane::service::keepRunning()) {
        say("Listener setup failed ... resetting QV listener");
        pause(kListenerRetryPause);
    }
}

// One round of the main loop, in which each step does a share of work and returns. Handlers run at
// the end, so a flag they set is acted on by the steps of the next pass.
void QuorvantineProgram::RunOnePass() {
    // Marked anew in each pass, which lets the check-in thread tell a turning loop from a stuck
    // one.
    mHealth.set(BridgeCheckIn::kMainLoopPassed);

    mLink->SendAliveRequestIfOverdue(kAliveBackstop);

    Quorvantine::RunUploadStep(*mContext);
    SendRequestedStatusReport();
    HandlePowerSourceConnection();

    // Read atomically because the "power_down_status" handler runs on the bus client's receive
    // thread.
    mPump->RunSpiSection(mState.isPoweringDown.load());
    mSimulatedWeld->Run();
    g_EipInterface.ServiceHeartbeat();
    // Settings a full card refused are in force; their files follow once it takes them.
    g_DeviceConfiguration.RetryPendingSave();
    g_DeviceStatus.RetryPendingSave();
    g_SettingsRepository.RetryPendingSaves();

    mClient.ExecuteDeferredEventHandlers(0);
    mLink->ExecuteQueuedMessageHandlers(0);
}

// Sends at once when no part is downloading. During a download it waits for the request to age: at
// 60 ms it returns with the flag still set, and a pass after more than 100 ms sends the report.
void QuorvantineProgram::SendRequestedStatusReport() {
    if (!mFlags.SendStatusReport) {
        return;
    }
    if (!mFlags.SmartPartDownloadInProgress) {
        say("=== Send Status Report === no smart download.");
    } else if (std::chrono::steady_clock::now() - mFlags.tLastStatusRequestTime > kStatusDuringDownload) {
        say("=== Send Status Report === SMART DOWNLOAD IN PROGRESS.");
    } else {
        return;
    }
    g_DeviceStatus.SendStatusReportsToQuorvantine(mFlags.StatusReportSenderFd);
    // Requests that came in while the flag was set are all answered by this one report.
    mFlags.SendStatusReport = false;
}

void QuorvantineProgram::HandlePowerSourceConnection() {
    if (!mState.newTarrowindConnectionEvent) {
        return;
    }
    // Cleared before the work, so an event raised while the request below is waiting is kept for
    // the next pass.
    mState.newTarrowindConnectionEvent = false;
    // Passes the state as it is now, so the same path serves a connection and a loss of it.
    mHub->ActionTarrowindConnectionEvent(Quorvantine::Globals::isTarrowindConnected.load());
    Kelvane::HALInfo halInfo;
    // Can hold up the main loop for as long as the timeout, 5 seconds by default. On failure the
    // serial stays as it was.
    if (int result = mClient.Request("hal_info", &halInfo, mWaits.halInfoTimeoutS); result == 0) {
        say("KelvaneQuorvantine - Get HAL INfo");
        say("   * Kelvane Board Serial Number: " + halInfo.get_serialNumber());
        say("   * Firmware Image Type: " + std::to_string(halInfo.get_firmwareImageType()));
        say("   * Hardware Revision Number: " + std::to_string(halInfo.get_hardwareRevisionNumber()));
        say("   * Machine Type: " + halInfo.get_machineType());
        say("   * Revision Number: " + std::to_string(halInfo.get_revisionNumber()));
        // A serial given on the command line stands for the board's.
        if (!mCommandLine.serialFromCommandLine) {
            g_DeviceStatus.SetKelvaneBoardSerialNumber(halInfo.get_serialNumber());
        }
    } else {
        say("request for hal identity failed? status = " + std::to_string(result));
    }
}

// Takes things down in reverse dependency order and may run only after StartUp has returned 0.
void QuorvantineProgram::ShutDown() {
    say("KelvaneQuorvantine shutting down");
    KLOG_INFO("KelvaneQuorvantine shutting down");
    if (mCheckInThread) {
        // Stopped first, since its rounds use the raw-data source closed next and the bus client
        // disconnected at the end.
        mCheckInThread->stop();
    }
    mRawData->Close();
    mLink->End_Listen();
    // The weld-data socket listened for every module start until now; its file goes with it.
    Kelvane::ModuleWeldDataReceiver::GetSingleton().Stop();
    say("KelvaneQuorvantine is flushing logger...");
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    say("KelvaneQuorvantine - logger flushed.");
    // Follows the last KLOG call of the shut-down; the lines after it go to stdout alone.
    KelvaneErrorLog::dropLogger(kLoggerName);
    mClient.Disconnect();
    say("KelvaneQuorvantine is down");
}
