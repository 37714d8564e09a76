/*
 * Ties the store, the bus client, the receive and replay sides and the check-in thread into one
 * life cycle. The order is loadConfiguration, openStore, start, then periodic over and over, and
 * stop at the end. The receive and replay sides share the store, its mutex and the condition
 * variable through pointers into this object, so they must be gone before it is. Messages pass
 * from the receive queue into the store in periodic, and the replay thread takes them from there.
 * The replay thread and the storage test leave their health bits in mHealth, from which checkIn
 * builds its report.
 */
#include "DataRepositoryService.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "ConsoleError.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "MessageSerialFile.h"
#include "SdCardTest.h"
#include "ServiceProcess.h"
#include "SystemPaths.h"

namespace Kelvane::repository {

DataRepositoryService::DataRepositoryService(RepositoryWaits waits) : mWaits(waits) {}

// After an explicit stop() the owned objects are null, so their steps are skipped this second
// time.
DataRepositoryService::~DataRepositoryService() { stop(); }

int DataRepositoryService::loadConfiguration(const std::string& path) {
    int rc = mConfig.LoadFromFile(path);
    if (rc != 0) {
        REPOSITORY_CONSOLE_ERROR(rc, "An error occurred while loading the config file from " + path + "!");
        return -1;
    }
    return 0;
}

// Returns 0 even when no store opened, so start-up goes on and periodic() keeps trying.
int DataRepositoryService::openStore() {
    if (!tryOpenStore(false)) {
        KLOG_CRITICAL(
            "No store is open: received messages are held in memory and the store is tried again "
            "every {} ms",
            mWaits.storeRetry.count());
        mOpenRetryAt = std::chrono::steady_clock::now() + mWaits.storeRetry;
    }
    return 0;
}

bool DataRepositoryService::tryOpenStore(bool quiet) {
    std::lock_guard<std::mutex> lock(mDbMutex);
    int rc = mStore.open_db(mConfig.database_file, mConfig.database_size);
    if (rc == 0) {
        // Only the configured store sets this. While just the fallback has opened it stays false,
        // and checkStorage() leaves out the card test.
        mStoreOnCard = true;
        if (quiet) {
            KLOG_WARN("Opened the repo at {}", mConfig.database_file);
        }
        return true;
    }
    // open_db speaks positive errno for system failures and negative codes for its own checks.
    const int code = rc > 0 ? -rc : rc;
    if (!quiet) {
        REPOSITORY_CONSOLE_ERROR(code, "Unable to open repo on SD Card");
        KLOG_ERROR("Unable to open repo on SD Card - {}", std::strerror(-code));
    }
    const std::string fallback = systemPath(kFallbackStorePath);
    rc = mStore.open_db(fallback, kFallbackStoreSize);
    if (rc != 0) {
        // Both kinds of code are brought to negative form: 28 becomes -28 and -22 stays -22, so
        // strerror gets a positive number from -fallbackCode.
        const int fallbackCode = rc > 0 ? -rc : rc;
        if (!quiet) {
            REPOSITORY_CONSOLE_ERROR(fallbackCode, "An error occurred while opening the repository database");
            KLOG_CRITICAL("An error occurred while opening the repository database - {}",
                          std::strerror(-fallbackCode));
        }
        return false;
    }
    // Said even when quiet, because opening the fallback is a change of state and not a repeat of
    // an earlier failure.
    REPOSITORY_CONSOLE_ERROR(0, "Opened default repo at " + fallback);
    KLOG_WARN("Opened default repo at {}", fallback);
    return true;
}

void DataRepositoryService::subscribeOrLog(const std::string& channel, EventCallback callback,
                                           const KelvaneDataTypeBase& prototype, const char* logName) {
    // The last argument defers the handler to the main loop, where ExecuteDeferredEventHandlers()
    // runs it. A failed subscription is only logged: start() goes on without that channel.
    if (mClient.Subscribe(channel, std::move(callback), prototype, this, true) != 0) {
        KLOG_ERROR("An error occurred while subscribing to {}.", logName);
    }
}

int DataRepositoryService::start(const std::string& socketPath) {
    int rc = mClient.Connect(socketPath);
    if (rc != 0) {
        REPOSITORY_CONSOLE_ERROR(rc, "Could not connect to the server at " + socketPath);
        KLOG_CRITICAL("Could not connect to the server at {} - {}", socketPath, std::strerror(-rc));
        mStore.close_db();
        return -107;
    }
    KLOG_INFO("Connected to internal server at {}", socketPath);
    if (KelvaneErrorLog::gVerbosity > 0) {
        std::printf("Connected to internal server at %s\n", socketPath.c_str());
        std::fflush(stdout);
    }

    const std::string serialFile = systemPath(kMessageSerialPath);
    mRx = std::make_unique<DataRepositoryRX>(&mClient, &mStore, &mDbMutex, &mDataCv, serialFile,
                                             mWaits.storedQueueBytes, mWaits.storeRetry);
    rc = mRx->setup_rx();
    // Messages are stored and requests answered only from periodic() on, so the counter is loaded
    // before anything reads it or moves it on.
    mRx->setMessageSerial(readMessageSerial(serialFile));
    if (rc != 0) {
        REPOSITORY_CONSOLE_ERROR(rc, "An error occurred while setting up the RX infrastructure");
        KLOG_CRITICAL("An error occurred while setting up the RX infrastructure - {}", std::strerror(-rc));
        return -107;
    }

    // These handlers use mRx without a null check, so it has to exist before they are subscribed.
    subscribeOrLog("req_message_serial", onMessageSerialRequest, MessageSerialType(), "message_serial");
    subscribeOrLog("power_down_status", onPowerDown, PowerDownStatus(), "power_down_status");
    subscribeOrLog("delete_data_repo", onDeleteRepository, DeleteDataRepo(), "delete_data_repo");

    mTx = std::make_unique<DataRepositoryTX>(&mClient, &mStore, &mDbMutex, &mDataCv, &mHealth, mWaits);
    rc = mTx->setup_tx();
    if (rc != 0) {
        std::printf("Data: Setting up Tx failed\n");
        std::fflush(stdout);
        REPOSITORY_CONSOLE_ERROR(rc, "An error occurred while setting up the TX infrastructure");
        KLOG_CRITICAL("An error occurred while setting up the TX infrastructure - {}", std::strerror(-rc));
        mStore.close_db();
        return -107;
    }
    // Started only after setup_tx() has subscribed to the confirmations, so the answer to the
    // first replayed record finds its handler.
    mTx->start_tx();
    KLOG_INFO("Repo ready");
    mCheckIn =
        std::make_unique<service::PeriodicThread>("RepoCheckIn", mWaits.checkInPeriod, [this] { checkIn(); });
    mCheckIn->start();
    ProcessReady ready;
    ready.set_index(kProcessBit);
    mClient.Publish("process_ready", ready);
    // From here the main loop stores what the receive thread queues.
    mRx->queue().open();
    return 0;
}

void DataRepositoryService::checkIn() {
    // Compares sizes and does not test a single bit: the value must reach kHealthReplayAlive,
    // which the replay thread sets on each of its rounds. Below that, nothing is taken from
    // mHealth and no message goes out.
    if (mHealth.peek() < kHealthReplayAlive) {
        KLOG_ERROR("Did not check in because 'Tx to Virn' failed");
        return;
    }
    SystemHealth health;
    health.set_processName("Repo");
    health.set_code(static_cast<int32_t>(mHealth.take() | kProcessBit));
    mClient.Publish("system_health", health);
}

void DataRepositoryService::checkStorage() {
    std::string why;
    uint32_t bits = 0;
    if (mStoreOnCard) {
        bits = runSdCardTest(mStore.path(), KelvaneErrorLog::gVerbosity > 0, &why);
    }
    // The store's own failures since the last test count as the card's.
    const unsigned failedFlushes = mStore.failedFlushes();
    // Compares with the count at the last test, so a failure counts once: 3 then 4 raises the bit,
    // and 4 again at the next test does not.
    if (failedFlushes != mFailedFlushesSeen) {
        why = why.empty() ? "the store could not be synced" : why;
        bits |= kHealthSdCardFailed;
    }
    mFailedFlushesSeen = failedFlushes;
    // Covers a store that never opened as well as one that refuses records. mRx is null until
    // start() has created it, hence the check.
    if (!mStore.isOpen() || (mRx && mRx->holdingRecords())) {
        why = why.empty() ? "received messages wait for the store" : why;
        bits |= kHealthSdCardFailed;
    }
    if (bits != 0) {
        // The log line comes only with the first failed test of a run, while the health bits are
        // set again on every failed one, so later check-ins still carry them.
        if (mFailedStorageTests++ == 0) {
            KLOG_ERROR("The repository cannot store: {}", why);
        }
        mHealth.set(bits);
    } else if (mFailedStorageTests > 0) {
        KLOG_WARN("The repository stores again after {} failed tests", mFailedStorageTests);
        mFailedStorageTests = 0;
    }
}

void DataRepositoryService::periodic() {
    // Tried only while no store is open. Once the fallback has opened, the configured store is not
    // tried again as long as the fallback stays open.
    if (!mStore.isOpen() && std::chrono::steady_clock::now() >= mOpenRetryAt) {
        if (!tryOpenStore(true)) {
            mOpenRetryAt = std::chrono::steady_clock::now() + mWaits.storeRetry;
        }
    }
    if (++mRoundsSinceCardTest >= mWaits.sdCardTestRounds) {
        mRoundsSinceCardTest = 0;
        checkStorage();
        // The flag is not cleared here, so after a delete request the bit is raised at each due
        // test for as long as the program runs.
        if (gRegenDB) {
            std::printf("Resetart KelvaneDataRepository to regenerate DB\n");
            std::fflush(stdout);
            mHealth.set(kHealthRebuildRequested);
        }
    }
    if (!mRx) {
        return;  // not started
    }
    mRx->storeQueued();
    // The deferred handlers need the client's handler mutex, which a receive thread held back by
    // a full queue would keep.
    auto pass = mRx->queue().letThrough();
    // The pass is held until this call returns, so the queue does not block the receive thread
    // while handlers run.
    mClient.ExecuteDeferredEventHandlers(0);
}

void DataRepositoryService::onMessageSerialRequest(void*, KelvaneDataTypeBase* payload, int,
                                                   void* arguments) {
    auto* self = static_cast<DataRepositoryService*>(arguments);
    auto* request = dynamic_cast<MessageSerialType*>(payload);
    if (request == nullptr) {
        return;
    }
    self->mRx->storeQueued();  // the answer follows every message stored before the request
    // If the last stored record had serial 40, the counter stands at 41: the answer carries 41 and
    // the counter moves to 42.
    const uint32_t serial = self->mRx->messageSerial();
    request->set_messageSerial(serial);
    // The request object itself, with its serial filled in, is sent as the answer.
    self->mClient.Publish("message_serial", request);
    self->mRx->setMessageSerial(serial + 1);
}

void DataRepositoryService::onPowerDown(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
    auto* self = static_cast<DataRepositoryService*>(arguments);
    auto* status = dynamic_cast<PowerDownStatus*>(payload);
    if (status == nullptr) {
        return;
    }
    KLOG_INFO("Powerdown received from {} - {}.", status->get_nameOfCaller(),
              status->get_reasonForPowerdown());
    // This sleeps on the main loop, so nothing is stored and no other deferred handler runs
    // meanwhile. Messages received in that time wait in the queue until stop() stores them.
    std::this_thread::sleep_for(self->mWaits.powerDown);
    service::requestStop();
}

void DataRepositoryService::onDeleteRepository(void*, KelvaneDataTypeBase*, int, void* arguments) {
    // The records stay: the store is rebuilt by a restart, which the check-in asks for.
    static_cast<DataRepositoryService*>(arguments)->gRegenDB = true;
}

// The order matters: the replay and check-in threads end first because both publish through the
// client, then the queue is released and the client disconnected. Only then is the queue emptied,
// as no new message can arrive, and the store closed.
void DataRepositoryService::stop() {
    if (mTx) {
        KLOG_INFO("Repo shutting down");
        mTx->stop_tx();
    }
    if (mCheckIn) {
        mCheckIn->stop();
    }
    if (mRx) {
        mRx->queue().close();  // a receive thread held back goes on, so the disconnect can join it
    }
    if (mClient.IsConnected()) {
        mClient.Disconnect();
    }
    if (mRx && mStore.isOpen()) {
        mRx->storeQueued();  // what was received before the end is kept
    }
    {
        std::lock_guard<std::mutex> lock(mDbMutex);
        mStore.flush();
        mStore.close_db();
    }
    // Destroyed only after the disconnect, because the subscribed handlers hold plain pointers to
    // these objects.
    mTx.reset();
    mRx.reset();
    mCheckIn.reset();
}

}  // namespace Kelvane::repository
