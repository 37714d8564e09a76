#pragma once
// A hand-made Modbus/TCP server on 127.0.0.1 for the replies a standard server never gives: a
// reply split over two segments, an exception, silence, a connection closed half-way through a
// reply. It frames each request by its MBAP length, records it, and answers as told.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kelvane::test {

class RawModbusPeer {
  public:
    enum class Mode { Normal, Split, Exception, Silent, CloseMidReply };

    RawModbusPeer();  // listens at once; port() tells where
    ~RawModbusPeer();
    RawModbusPeer(const RawModbusPeer&) = delete;
    RawModbusPeer& operator=(const RawModbusPeer&) = delete;

    uint16_t port() const { return mPort; }
    void setMode(Mode mode) { mMode = mode; }
    void setCoils(uint8_t coils) { mCoils = coils; }
    void setInputs(uint16_t inputs) { mInputs = inputs; }
    uint8_t coils() const { return mCoils; }
    std::vector<std::string> requests() const;
    int connectionsAccepted() const { return mAccepted; }

  private:
    void run();
    // One reply for the request, as the mode says; false when the connection is to be dropped.
    bool answer(int client, const std::string& request);

    int mListenFd = -1;
    int mWake[2] = {-1, -1};
    uint16_t mPort = 0;
    std::atomic<Mode> mMode{Mode::Normal};
    std::atomic<uint8_t> mCoils{0};
    std::atomic<uint16_t> mInputs{0};
    std::atomic<int> mAccepted{0};
    mutable std::mutex mMutex;  // guards mRequests
    std::vector<std::string> mRequests;
    std::thread mThread;
};

}  // namespace Kelvane::test
