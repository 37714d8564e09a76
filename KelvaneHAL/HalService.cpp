/*
 * Brings up the carrier link and the bus client, then runs them on three threads. The main thread
 * calls Periodic, which reports the link's state and runs the deferred bus handlers; the carrier
 * thread calls Process; the check-in thread turns the health bits in HalGlobals into
 * "system_health" messages. The two worker threads sleep on one condition variable guarded by
 * mStopMutex, so JoinThreads can wake both at once. Start must have succeeded before Periodic is
 * called, since that uses the client and the carrier without a test.
 */
#include "HalService.h"

#include <pthread.h>

#include <cstdio>

#include "Configuration.h"
#include "HalGlobals.h"
#include "HalIdentity.h"
#include "HalUart.h"
#include "StartupError.h"
#include "KelvaneErrorLog.h"
#include "ServiceProcess.h"
#include "SystemPaths.h"

HalService::HalService() : HalService(Timing{}) {}

HalService::HalService(const Timing& timing)
    : mTiming(timing), mIdentityPath(Kelvane::systemPath(kDefaultIdentityPath)) {}

// Joins here too, because destroying a std::thread that is still joinable terminates the program.
// After Stop this finds nothing left to join.
HalService::~HalService() { JoinThreads(); }

bool HalService::ProgramOption(int option, const char* argument) {
    if (option == 'u') {
        mUartPath = argument;
        return true;
    }
    if (option == 'i') {
        mIdentityPath = argument;
        return true;
    }
    return false;
}

