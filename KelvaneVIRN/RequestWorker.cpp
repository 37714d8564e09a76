/*
 * Passes jobs from posting threads to one worker thread through a deque under a mutex. post()
 * decides under the lock and then wakes run(), which takes the oldest job, works it unlocked and
 * keeps its key marked as running meanwhile. stop() empties the queue and joins, after which
 * start() can launch a new thread.
 */
#include "RequestWorker.h"

#include <pthread.h>

#include <exception>

#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {

RequestWorker::RequestWorker(std::string threadName) : mThreadName(std::move(threadName)) {}

RequestWorker::~RequestWorker() { stop(); }

void RequestWorker::start() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mThread.joinable()) {
        return;
    }
    mAccepting = true;
    mStopping = false;
    mThread = std::thread(&RequestWorker::run, this);
}

RequestWorker::Posted RequestWorker::post(std::function<void()> job, const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mAccepting) {
            return Posted::Refused;
        }
        // Checked before the size, so with 64 jobs queued a copy of one of them still gets InHand,
        // not Refused.
        if (!key.empty()) {
            if (key == mRunningKey) {
                return Posted::InHand;
            }
            for (const Job& queued : mJobs) {
                if (queued.key == key) {
                    return Posted::InHand;
                }
            }
        }
        if (mJobs.size() >= kMaxQueuedJobs) {
            return Posted::Refused;
        }
        mJobs.push_back(Job{key, std::move(job)});
    }
    mWake.notify_one();
    return Posted::Queued;
}

void RequestWorker::stop() {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAccepting = false;
        mStopping = true;
        dropped = mJobs.size();
        mJobs.clear();
    }
    mWake.notify_all();
    // False once joined, so the destructor after an explicit stop() has nothing to wait for.
    if (mThread.joinable()) {
        mThread.join();
    }
    if (dropped > 0) {
        KLOG_INFO("{} cloud requests not made at the stop; their records stay stored", dropped);
    }
}

void RequestWorker::run() {
    // Linux takes at most 15 characters plus the terminator and rejects a longer name outright.
    pthread_setname_np(pthread_self(), mThreadName.substr(0, 15).c_str());
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
        if (mStopping) {
            return;
        }
        Job job = std::move(mJobs.front());
        mJobs.pop_front();
        // Set under the same lock as the pop; otherwise post() could find the key neither queued
        // nor running and accept a copy.
        mRunningKey = job.key;
        lock.unlock();
        try {
            job.work();
        } catch (const std::exception& e) {
            KLOG_ERROR("A cloud request failed: {}", e.what());
        }
        // The job's captures go before the next one runs.
        job = Job{};
        lock.lock();
        mRunningKey.clear();
    }
}

}  // namespace KelvaneVIRN
