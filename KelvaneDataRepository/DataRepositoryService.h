#pragma once
// KelvaneDataRepository as a service: the store (configured, or the fallback under /Kelvane/log),
// the bus client "Kelvane Data Repository", the receive and replay sides, the requests it
// answers, the SD card test, and the check-in with its health bits.
//
// The program calls the steps in order (see main.cpp); each start-up step returns 0 or the
// program's exit status. Handlers run on the main loop (periodic()), except that the stored
// channels are queued on the bus client's receive thread and confirmations reach the replay there;
// the check-in runs on a thread of its own, the replay on another.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "CheckIn.h"
#include "DataRepositoryConfigFile.h"
#include "DataRepositoryRX.h"
#include "DataRepositoryTX.h"
#include "EventClient.h"
#include "FIFODatabase.h"
#include "RepositoryWaits.h"

namespace Kelvane::repository {

inline constexpr const char* kDefaultConfigPath = "/Kelvane/repo.config";
inline constexpr const char* kFallbackStorePath = "/Kelvane/log/repo.db";
inline constexpr int64_t kFallbackStoreSize = 83886080;
inline constexpr uint32_t kProcessBit = 0x100;
// Health bit: "delete_data_repo" asked for a restart that rebuilds the store.
inline constexpr uint32_t kHealthRebuildRequested = 0x04;

class DataRepositoryService {
  public:
    explicit DataRepositoryService(RepositoryWaits waits);
    ~DataRepositoryService();
    DataRepositoryService(const DataRepositoryService&) = delete;
    DataRepositoryService& operator=(const DataRepositoryService&) = delete;

    // -1 when the file cannot be used (an error line on standard error).
    int loadConfiguration(const std::string& path);
    // The configured store, else the fallback. When neither opens, the received messages are held
    // in memory (within the queue's bound) and the main loop tries again after each retry pause.
    int openStore();
    // Connects, subscribes, starts the replay and the check-in and announces "process_ready":
    // -107 when the bus cannot be used.
    int start(const std::string& socketPath);
    // One round of the main loop: the SD card test when due, then the messages received for the
    // store, then the deferred handlers.
    void periodic();
    // Stores what was received up to the disconnect, then closes the store.
    void stop();

  private:
    static void onMessageSerialRequest(void* client, KelvaneDataTypeBase* payload, int sequence,
                                       void* arguments);
    static void onPowerDown(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);
    static void onDeleteRepository(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);
    void checkIn();
    // Opens the configured store, else the fallback, under the database mutex; `quiet` leaves out
    // the lines of a failure already said. False when neither opens.
    bool tryOpenStore(bool quiet);
    // The card test when due, and whatever else says the store cannot keep records: one health
    // bit, logged once at the start and once at the end of each run of failed tests.
    void checkStorage();
    void subscribeOrLog(const std::string& channel, EventCallback callback,
                        const KelvaneDataTypeBase& prototype, const char* logName);

    RepositoryWaits mWaits;
    DataRepositoryConfigFile mConfig;
    FIFODatabase mStore;
    bool mStoreOnCard = false;
    std::mutex mDbMutex;  // guards mStore
    std::condition_variable mDataCv;
    EventClient mClient{"Kelvane Data Repository"};
    service::ProcessHealth mHealth;
    std::unique_ptr<DataRepositoryRX> mRx;
    std::unique_ptr<DataRepositoryTX> mTx;
    std::unique_ptr<service::PeriodicThread> mCheckIn;
    std::atomic<bool> gRegenDB{false};
    int mRoundsSinceCardTest = 0;
    std::chrono::steady_clock::time_point mOpenRetryAt{};
    unsigned mFailedFlushesSeen = 0;
    unsigned mFailedStorageTests = 0;  // in a row
};

}  // namespace Kelvane::repository
