#pragma once
// The pieces of a service's check-in: the process health word its threads set bits in, and a
// named thread that runs one check-in round per period until it is stopped.
//
// ProcessHealth: any thread sets bits (atomic OR); the check-in takes the word and clears it in
// one exchange, so no bit set meanwhile is lost.
// PeriodicThread: start() once, stop() (also from the destructor) wakes the thread at once and
// joins it. `round` runs on the thread; it must not call stop().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Kelvane::service {

class ProcessHealth {
  public:
    void set(uint32_t bits) { mWord.fetch_or(bits); }
    uint32_t peek() const { return mWord.load(); }
    uint32_t take() { return mWord.exchange(0); }

  private:
    std::atomic<uint32_t> mWord{0};
};

class PeriodicThread {
  public:
    PeriodicThread(std::string name, std::chrono::milliseconds period, std::function<void()> round);
    ~PeriodicThread();
    PeriodicThread(const PeriodicThread&) = delete;
    PeriodicThread& operator=(const PeriodicThread&) = delete;

    // Starts the thread; the first round runs one period after. False when already started.
    bool start();
    void stop();

  private:
    void run();

    std::string mName;
    std::chrono::milliseconds mPeriod;
    std::function<void()> mRound;
    std::mutex mMutex;  // guards mStopping
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace Kelvane::service
