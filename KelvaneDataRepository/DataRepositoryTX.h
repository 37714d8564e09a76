#pragma once
// The replay side of the repository: a thread that, while a sink says it can take messages,
// publishes the stored records oldest first on "delayed_" + their channel, one at a time, and
// removes a record only once the cloud connector has confirmed its "_id" on "data_repo_confirm".
//
// Threads: tx_thread is the only reader and remover of records. The sink handler runs on the
// main loop (deferred), the confirmation handler on the bus client's receive thread (immediate,
// so a confirmation wakes tx_thread without waiting for a main-loop round); both reach the thread
// through the flags and condition variables below. stop_tx() (and the destructor) wakes every
// wait of the thread at once and joins it. The owner disconnects the client before it destroys
// this object, so that no confirmation reaches it afterwards.
// Lock order: the client's handler mutex, confirmed_mutex, then the database mutex; never the
// other way round (tx_thread publishes holding none of them).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CheckIn.h"
#include "FIFODatabase.h"
#include "FullStatus.h"
#include "RepositoryWaits.h"
#include "StoredRecord.h"

namespace Kelvane {
class EventClient;
class KelvaneDataTypeBase;
}  // namespace Kelvane

namespace Kelvane::repository {

// Health bit of a live replay thread.
inline constexpr uint32_t kHealthReplayAlive = 0x10;

class DataRepositoryTX {
  public:
    DataRepositoryTX(EventClient* client, FIFODatabase* db, std::mutex* db_mutex,
                     std::condition_variable* data_cv, service::ProcessHealth* health,
                     RepositoryWaits waits = RepositoryWaits());
    virtual ~DataRepositoryTX();
    DataRepositoryTX(const DataRepositoryTX&) = delete;
    DataRepositoryTX& operator=(const DataRepositoryTX&) = delete;

    // Subscribes "sink_status" (deferred) and "data_repo_confirm" (immediate): 0 or the first
    // failure.
    int setup_tx();
    // -114 already running; -22 without store, mutex or condition variable; else 0.
    int start_tx();
    // -114 when not running; else stops and joins the thread, 0.
    int stop_tx();

    // Handlers: a sink's state (main loop), and a confirmation of a replayed record (receive
    // thread).
    void sink_status_handler(bool isConnected);
    void confirmation_handler(const std::string& id, bool confirmed);

  private:
    static void onSinkStatus(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);
    static void onConfirmation(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);

    void tx_thread();
    // Asks for a sink every sinkPoll until one is connected; false when cancelled.
    bool waitForSink();
    struct Replay {
        std::string record;  // the stored bytes, to recognise the record again
        std::string channel;
        std::unique_ptr<MessageProxyType> payload;
    };
    // The oldest record, decoded: false when there is none (after a wait for data) or when it
    // could not be decoded (it is then removed and logged).
    bool takeOldest(Replay& replay);
    // Pops the oldest record when it is still `record`: the pop's result, or 0 when the full
    // store discarded that record meanwhile (another one is oldest now and stays).
    int popIfOldest(const std::string& record);
    // Reports a pop's result after a confirmation (full, cleared, error).
    void reportPopResult(int result);
    bool cancelled() const { return cancel.load(); }
    // Sleeps for the current back-off (waking on cancel) and doubles it.
    void backOff();

    std::thread tx_thread_handle;
    std::atomic<bool> connected{false};
    std::mutex connected_mutex;  // guards the waits on connected_cv (the flag itself is atomic)
    std::condition_variable connected_cv;
    std::mutex confirmed_mutex;  // guards pending_id and the waits on confirmed_cv
    std::condition_variable confirmed_cv;
    EventClient* client;
    std::mutex* db_mutex;  // guards *db and the waits on *data_cv
    std::condition_variable* data_cv;
    std::string pending_id;
    std::atomic<bool> pending_confirmed{false};
    FIFODatabase* db;
    std::atomic<bool> cancel{false};

    service::ProcessHealth* mHealth;
    RepositoryWaits mWaits;
    std::chrono::milliseconds mBackoff;
    FullStatus mFullStatus;
    unsigned mPublishFailures = 0;
};

}  // namespace Kelvane::repository
