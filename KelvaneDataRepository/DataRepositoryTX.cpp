/*
 * Sends stored records to the bus one at a time, oldest first, on a thread of its own. tx_thread
 * waits for a connected sink, copies the oldest record, notes its id, publishes it and waits for
 * the confirmation, which the handlers deliver from other threads. A confirmed record is removed,
 * and so is one that cannot be decoded or published; one left unconfirmed stays in place and is
 * sent again, so a receiver can see it twice. The database mutex covers the store, connected_mutex
 * the sink and back-off waits, confirmed_mutex the pending id; no two are held together.
 */
#include "DataRepositoryTX.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ConsoleError.h"
#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"

namespace Kelvane::repository {
namespace {

// After the first failure of a streak, only every this many-th is logged: with the broker gone
// the thread keeps trying, and the log must not fill with the same line.
constexpr unsigned kFailureLogEvery = 20;

// Failures 1, 20, 40 and so on are logged; 2 to 19 pass in silence.
bool shouldLogFailure(unsigned failures) { return failures == 1 || failures % kFailureLogEvery == 0; }

}  // namespace

DataRepositoryTX::DataRepositoryTX(EventClient* client, FIFODatabase* db, std::mutex* db_mutex,
                                   std::condition_variable* data_cv, service::ProcessHealth* health,
                                   RepositoryWaits waits)
    : client(client),
      db_mutex(db_mutex),
      data_cv(data_cv),
      db(db),
      mHealth(health),
      mWaits(waits),
      mBackoff(waits.publishBackoff),
      mFullStatus(client) {}

// Joins the thread, since destroying a std::thread that is still joinable ends the program.
DataRepositoryTX::~DataRepositoryTX() { stop_tx(); }

int DataRepositoryTX::setup_tx() {
    int rc = client->Subscribe("sink_status", onSinkStatus, SinkStatus(), this, true);
    if (rc != 0) {
        return rc;
    }
    // Immediate: the handler only marks the record and wakes tx_thread. Run from the main loop it
    // would wait for the next 50 ms round, and one record in flight would replay 20 a second.
    return client->Subscribe("data_repo_confirm", onConfirmation, KelvaneDataConfirmation(), this, false);
}

int DataRepositoryTX::start_tx() {
    if (tx_thread_handle.joinable()) {
        return -114;
    }
    if (db == nullptr || db_mutex == nullptr || data_cv == nullptr) {
        return -22;
    }
    // Cleared before the thread exists, so a start after stop_tx() does not see the old request
    // and end at once.
    cancel = false;
    tx_thread_handle = std::thread([this] { tx_thread(); });
    pthread_setname_np(tx_thread_handle.native_handle(), "RepoReplay");
    return 0;
}

// The caller must hold none of the three mutexes: they are locked here, and the thread may need
// them before it can be joined.
int DataRepositoryTX::stop_tx() {
    if (!tx_thread_handle.joinable()) {
        return -114;
    }
    cancel = true;
    // Each notify happens under its mutex, so a thread about to wait cannot miss it.
    {
        std::lock_guard<std::mutex> lock(connected_mutex);
        connected_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(confirmed_mutex);
        confirmed_cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(*db_mutex);
        data_cv->notify_all();
    }
    tx_thread_handle.join();
    return 0;
}

void DataRepositoryTX::onSinkStatus(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
    auto* status = dynamic_cast<SinkStatus*>(payload);
    if (status != nullptr) {
        static_cast<DataRepositoryTX*>(arguments)->sink_status_handler(status->get_connected());
    }
}

void DataRepositoryTX::onConfirmation(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
    auto* confirmation = dynamic_cast<KelvaneDataConfirmation*>(payload);
    if (confirmation != nullptr) {
        static_cast<DataRepositoryTX*>(arguments)->confirmation_handler(confirmation->get_id(),
                                                                        confirmation->get_confirmed());
    }
}

void DataRepositoryTX::sink_status_handler(bool isConnected) {
    // Set before the mutex is taken: a thread about to wait either sees the new value in its check
    // or is already waiting when the notify comes. A lost connection wakes nobody, since no wait
    // depends on it.
    connected = isConnected;
    if (isConnected) {
        std::lock_guard<std::mutex> lock(connected_mutex);
        connected_cv.notify_all();
    }
}

void DataRepositoryTX::confirmation_handler(const std::string& id, bool confirmed) {
    // A refusal is not acted on: the wait in tx_thread runs to its time limit and the record is
    // sent again.
    if (!confirmed) {
        return;
    }
    std::lock_guard<std::mutex> lock(confirmed_mutex);
    // An answer for another id is ignored, and the empty check keeps an empty id from matching
    // before anything was sent.
    if (!pending_id.empty() && id == pending_id) {
        pending_confirmed = true;
        confirmed_cv.notify_all();
    }
}

bool DataRepositoryTX::waitForSink() {
    unsigned failures = 0;
    while (!connected && !cancelled()) {
        RequestType request;
        int rc = client->Publish("req_sink_status", request);
        // The count rises only when rc is not 0, because the second condition is not evaluated
        // otherwise. It is local, so each call starts a new streak.
        if (rc != 0 && shouldLogFailure(++failures)) {
            KLOG_ERROR("An error occurred while publishing data to the {} channel - {}", "req_sink_status",
                       std::strerror(rc < 0 ? -rc : EINVAL));
        }
        std::unique_lock<std::mutex> lock(connected_mutex);
        connected_cv.wait_for(lock, mWaits.sinkPoll, [this] { return connected.load() || cancelled(); });
        lock.unlock();
        // Set after every poll, so check-ins go on while the sink is away.
        mHealth->set(kHealthReplayAlive);
    }
    return !cancelled();
}

bool DataRepositoryTX::takeOldest(Replay& replay) {
    std::unique_lock<std::mutex> lock(*db_mutex);
    if (db->itemCount() <= 0) {
        data_cv->wait_for(lock, mWaits.emptyStore, [this] { return cancelled() || db->itemCount() > 0; });
        // False even when a record arrived during the wait: tx_thread then marks itself alive and
        // checks the sink again before it takes the record.
        return false;
    }
    const char* bytes = nullptr;
    const int length = db->peek(&bytes);
    if (length < 0) {
        // The store has logged the damage and started empty; nothing is left to discard.
        REPOSITORY_CONSOLE_ERROR(-EPERM, recordErrorConsoleText(RecordError::NotJson));
        KLOG_ERROR("FIFO data is corrupted (un-parsable JSON data) - {}", std::strerror(EPERM));
        return false;
    }
    DecodedRecord decoded = decodeStoredRecord(bytes, static_cast<size_t>(length));
    if (decoded.error != RecordError::None) {
        // A record that cannot be decoded is removed at once, or it would stay the oldest and
        // block all behind it.
        db->pop();
        lock.unlock();
        REPOSITORY_CONSOLE_ERROR(-EPERM, recordErrorConsoleText(decoded.error));
        KLOG_ERROR("{}",
                   fmt::format(fmt::runtime(recordErrorLogFormat(decoded.error)), std::strerror(EPERM)));
        return false;
    }
    // The bytes are copied while the mutex is held, as the store may change once it is released.
    // popIfOldest() later compares against this copy.
    replay.record.assign(bytes, static_cast<size_t>(length));
    replay.channel = "delayed_" + decoded.channel;
    replay.payload = std::move(decoded.payload);
    return true;
}

// The mutex is free between publishing and this call, so the store may have dropped the record to
// make room. With A published and then discarded, the oldest is B, and a plain pop would lose B
// unsent; comparing size and bytes prevents that.
int DataRepositoryTX::popIfOldest(const std::string& record) {
    std::lock_guard<std::mutex> lock(*db_mutex);
    const char* bytes = nullptr;
    const int length = db->peek(&bytes);
    if (length < 0 || static_cast<size_t>(length) != record.size() ||
        std::memcmp(bytes, record.data(), record.size()) != 0) {
        KLOG_WARN("The replayed record was already discarded to make room; nothing removed");
        return 0;
    }
    return db->pop();
}

void DataRepositoryTX::reportPopResult(int result) {
    if (result < 0) {
        REPOSITORY_CONSOLE_ERROR(result,
                                 "An error occurred while popping data from the FIFO after confirmation");
        KLOG_ERROR("An error occurred while popping data from the FIFO after confirmation - {}",
                   std::strerror(-result));
    }
    mFullStatus.update(result);
}

void DataRepositoryTX::backOff() {
    std::unique_lock<std::mutex> lock(connected_mutex);
    // Only a stop ends this pause early; a sink that connects does not. Starting at 1 s with a
    // maximum of 5 s, the pauses would be 1, 2, 4, 5 and 5 s.
    connected_cv.wait_for(lock, mBackoff, [this] { return cancelled(); });
    mBackoff = std::min(mBackoff * 2, mWaits.publishBackoffMax);
}

void DataRepositoryTX::tx_thread() {
    while (!cancelled()) {
        mHealth->set(kHealthReplayAlive);
        if (!waitForSink()) {
            break;
        }
        Replay replay;
        if (!takeOldest(replay)) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(confirmed_mutex);
            // Set before publishing, because the confirmation arrives on another thread and may
            // come before Publish() returns.
            pending_id = replay.payload->getId();
            pending_confirmed = false;
        }
        const int rc = client->Publish(replay.channel, replay.payload.get());
        if (rc == -EMSGSIZE || rc == -EINVAL) {
            // It could never go out and would block every record behind it. Memory that ran out
            // (-ENOMEM) may come back: that record is tried again like any failed send.
            REPOSITORY_CONSOLE_ERROR(rc, "A stored record cannot be published and is discarded");
            KLOG_ERROR("A stored record of {} bytes cannot be published on {} and is discarded - {}",
                       replay.record.size(), replay.channel, std::strerror(-rc));
            popIfOldest(replay.record);
            continue;
        }
        if (rc != 0) {
            if (shouldLogFailure(++mPublishFailures)) {
                REPOSITORY_CONSOLE_ERROR(
                    rc, "An error occurred while publishing data to the " + replay.channel + " channel");
                KLOG_ERROR(
                    "An error occurred while publishing data to the {} channel - {} ({} failures so far)",
                    replay.channel, std::strerror(-rc), mPublishFailures);
            }
            backOff();
            continue;
        }
        // One successful send ends the streak: the next failure is logged again and starts from
        // the shortest pause.
        mPublishFailures = 0;
        mBackoff = mWaits.publishBackoff;

        bool confirmed;
        {
            std::unique_lock<std::mutex> lock(confirmed_mutex);
            confirmed_cv.wait_for(lock, mWaits.confirmation,
                                  [this] { return pending_confirmed.load() || cancelled(); });
            confirmed = pending_confirmed;
        }
        // Without a confirmation nothing is removed, and the next round takes the same record
        // again unless the store has discarded it.
        if (confirmed) {
            reportPopResult(popIfOldest(replay.record));
        }
    }
}

}  // namespace Kelvane::repository
