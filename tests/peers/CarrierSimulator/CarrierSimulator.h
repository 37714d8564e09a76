#pragma once
// A simulated carrier board on the master side of a pseudo-terminal pair: the code under test
// opens slavePath() as its UART. The simulator records every frame it receives and answers as the
// carrier does: heartbeats {HAL version, comm type, 0} at a set period, an Ack to every command
// (with data for the bootloader and application versions, the board revision, the battery and the
// clock), nothing to Acks and Nacks, Nack 1/2 to frames that fail their checks.
//
// Rules, matched per command in the order added, change the answer: silence, a Nack with a
// reason, busy Nacks before the Ack, a heartbeat before the Ack, raw bytes (noise, bad CRCs, an
// oversized length), a late Ack, a restart (silence, then a heartbeat) after an Ack.
//
// One thread owns the master descriptor; the destructor stops and joins it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CarrierFrameCodec.h"

namespace Kelvane::test {

class CarrierSimulator {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    struct Received {
        CarrierFrame frame;
        Clock::time_point at;
    };

    struct Options {
        std::string bootloaderVersion = "B1";
        std::string appVersion = "604121F";
        uint8_t boardRevision = 3;
        float batteryVolts = 12.5f;
        std::vector<uint8_t> rtc{0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x00, 0x00};
        uint16_t halVersion = 8;
        uint16_t commType = 0;
        Ms heartbeatPeriod{0};  // 0: no heartbeats
        // Called on the simulator's thread for every frame received (the program prints them).
        std::function<void(const Received&)> onFrame;
    };

    enum class Reply {
        Ack,               // the normal answer (data for the data commands)
        AckWith,           // an Ack carrying `data`
        Silence,           // no answer
        Nack,              // a Nack with `reason`
        BusyThenAck,       // `busyCount` Nacks 16, `delay` apart, then the normal answer
        HeartbeatThenAck,  // a heartbeat, then the normal answer
        Raw,               // the bytes of `data` as they are
        DelayedAck,        // the normal answer after `delay`
        AckThenRestart,    // the normal answer, `delay` of silence, then a heartbeat
    };

    struct Rule {
        uint8_t command = 0;
        Reply reply = Reply::Ack;
        int times = 1;  // frames it answers; -1: every frame
        uint8_t reason = 0;
        std::vector<uint8_t> data;
        int busyCount = 0;
        Ms delay{0};
        // Bytes the carrier sends `afterDelay` after its answer (a FileTransferReady, say).
        std::vector<uint8_t> after;
        Ms afterDelay{0};
    };

    CarrierSimulator();
    explicit CarrierSimulator(Options options);
    ~CarrierSimulator();
    CarrierSimulator(const CarrierSimulator&) = delete;
    CarrierSimulator& operator=(const CarrierSimulator&) = delete;

    const std::string& slavePath() const { return mSlavePath; }

    void addRule(const Rule& rule);
    // No answers and no heartbeats while set.
    void setSilent(bool silent);
    // Stops reading the master side for a while, so the writer meets a full buffer.
    void pauseReads(Ms duration);
    void setHeartbeatPeriod(Ms period);
    // A frame the carrier sends on its own.
    void sendFrame(uint8_t command, const std::vector<uint8_t>& payload = {});
    void sendRaw(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> heartbeatPayload() const;

    std::vector<Received> received() const;
    std::vector<Received> receivedOf(uint8_t command) const;
    size_t badFrames() const;
    void clearReceived();
    // Waits until the predicate over the received frames holds; false at the time-out.
    bool waitUntil(const std::function<bool(const std::vector<Received>&)>& predicate, Ms timeout) const;
    bool waitForCount(uint8_t command, size_t count, Ms timeout) const;

private:
    void run();
    void onFrame(const CarrierFrame& frame);
    void answer(uint8_t command, const Rule& rule, Clock::time_point now);
    std::vector<uint8_t> normalAnswer(uint8_t command) const;
    void schedule(Clock::time_point due, std::vector<uint8_t> bytes);
    void wake();

    int mMaster = -1;
    int mSlave = -1;  // kept open so the master never sees a hang-up between openings
    int mWake = -1;
    std::string mSlavePath;
    Options mOptions;

    mutable std::mutex mMutex;  // guards every member below
    mutable std::condition_variable mChanged;
    std::vector<Rule> mRules;
    std::vector<Received> mReceived;
    size_t mBadFrames = 0;
    bool mSilent = false;
    Clock::time_point mReadsPausedUntil{};
    Clock::time_point mHeartbeatsPausedUntil{};
    Clock::time_point mNextHeartbeat{};
    std::vector<std::pair<Clock::time_point, std::vector<uint8_t>>> mScheduled;
    std::deque<uint8_t> mOut;

    FrameDecoder mDecoder;  // the thread's own
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

}  // namespace Kelvane::test
