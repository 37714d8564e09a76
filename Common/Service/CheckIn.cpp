/*
 * Runs a callback once per period on a named thread that can be stopped while it sleeps. start()
 * launches run(), which waits on the condition variable until the next deadline; stop() sets
 * mStopping under the mutex, wakes the thread and joins it.
 */
#include "CheckIn.h"

#include <pthread.h>

namespace Kelvane::service {

PeriodicThread::PeriodicThread(std::string name, std::chrono::milliseconds period,
                               std::function<void()> round)
    : mName(std::move(name)), mPeriod(period), mRound(std::move(round)) {}

PeriodicThread::~PeriodicThread() { stop(); }

bool PeriodicThread::start() {
    if (mThread.joinable()) {
        return false;
    }
    {
        // Reset before the thread exists; otherwise a start after a stop would end at once.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = false;
    }
    mThread = std::thread([this] { run(); });
    // Thread names are limited to 15 characters.
    pthread_setname_np(mThread.native_handle(), mName.substr(0, 15).c_str());
    return true;
}

void PeriodicThread::stop() {
    {
        // Without the lock the flag could change between run()'s check and its wait, and the
        // wake-up would be lost.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void PeriodicThread::run() {
    std::unique_lock<std::mutex> lock(mMutex);
    auto next = std::chrono::steady_clock::now() + mPeriod;
    while (!mWake.wait_until(lock, next, [this] { return mStopping; })) {
        // Released during the round, so stop() can set the flag meanwhile; its join then lasts
        // until the round ends.
        lock.unlock();
        mRound();
        lock.lock();
        // Counted from the last deadline, not from the end of the round, so short rounds cause no
        // drift.
        next += mPeriod;
        // After a long round, start counting again rather than running rounds back to back.
        auto now = std::chrono::steady_clock::now();
        if (next < now) {
            next = now + mPeriod;
        }
    }
}

}  // namespace Kelvane::service
