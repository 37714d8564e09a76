#pragma once
// The keep-alive thread both cloud managers run (the heartbeat manager of the service and the
// registration manager of a waiting registration): start, stop, the halt wait, the connection
// state with its two handlers, and the flags the bus side reports into.
//
// One cycle (runCycle of the derived class) runs at once after Start, then again after each of
// its own waits. A cycle's requests run with no lock held: the cloud may hang for as long as a
// request may last, and whoever reads the connection state or stops the manager must not wait
// for it. The thread takes keep_alive_halt_mutex only inside waitForHalt, which Stop cuts short;
// a request in flight at the stop is cut short by abandoning the transfers
// (CurlEasyHandle::abandonTransfers). Tests drive cycles on their own thread with RunCycle,
// without Start.
//
// Thread safety: Start, Stop and RunCycle from one owning thread; the flags from any thread.
// The connected and disconnected handlers run on the keep-alive thread with no lock held (the
// disconnected one also on the thread calling Stop).
// A derived class calls Stop() in its destructor, before its own members go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "KelvaneWebInterface.h"

class MachineCredentials;
namespace Kelvane {
class EventClient;
}

class KeepAliveManager {
  public:
    KeepAliveManager(MachineCredentials* credentials, Kelvane::EventClient* client, int verbosity,
                     std::string threadName);
    virtual ~KeepAliveManager();
    KeepAliveManager(const KeepAliveManager&) = delete;
    KeepAliveManager& operator=(const KeepAliveManager&) = delete;

    // Starts the keep-alive thread when it is not running, then subscribes the bus side.
    void Start();
    // Halts and joins the thread, then calls the disconnected handler when one is installed.
    void Stop();
    void OnConnected(std::function<void()> handler);
    void OnDisconnected(std::function<void()> handler);
    // Where the cloud requests of the bus side's handlers run: on the handler's own thread unless
    // the program hands them to its request worker (the handlers run on its main loop). Set it
    // before Start.
    using RequestRunner = std::function<void(std::function<void()>)>;
    void RunRequestsOn(RequestRunner runner) { mRequestRunner = std::move(runner); }
    // Weld activity: the next cycle pings instead of going quiet.
    void DelayKeepAlive() { keepalive_delay = true; }
    bool IsConnected() const { return isConnected; }
    int get_ttl() const { return ttl; }

    // Runs one cycle on the calling thread as the keep-alive thread would, waits included
    // (Stop does not cut them short here). Only while the thread is not started.
    void RunCycle();

    // The wait between cycles while connected (30 s).
    std::chrono::milliseconds keep_alive_timeout{30000};

    std::mutex keep_alive_halt_mutex;  // guards the wait on keep_alive_halt, the thread handle, the handlers
    std::condition_variable keep_alive_halt_cond;

    std::atomic<bool> keepalive_delay{false};
    std::atomic<int> ttl{1};
    std::atomic<bool> isCarrierAlive{true};
    std::atomic<bool> isHalTalkingToRepo{true};
    std::atomic<bool> isRepoTalkingToVirn{true};

  protected:
    // Once before the first cycle of each thread run (and before the first RunCycle).
    virtual void threadStarting() {}
    // One cycle; `lock` is keep_alive_halt_mutex's, not held: only waitForHalt takes it.
    virtual void runCycle(std::unique_lock<std::mutex>& lock) = 0;
    // Waits on the halt mutex for up to `timeout` and releases it again; true when halted
    // meanwhile (or before).
    bool waitForHalt(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
    // Records the cycle's verdict and calls the handler of a change. Expects no lock held.
    void setConnected(bool connected);
    // Runs a bus handler's cloud request where RunRequestsOn said.
    void runRequest(std::function<void()> request) {
        if (mRequestRunner) {
            mRequestRunner(std::move(request));
        } else {
            request();
        }
    }
    // A web client built from the credentials of the moment, each copied under their mutex.
    KelvaneVIRN::KelvaneWebInterface newWebClient() const;
    // The bus side of the manager: subscribed by Start, ended by Stop after the join.
    virtual void subscribe() {}
    virtual void unsubscribe();

    MachineCredentials* credentials;
    Kelvane::EventClient* client;
    int verbosity;

  private:
    void threadMain();

    std::string mThreadName;
    std::thread keepalive_thread;
    // Set under keep_alive_halt_mutex, so that a wait on it cannot miss the change.
    std::atomic<bool> keep_alive_halt{true};
    bool mThreadRunning = false;  // guarded by keep_alive_halt_mutex
    bool mPrepared = false;       // threadStarting ran for the cycles RunCycle drives
    std::atomic<bool> isConnected{false};
    std::function<void()> onConnected_handler;
    std::function<void()> onDisconnected_handler;
    RequestRunner mRequestRunner;
};
