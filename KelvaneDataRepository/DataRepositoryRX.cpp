#include "DataRepositoryRX.h"

#include <cstdio>
#include <cstring>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "MessageProxyType.h"
#include "MessageSerialFile.h"
#include "StoredRecord.h"

namespace Kelvane::repository {

DataRepositoryRX::DataRepositoryRX(EventClient* client, FIFODatabase* db, std::mutex* db_mutex,
                                   std::condition_variable* data_cv, std::string serialFile,
                                   size_t queueBytes, std::chrono::milliseconds storeRetry)
    : client(client),
      db(db),
      db_mutex(db_mutex),
      data_cv(data_cv),
      start_args{db, kStoredChannels[0], db_mutex, data_cv, false, this},
      end_args{db, kStoredChannels[1], db_mutex, data_cv, true, this},
      data_args{db, kStoredChannels[2], db_mutex, data_cv, false, this},
      device_settings_args{db, kStoredChannels[3], db_mutex, data_cv, false, this},
      device_capabilities_args{db, kStoredChannels[4], db_mutex, data_cv, false, this},
      network_info_args{db, kStoredChannels[5], db_mutex, data_cv, false, this},
      error_log_args{db, kStoredChannels[6], db_mutex, data_cv, false, this},
      mQueue(queueBytes),
      mSerialFile(std::move(serialFile)),
      mFullStatus(client),
      mStoreRetry(storeRetry) {}

int DataRepositoryRX::setup_rx() {
    for (rx_args* args : {&start_args, &end_args, &data_args, &device_settings_args,
                          &device_capabilities_args, &network_info_args, &error_log_args}) {
        // Immediate: the handler only queues (see StoredMessageQueue).
        int rc = client->Subscribe(args->channel_name, onStoredMessage, MessageProxyType(), args, false);
        if (rc != 0) {
            return rc;
        }
    }
    return client->Subscribe("hal_status", onHalStatus, HALStatus(), this, true);
}

void DataRepositoryRX::onStoredMessage(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
    auto* args = static_cast<rx_args*>(arguments);
    auto* proxy = dynamic_cast<MessageProxyType*>(payload);
    if (proxy == nullptr) {
        return;
    }
    args->rx->mQueue.add(args->channel_name, args->flush_data, std::move(*proxy));
}

void DataRepositoryRX::storeQueued() {
    if (mStoreFailures > 0 && std::chrono::steady_clock::now() < mRetryAt) {
        return;
    }
    std::deque<StoredMessageQueue::Entry> entries = mQueue.takeAll();
    while (!entries.empty()) {
        StoredMessageQueue::Entry& entry = entries.front();
        if (!receive_data(entry.channel, entry.payload)) {
            // No serial could be drawn or the store cannot take it: the message and all after it
            // wait, in order, for the next pass.
            mQueue.putBack(std::move(entries));
            return;
        }
        if (entry.flush) {
            std::lock_guard<std::mutex> lock(*db_mutex);
            db->flush();
        }
        entries.pop_front();
    }
}

void DataRepositoryRX::onHalStatus(void*, KelvaneDataTypeBase* payload, int, void* arguments) {
    auto* status = dynamic_cast<HALStatus*>(payload);
    if (status != nullptr) {
        static_cast<DataRepositoryRX*>(arguments)->hal_status_handler(status->get_ready());
    }
}

std::optional<uint32_t> DataRepositoryRX::GetNewMessageSerial() { return mSerials.draw(mSerialFile); }

std::optional<uint32_t> DataRepositoryRX::serialFor(const std::string& channel) {
    if (channel != kStoredChannels[1]) {
        return GetNewMessageSerial();
    }
    // The weld's last trace body goes to the cloud as "the end's serial - 1" (on every replay
    // alike, so the cloud can tell a resend): that number is drawn with the end's, in one step,
    // so no other message can be given it.
    uint32_t first = 0;
    if (mSerials.draw(mSerialFile, 2, &first) != 0) {
        return std::nullopt;
    }
    return first + 1;
}

bool DataRepositoryRX::receive_data(const std::string& channel, MessageProxyType& payload) {
    payload.generate_id();
    const std::optional<uint32_t> drawn = serialFor(channel);
    if (!drawn) {
        // Stored under a serial the counter file did not keep, the record could go to the cloud
        // under the number of another: it is not stored now (the draw logged why).
        return false;
    }
    const uint32_t serial = *drawn;
    mMessageSerial = serial + 1;
    const std::string record = buildStoredRecord(channel, payload, serial);
    int result = -12;
    if (!record.empty()) {
        std::printf("%s\n", record.c_str());
        std::lock_guard<std::mutex> lock(*db_mutex);
        result = db->push(record.data(), static_cast<uint32_t>(record.size()));
    }
    if (result < 0 && result != -12) {
        // Not stored now, but it may be later: it waits rather than being lost (-12: never).
        noteStoreFailure(result);
        return false;
    }
    if (mStoreFailures > 0) {
        KLOG_WARN("The store takes records again after {} refused tries", mStoreFailures);
        mStoreFailures = 0;
    }
    if (result >= 0 && KelvaneErrorLog::gVerbosity > 0) {
        // One line per record that is in the store, for whoever follows the repository's work.
        std::printf("Stored %s on %s with serial %u\n", payload.getId().c_str(), channel.c_str(), serial);
    }
    std::fflush(stdout);
    reportPushResult(result);
    data_cv->notify_all();
    return true;
}

void DataRepositoryRX::noteStoreFailure(int result) {
    if (mStoreFailures++ == 0) {
        const bool open = db->isOpen();
        KLOG_ERROR(
            "Cannot store received messages - {}; they wait ({} queued) and are tried again every {} ms",
            open ? std::strerror(-result) : "no store is open", mQueue.size() + 1, mStoreRetry.count());
        KelvaneError error;
        error.set_Message("An error ocurred while pushing data to the database: " + std::to_string(result));
        client->Publish("data_repo_error", error);
    }
    mRetryAt = std::chrono::steady_clock::now() + mStoreRetry;
}

void DataRepositoryRX::reportPushResult(int result) {
    if (result < 0) {
        KLOG_ERROR("An error ocurred while pushing data to the database - {}", std::strerror(-result));
        KelvaneError error;
        error.set_Message("An error ocurred while pushing data to the database: " + std::to_string(result));
        client->Publish("data_repo_error", error);
    }
    mFullStatus.update(result);
}

void DataRepositoryRX::hal_status_handler(bool ready) {
    storeQueued();  // the count includes every message that came before
    if (mCarrierReady != ready) {
        KLOG_INFO("Carrier connection changed to {}", ready);
    }
    mCarrierReady = ready;
    if (ready) {
        int32_t stored;
        {
            std::lock_guard<std::mutex> lock(*db_mutex);
            stored = db->itemCount();
        }
        DataStatus status;
        status.set_ttl(stored);
        client->Publish("data_status", status);
    }
}

}  // namespace Kelvane::repository