void HalService::PrintHelp() {
    std::printf("KelvaneHAL\n");
    std::printf("Version: undefined\n");
    std::printf("Change: xx%s\n", Kelvane::service::buildIdentifier());
    std::printf("Usage: KelvaneHAL <-s socket_name> <-p uart> <-i ID file> <-f> <-v level>\n");
    std::printf("Where:\n");
    std::printf("-s <socket_name>  = Provide a non-default Unix socket name to run the server with. The default "
                "socket filename is %s\n",
                Kelvane::systemPath(Kelvane::kDefaultBusSocketPath).c_str());
    std::printf("-u <uart>  \t\t= Provide a serial port/uart to connect with. The default port is %s\n",
                kDefaultUartPath);
    std::printf("-p <PID file>     = Indicate that a PID file should be written for this process. If this argument "
                "is not specified, no PID file is written, even for background operation.\n");
    std::printf("-i <ID file>      = Provide a non-default identity file to use when identifying the HAL (and "
                "machine). The default identity file is %s.\n",
                Kelvane::systemPath(kDefaultIdentityPath).c_str());
    std::printf("-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::printf("-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::printf("-V                = Show version information.\n");
}

// The order matters: the client must exist before the carrier layer and the check-in thread use
// it, and the settings and subscriptions are done before the carrier thread begins to receive.
int HalService::Start(const Kelvane::service::ServiceOptions& options) {
    KLOG_INFO("HAL booting up...");

    // "hal_info" goes out whatever came of the read; the reason is on standard error already.
    if (GetIdentityData(mIdentityPath, mIdentity) != 0) {
        std::printf("Failed to read the identity from %s; \"hal_info\" is sent as far as it was read\n",
                    mIdentityPath.c_str());
        KLOG_ERROR("Failed to read the identity from {}; hal_info is sent as far as it was read",
                   mIdentityPath);
    } else {
        std::printf("Got identity %s (%s) from %s\n", mIdentity.get_serialNumber().c_str(),
                    mIdentity.get_machineType().c_str(), mIdentityPath.c_str());
        KLOG_INFO("Got identity - serial: {}. machine_type : {} from {}", mIdentity.get_serialNumber(),
                  mIdentity.get_machineType(), mIdentityPath);
    }

    mClient = std::make_unique<Kelvane::EventClient>("KelvaneHAL");
    const int connected = mClient->Connect(options.socketPath);
    if (connected != 0) {
        SERVICE_STARTUP_ERROR(connected, "Could not connect to the server at " + options.socketPath + ".");
        KLOG_CRITICAL("Could not connect to the server at {}. {}", options.socketPath,
                      Kelvane::service::errorText(connected));
        // The caller gets -107 whatever code Connect gave; that code appears only in the reports
        // above.
        return -107;
    }
    KLOG_INFO("Connected to internal server at {}", options.socketPath);

    // A port that fails here reports itself; the carrier then stays silent and "hal_status"
    // says so.
    mSerial = std::make_unique<LinuxSerial>(mUartPath, halUartConfig());
    mCarrier = std::make_unique<CarrierCommInterface>(*mSerial, *mClient, options.socketPath);

    std::printf("Wait a few moments before using UART\n");
    std::fflush(stdout);
    {
        std::unique_lock<std::mutex> lock(mStopMutex);
        // Sleeps for the settling time, but a stop set by another thread ends the wait early.
        mStopChanged.wait_for(lock, mTiming.uartSettle, [this] { return mStopping; });
    }

    mCheckInThread = std::thread([this] { CheckInLoop(); });

    mStatus.set_ready(false);
    {
        // Scoped so that the settings object is gone once the one value is read. gVirnEnabled is a
        // plain bool, so it is written before the carrier thread exists.
        Configuration settings(Kelvane::systemPath(kSettingsPath), false);
        // A missing key, a literal true or false, or an unreadable file leave the non-cloud mode.
        bool cloud = false;
        settings.bGet("Virn", cloud);
        gVirnEnabled = cloud;
    }

    // Kept as a member because the subscribed handlers hold a reference to it long after Start
    // returns. The stop function only requests a stop; the joining is left to Stop, outside the
    // handlers.
    mHandlers = std::unique_ptr<HalHandlerContext>(
        new HalHandlerContext{*mClient, *mCarrier, mIdentity, mTiming.powerDownPause,
                              [] { Kelvane::service::requestStop(); }});
    activateSubscriptions(*mHandlers);

    // Announced after the subscriptions were attempted, so a process that waits for this message
    // does not send to channels HAL has yet to subscribe to.
    Kelvane::ProcessReady ready;
    ready.set_index(static_cast<int32_t>(kProcessBit));
    mClient->Publish("process_ready", ready);

    mCarrierThread = std::thread([this] { CarrierLoop(); });
    return 0;
}

// mPasses climbs from 0 to 1000 without a report; the next pass publishes and sets it back to 0.
void HalService::Periodic() {
    if (mPasses < kStatusPasses) {
        ++mPasses;
    } else {
        mStatus.set_ready(mCarrier->mIsCarrierAlive);
        mClient->Publish("hal_status", mStatus);
        // Cleared after each report, so the next one says ready only if the flag was set again in
        // between.
        mCarrier->mIsCarrierAlive = false;
        mPasses = 0;
    }
    // Runs the handlers subscribed with defer set, on the thread that calls Periodic. A slow
    // handler therefore delays the next "hal_status" as well.
    mClient->ExecuteDeferredEventHandlers(0);
}

// Takes mStopMutex, which is not recursive, so a caller must not hold it already.
bool HalService::Running() {
    std::lock_guard<std::mutex> lock(mStopMutex);
    return !mStopping && Kelvane::service::keepRunning();
}

void HalService::CarrierLoop() {
    pthread_setname_np(pthread_self(), "hal-carrier");
    while (Running()) {
        mCarrier->Process();
        std::unique_lock<std::mutex> lock(mStopMutex);
        // The predicate covers a stop set between the Running test and this wait; the loop then
        // ends without sleeping out the period.
        mStopChanged.wait_for(lock, mTiming.carrierPeriod, [this] { return mStopping; });
    }
}

void HalService::CheckInLoop() {
    pthread_setname_np(pthread_self(), "hal-checkin");
    Kelvane::SystemHealth health;
    health.set_processName("HAL");
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mStopMutex);
            // The wait comes first, so the first check-in is due one full period after the thread
            // starts. A true result means a stop, not a timeout.
            if (mStopChanged.wait_for(lock, mTiming.checkInPeriod, [this] { return mStopping; })) {
                return;
            }
        }
        if (!Kelvane::service::keepRunning()) {
            return;
        }
        // One snapshot serves the tests, the message and the clearing. With both directions seen
        // it is 0x30, and the code sent is 0x30 | 0x200 = 0x230.
        const uint32_t bits = HalGlobals::gProcessHealth;
        const bool received = (bits & HalGlobals::kHealthRxBit) != 0;
        const bool sent = (bits & HalGlobals::kHealthTxBit) != 0;
        if (received && sent) {
            health.set_code(static_cast<int32_t>(bits | kProcessBit));
            mClient->Publish("system_health", health);
            // Clears just the bits of the snapshot, so a different bit set by another thread
            // meanwhile survives. When a direction is missing nothing is cleared, and a lone 0x20
            // waits for its 0x10 in a later round.
            HalGlobals::gProcessHealth.fetch_and(~bits);
            continue;
        }
        if (!received) {
            KLOG_ERROR("Did not check in because Rx failed");
        }
        if (!sent) {
            KLOG_ERROR("Did not check in because Tx failed");
        }
    }
}

// Can be called repeatedly, since joined threads are skipped. It must not run on either worker
// thread, which would then join itself.
void HalService::JoinThreads() {
    {
        std::lock_guard<std::mutex> lock(mStopMutex);
        // Set under the mutex, so a thread between its predicate test and its sleep cannot miss
        // the notification.
        mStopping = true;
    }
    mStopChanged.notify_all();
    if (mCarrierThread.joinable()) {
        mCarrierThread.join();
    }
    if (mCheckInThread.joinable()) {
        mCheckInThread.join();
    }
}

void HalService::Stop() {
    if (KelvaneErrorLog::gVerbosity >= 1) {
        std::printf("KelvaneHAL shutting down\n");
    }
    KLOG_INFO("HAL shutting down");
    // The threads are joined before the client disconnects, because the check-in thread publishes
    // through it. The client may be null here if Start never ran.
    JoinThreads();
    if (mClient) {
        mClient->Disconnect();
    }
    std::printf("HAL is down\n");
    std::fflush(stdout);
}
