#pragma once
// The simulated PC application on its TCP side: connects to the bridge, records every frame it
// receives with its arrival time, answers each keep-alive request (0x04) with 0x84 unless told
// not to, and sends frames whole, cut, broken or not at all, as a test asks.
//
// Thread-safe: one receive thread records, any thread sends, waits or looks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PcFrameCodec.h"

namespace QuorvantinePeer {

struct ReceivedFrame {
    PcFrame frame;
    std::chrono::steady_clock::time_point arrived;
};

class PcPeer {
  public:
    struct Options {
        std::string host = "127.0.0.1";
        uint16_t port = 9898;
        int connectAttempts = 50;  // 100 ms apart
        uint8_t productId = 0;
        bool answerKeepAlive = true;
        int receiveBufferBytes = 0;  // SO_RCVBUF before connecting; 0 keeps the system's
        // Called on the receive thread for every frame, before it is recorded.
        std::function<void(const ReceivedFrame&)> onFrame;
    };

    explicit PcPeer(Options options);
    ~PcPeer();
    PcPeer(const PcPeer&) = delete;
    PcPeer& operator=(const PcPeer&) = delete;

    // Connects (bounded retries) and starts receiving; false when no connection was made.
    bool connect();
    bool connected() const { return mFd >= 0; }

    // Raw bytes, all of them; false when the connection refused them.
    bool send(const Bytes& bytes);
    bool sendNew(uint8_t type, const Bytes& body) {
        return send(encodeNewFormat(mOptions.productId, type, body));
    }
    bool sendOld(uint8_t type, const Bytes& body) { return send(encodeOldFormat(type, body)); }
    // The bytes cut at the given offsets, with `pause` between the pieces; nothing else is sent
    // in between (keep-alive answers wait).
    bool sendSplit(const Bytes& bytes, const std::vector<size_t>& offsets, std::chrono::milliseconds pause);

    void answerKeepAlive(bool on) { mAnswerKeepAlive = on; }
    // Stops taking bytes from the socket, so the bridge's writes back up.
    void stopReading();
    // Closes with a reset (SO_LINGER 0) instead of an orderly close.
    void reset();
    // Closes in order.
    void close();

    // The first recorded frame of `type` not yet taken by expect(), waiting up to `timeout`.
    std::optional<ReceivedFrame> expect(uint8_t type, std::chrono::milliseconds timeout);
    // Every frame so far.
    std::vector<ReceivedFrame> frames() const;
    // True once the bridge has ended the connection (end of stream or reset), waiting up to
    // `timeout`.
    bool waitClosedByBridge(std::chrono::milliseconds timeout);
    // Whether the bytes received stopped making frames (a cut or broken frame).
    bool streamBroken() const;
    size_t bytesReceived() const { return mBytesReceived.load(); }

  private:
    bool sendLocked(const uint8_t* bytes, size_t size);  // expects mSendMutex held
    void receive();
    void stopReceiving();

    Options mOptions;
    std::atomic<bool> mAnswerKeepAlive;
    std::atomic<int> mFd{-1};
    int mWake[2] = {-1, -1};  // a pipe that ends the receive thread
    std::thread mReceiver;
    std::atomic<bool> mReading{true};
    std::atomic<size_t> mBytesReceived{0};

    mutable std::mutex mMutex;  // guards everything below
    std::condition_variable mChanged;
    std::vector<ReceivedFrame> mFrames;
    std::vector<bool> mTaken;
    PcStreamDecoder mDecoder;
    bool mClosedByBridge = false;
    std::mutex mSendMutex;  // one sender at a time, so frames are not interleaved
};

}  // namespace QuorvantinePeer
