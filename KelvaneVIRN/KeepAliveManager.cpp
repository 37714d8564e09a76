/*
 * Runs a background thread that repeats a derived class's keep-alive cycle, and turns each cycle's
 * verdict into a connection state with change handlers. Start launches the thread, threadMain
 * loops over runCycle, and the cycle reports through setConnected and pauses in waitForHalt. Stop
 * raises the halt flag, wakes the pause, joins the thread and only then drops the bus
 * subscription. The halt mutex guards the halt flag's changes and the handlers, and is released
 * before a handler is called.
 */
#include "KeepAliveManager.h"

#include <pthread.h>

#include "EventClient.h"
#include "KelvaneWebInterface.h"
#include "MachineCredentials.h"

KeepAliveManager::KeepAliveManager(MachineCredentials* credentials_, Kelvane::EventClient* client_,
                                   int verbosity_, std::string threadName)
    : credentials(credentials_), client(client_), verbosity(verbosity_), mThreadName(std::move(threadName)) {}

KeepAliveManager::~KeepAliveManager() {
    // A derived class has stopped the thread already; this only guards against a forgotten Stop.
    if (keepalive_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
            keep_alive_halt = true;
        }
        keep_alive_halt_cond.notify_all();
        keepalive_thread.join();
    }
}

void KeepAliveManager::Start() {
    {
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        // Both conditions matter: a second Start finds mThreadRunning set and launches nothing,
        // yet still goes on to subscribe().
        if (keep_alive_halt && !mThreadRunning) {
            // A thread that ended on an earlier Stop was joined there.
            keep_alive_halt = false;
            mThreadRunning = true;
            keepalive_thread = std::thread(&KeepAliveManager::threadMain, this);
        }
    }
    subscribe();
}

void KeepAliveManager::Stop() {
    {
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        keep_alive_halt = true;
    }
    keep_alive_halt_cond.notify_all();
    if (keepalive_thread.joinable()) {
        keepalive_thread.join();
    }
    std::function<void()> handler;
    {
        // The handler is copied under the lock and called after it, so it may itself call
        // OnDisconnected without deadlocking. It runs even if the connection was already down, so
        // it must tolerate a repeated call.
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        mThreadRunning = false;
        handler = onDisconnected_handler;
    }
    if (handler) {
        handler();
    }
    unsubscribe();
}

void KeepAliveManager::unsubscribe() {
    if (client != nullptr) {
        client->Unsubscribe("data_status");
    }
}

void KeepAliveManager::OnConnected(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
    onConnected_handler = std::move(handler);
}

void KeepAliveManager::OnDisconnected(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
    onDisconnected_handler = std::move(handler);
}

void KeepAliveManager::RunCycle() {
    std::unique_lock<std::mutex> lock(keep_alive_halt_mutex);
    if (mThreadRunning) {
        return;
    }
    if (!mPrepared) {
        threadStarting();
        mPrepared = true;
    }
    // With the flag still raised, waitForHalt would return true at once instead of waiting. It is
    // raised again after the cycle because Start launches a thread only while it is set.
    keep_alive_halt = false;
    lock.unlock();
    runCycle(lock);
    lock.lock();
    keep_alive_halt = true;
}

bool KeepAliveManager::waitForHalt(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout) {
    lock.lock();
    // The predicate is tested before sleeping, so a halt raised between two waits is still
    // noticed, and a spurious wake-up does not end the wait early.
    const bool halted =
        keep_alive_halt_cond.wait_for(lock, timeout, [this] { return keep_alive_halt.load(); });
    lock.unlock();
    return halted;
}

void KeepAliveManager::setConnected(bool connected) {
    // The exchange stores the new verdict and fetches the old one in a single step, so only a
    // change calls a handler: verdicts true, true, false call the connected handler once and the
    // disconnected one once.
    const bool was = isConnected.exchange(connected);
    if (was == connected) {
        return;
    }
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        handler = connected ? onConnected_handler : onDisconnected_handler;
    }
    if (handler) {
        handler();
    }
}

KelvaneVIRN::KelvaneWebInterface KeepAliveManager::newWebClient() const {
    std::string server, serial, user, password;
    {
        std::lock_guard<std::mutex> lock(credentials->mutex);
        server = credentials->server_address;
        serial = credentials->machine_serial;
        user = credentials->username;
        password = credentials->password;
    }
    return KelvaneVIRN::KelvaneWebInterface(server, serial, user, password, verbosity);
}

void KeepAliveManager::threadMain() {
    // Linux allows 15 characters plus the terminator; a longer name would be refused, not
    // shortened.
    pthread_setname_np(pthread_self(), mThreadName.substr(0, 15).c_str());
    // Taken only while the cycle waits (waitForHalt).
    std::unique_lock<std::mutex> lock(keep_alive_halt_mutex, std::defer_lock);
    isConnected = false;
    threadStarting();
    mPrepared = true;
    while (!keep_alive_halt) {
        runCycle(lock);
    }
    // No handler is called here; Stop does that after the join.
    isConnected = false;
}
