#pragma once
// The far end of a stream's socket (the bridge's weld-data socket, or the broker's), accepted by
// the test and read only when the test says so: a peer that stops reading, then reads again.

#include <cjson/cJSON.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KelvaneLib/BusSocket.h"
#include "KelvaneLib/BusWire.h"
#include "KelvaneLib/CJsonPtr.h"

namespace KelvaneTest {

class StalledPeer {
  public:
    explicit StalledPeer(const std::string& path) : mListening(Kelvane::openBusSocket()) {
        if (mListening.valid() && Kelvane::bindBusSocket(mListening.get(), path) == 0) {
            mListenOk = ::listen(mListening.get(), 1) == 0;
        }
    }
    bool listening() const { return mListenOk; }
    bool accept() {
        mConnection = Kelvane::UniqueFd(::accept(mListening.get(), nullptr, nullptr));
        return mConnection.valid();
    }
    // Takes every record waiting, in the order sent; with `wait`, first waits for one to come.
    std::vector<Kelvane::CJsonPtr> take(std::chrono::milliseconds wait = {}) {
        std::vector<Kelvane::CJsonPtr> records;
        pollfd ready{mConnection.get(), POLLIN, 0};
        if (wait.count() > 0 && ::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
            return records;
        }
        for (;;) {
            const ssize_t n =
                ::recv(mConnection.get(), mBuffer.get(), Kelvane::kMaxBusMessageSize, MSG_DONTWAIT);
            if (n <= 0) {
                return records;
            }
            mBuffer[static_cast<size_t>(n)] = '\0';
            records.emplace_back(cJSON_Parse(mBuffer.get()));
        }
    }
    // The same, by channel.
    std::map<std::string, std::vector<Kelvane::CJsonPtr>> drain(std::chrono::milliseconds wait = {}) {
        std::map<std::string, std::vector<Kelvane::CJsonPtr>> records;
        for (Kelvane::CJsonPtr& message : take(wait)) {
            const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
            records[cJSON_IsString(header) ? header->valuestring : "?"].push_back(std::move(message));
        }
        return records;
    }

  private:
    Kelvane::UniqueFd mListening;
    bool mListenOk = false;
    Kelvane::UniqueFd mConnection;
    std::unique_ptr<char[]> mBuffer{new char[Kelvane::kMaxBusMessageSize + 1]()};
};

// Reads the peer empty, every 100 ms, once a minute has passed before the test's passes are
// done: were a send to block on the stalled peer, the test would otherwise never end.
class BlockedSendRescue {
  public:
    explicit BlockedSendRescue(StalledPeer& peer) : mThread([this, &peer] { watch(peer); }) {}
    ~BlockedSendRescue() { passesDone(); }
    BlockedSendRescue(const BlockedSendRescue&) = delete;
    BlockedSendRescue& operator=(const BlockedSendRescue&) = delete;

    // The passes are over: true when a send had to be rescued.
    bool passesDone() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        if (mThread.joinable()) {
            mThread.join();
        }
        return mRescued;
    }

  private:
    void watch(StalledPeer& peer) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (mChanged.wait_for(lock, std::chrono::seconds(60), [this] { return mDone; })) {
            return;
        }
        mRescued = true;
        while (!mDone) {
            lock.unlock();
            peer.take(std::chrono::milliseconds(100));
            lock.lock();
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mDone = false;
    bool mRescued = false;
    std::thread mThread;  // last: it starts once the members it uses are there
};

}  // namespace KelvaneTest
