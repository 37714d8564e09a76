#pragma once
// The one thread on which KelvaneVIRN's bus side makes its cloud requests: uploads of replayed
// records, events, the leftover batch and registrations. A cloud that hangs then holds this
// thread alone; the main loop (sink answers, LED status), the bus receive thread and the
// check-in go on at their pace.
//
// Jobs run one at a time in the order they were posted, with no lock held. The queue is bounded:
// a job that finds it full is refused, and so is a job whose key is already queued or running
// (the data repository sends a record again when its confirmation is late; the copy in hand
// answers for both).
//
// Ownership: the worker owns its thread; stop() (or the destructor) refuses new jobs, drops
// those queued and waits for the one running. A request in flight is cut short by abandoning the
// transfers (CurlEasyHandle::abandonTransfers) before the stop. Thread safety: post() from any
// thread; start() and stop() from the owning thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace KelvaneVIRN {

class RequestWorker {
  public:
    static constexpr size_t kMaxQueuedJobs = 64;

    enum class Posted { Queued, InHand, Refused };

    explicit RequestWorker(std::string threadName = "cloud-requests");
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    void start();
    // Queues the job; `key` (when not empty) names what it delivers. InHand: a job of that key is
    // queued or running, and this one is dropped. Refused: the queue is full, or the worker is not
    // running; the job is dropped and the caller tells its sender.
    Posted post(std::function<void()> job, const std::string& key = "");
    void stop();

  private:
    struct Job {
        std::string key;
        std::function<void()> work;
    };
    void run();

    std::string mThreadName;
    std::mutex mMutex;  // guards mJobs, mRunningKey, mAccepting, mStopping
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    std::string mRunningKey;
    bool mAccepting = false;
    bool mStopping = false;
    std::thread mThread;  // the owning thread's
};

}  // namespace KelvaneVIRN
