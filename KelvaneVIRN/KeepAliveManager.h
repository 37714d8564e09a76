#pragma once
// The keep-alive thread both cloud managers run (the heartbeat manager of the service and the
// registration manager of a waiting registration): start, stop, the halt wait, the connection
// state with its two handlers, and the flags the bus side reports into.
//
// One cycle (runCycle of the derived class) runs at once after Start, then again after each of
// its own waits. The thread holds keep_alive_halt_mutex for a whole cycle and releases it only
// inside waitForHalt, which Stop cuts short. Tests drive cycles on their own thread with
// RunCycle, without Start.
//
// Thread safety: Start, Stop and RunCycle from one owning thread; the flags from any thread.
// The connected and disconnected handlers run on the keep-alive thread with the halt mutex
// held (the disconnected one also on the thread calling Stop): they must not take it.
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
    // Weld activity: the next cycle pings instead of going quiet.
    void DelayKeepAlive() { keepalive_delay = true; }
    bool IsConnected() const { return isConnected; }
    int get_ttl() const { return ttl; }

    // Runs one cycle on the calling thread as the keep-alive thread would, waits included
    // (Stop does not cut them short here). Only while the thread is not started.
    void RunCycle();

    // The wait between cycles while connected (30 s).
    std::chrono::milliseconds keep_alive_timeout{30000};

    std::mutex keep_alive_halt_mutex;  // guards keep_alive_halt, the thread handle, the handlers
    std::condition_variable keep_alive_halt_cond;

    std::atomic<bool> keepalive_delay{false};
    std::atomic<int> ttl{1};
    std::atomic<bool> isCarrierAlive{true};
    std::atomic<bool> isHalTalkingToRepo{true};
    std::atomic<bool> isRepoTalkingToVirn{true};

  protected:
    // Once before the first cycle of each thread run (and before the first RunCycle).
    virtual void threadStarting() {}
    // One cycle; `lock` holds keep_alive_halt_mutex and may be released only by waitForHalt.
    virtual void runCycle(std::unique_lock<std::mutex>& lock) = 0;
    // Releases the halt mutex for up to `timeout`; true when halted meanwhile (or before).
    bool waitForHalt(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
    // Records the cycle's verdict and calls the handler of a change. Expects the halt mutex held.
    void setConnected(bool connected);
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
    bool keep_alive_halt = true;
    bool mThreadRunning = false;  // guarded by keep_alive_halt_mutex
    bool mPrepared = false;       // threadStarting ran for the cycles RunCycle drives
    std::atomic<bool> isConnected{false};
    std::function<void()> onConnected_handler;
    std::function<void()> onDisconnected_handler;
};
