#pragma once
// The far end of a stream's socket (the bridge's weld-data socket, or the broker's), accepted by
// the test and read only when the test says so: a peer that stops reading, then reads again.

#include <cjson/cJSON.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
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

}  // namespace KelvaneTest
