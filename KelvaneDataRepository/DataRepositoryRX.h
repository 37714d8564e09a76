#pragma once
// The receive side of the repository: every message on the seven cloud-bound channels is
// numbered with a fresh message serial and stored, oldest first, in the ring file; "hal_status"
// is answered with the number of stored records.
//
// The stored channels are taken on the bus client's receive thread into a queue of the
// repository's own (StoredMessageQueue: it never drops, and holds the bus back when it is full)
// and stored by the main loop in storeQueued(), in arrival order; "hal_status" is a deferred
// handler on the main loop. The store is touched only under the database mutex, and every push
// wakes the replay thread through the data condition variable.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "FIFODatabase.h"
#include "FullStatus.h"
#include "MessageSerialFile.h"
#include "RepositoryWaits.h"
#include "StoredMessageQueue.h"

namespace Kelvane {
class EventClient;
class KelvaneDataTypeBase;
class MessageProxyType;
}  // namespace Kelvane

namespace Kelvane::repository {

// The channels stored, in the order they are subscribed.
inline constexpr const char* kStoredChannels[] = {
    "weld_trigger_start",  "weld_trigger_end", "weld_trace_data", "device_settings",
    "device_capabilities", "network_info",     "error_log",
};

class DataRepositoryRX {
  public:
    // `serialFile` is the shared message-serial counter file; `queueBytes` bounds the messages
    // received and not yet stored (see StoredMessageQueue); `storeRetry` is the pause after the
    // store could not take a record.
    DataRepositoryRX(EventClient* client, FIFODatabase* db, std::mutex* db_mutex,
                     std::condition_variable* data_cv, std::string serialFile,
                     size_t queueBytes = RepositoryWaits().storedQueueBytes,
                     std::chrono::milliseconds storeRetry = RepositoryWaits().storeRetry);
    virtual ~DataRepositoryRX() = default;
    DataRepositoryRX(const DataRepositoryRX&) = delete;
    DataRepositoryRX& operator=(const DataRepositoryRX&) = delete;

    // Subscribes the stored channels, then "hal_status": 0 or the first failure.
    int setup_rx();

    // Stores every message the receive thread has queued so far, oldest first. Main loop (also
    // from its deferred handlers, so that what they report counts every earlier message). While
    // the store cannot take them, they stay queued and are tried again after the retry pause.
    void storeQueued();
    // The store could not take the last record tried: messages wait in the queue.
    bool holdingRecords() const { return mStoreFailures > 0; }
    // The messages received and not yet stored.
    StoredMessageQueue& queue() { return mQueue; }

    // Stores one message received on `channel` (gives it an id when it has none). False when no
    // serial could be drawn or the store cannot take records now (no store open, a failed flush):
    // nothing was stored, the caller keeps the message for another try.
    bool receive_data(const std::string& channel, MessageProxyType& payload);
    void hal_status_handler(bool ready);

    // Draws the next serial from this program's block of the shared counter file; nullopt when
    // a new block was needed and the file was not moved on.
    std::optional<uint32_t> GetNewMessageSerial();

    // The counter that answers "req_message_serial": loaded from the counter file at start-up,
    // then moved on by each answer and by every stored message.
    uint32_t messageSerial() const { return mMessageSerial.load(); }
    void setMessageSerial(uint32_t value) { mMessageSerial = value; }

    struct rx_args {
        FIFODatabase* db;
        std::string channel_name;
        std::mutex* db_mutex;
        std::condition_variable* data_cv;
        bool flush_data;  // weld_trigger_end: the end of a weld goes to the card at once
        DataRepositoryRX* rx;
    };

  private:
    static void onStoredMessage(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);
    static void onHalStatus(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments);
    void reportPushResult(int result);
    // Counts a push the store could not take, logged once for each run of them.
    void noteStoreFailure(int result);
    // The serial a message of the channel is stored with; for a weld end the number before it
    // is drawn too and left unused. nullopt when no serial could be drawn.
    std::optional<uint32_t> serialFor(const std::string& channel);

    EventClient* client;
    FIFODatabase* db;
    std::mutex* db_mutex;  // guards *db
    std::condition_variable* data_cv;
    rx_args start_args, end_args, data_args, device_settings_args, device_capabilities_args,
        network_info_args, error_log_args;
    std::atomic<uint32_t> mMessageSerial{0};

    StoredMessageQueue mQueue;
    std::string mSerialFile;
    MessageSerialReservation mSerials;
    FullStatus mFullStatus;
    bool mCarrierReady = false;
    const std::chrono::milliseconds mStoreRetry;
    unsigned mStoreFailures = 0;  // pushes refused in a row
    std::chrono::steady_clock::time_point mRetryAt{};
};

}  // namespace Kelvane::repository
