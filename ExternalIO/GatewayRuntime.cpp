/*
 * Connects a program to the bus, prints timed console lines and runs a thread that gathers health
 * bits and publishes them. That thread shares mHealth and mStopping with its callers under one
 * mutex. The bus client must stay alive until stop() has joined the thread.
 */
#include "ExternalIO/GatewayRuntime.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common/Helper/CommonTimeFunctions.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"

namespace ExternalIO {

namespace {
constexpr auto kCheckInPeriod = std::chrono::seconds(5);
}

int connectToBus(Kelvane::EventClient& client, const std::string& path, const char* file, int line) {
    const int result = client.Connect(path);
    if (result != 0) {
        // strerror wants a positive number, so the negative result is negated: -111 gives the text
        // of error 111.
        std::fprintf(stderr, "[ERROR (%d)] in %s@ line %d: Could not connect to the server at %s.\n%s\n",
                     result, Kelvane::detail::baseName(file), line, path.c_str(), std::strerror(-result));
        std::fflush(stderr);
        KLOG_CRITICAL("Could not connect to the server at {}. {}", path, std::strerror(-result));
    }
    return result;
}

void logSubscriptionFailure(const std::string& channel) {
    KLOG_ERROR("An error occurred while subscribing to {}.", channel);
}

CheckInThread::CheckInThread(Kelvane::EventClient& client, std::string processName, int processBit)
    : mClient(client), mProcessName(std::move(processName)), mProcessBit(processBit) {
    // mThread is the last member, so the mutex, the condition and the flags exist before run()
    // uses them.
    mThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "CheckIn");
        run();
    });
}

CheckInThread::~CheckInThread() { stop(); }

void CheckInThread::setHealth(int bits) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Bits add up until the next round: 0x1 and then 0x4 leave 0x5.
    mHealth |= bits;
}

// A second call finds nothing to join, so the destructor may follow an explicit stop().
void CheckInThread::stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
}

void CheckInThread::run() {
    Kelvane::SystemHealth health;
    health.set_processName(mProcessName);
    std::unique_lock<std::mutex> lock(mMutex);
    // A timeout with no stop requested yields false and starts a round; a stop yields true and
    // ends the loop without waiting out the period.
    while (!mWake.wait_for(lock, kCheckInPeriod, [this] { return mStopping; })) {
        if (mHealth == 0) {
            continue;
        }
        health.set_code(mHealth | mProcessBit);
        // Cleared while still locked, so bits set during the publish below are kept for the next
        // round.
        mHealth = 0;
        // Released so that setHealth() and stop() need not wait for the bus.
        lock.unlock();
        mClient.Publish("system_health", health);
        lock.lock();
    }
}

void printWithTime(int minimumVerbosity, const std::string& text) {
    if (KelvaneErrorLog::gVerbosity >= minimumVerbosity) {
        std::printf("%s%s\n", text.c_str(), GetNowUTCDateTimeWithMicroseconds().c_str());
        std::fflush(stdout);
    }
}

std::chrono::milliseconds testOverride(const char* variable, std::chrono::milliseconds fallback) {
#ifdef KELVANE_TEST_HOOKS
    if (const char* text = std::getenv(variable)) {
        // Text that is not a number gives 0 ms, not the fallback.
        return std::chrono::milliseconds(std::atol(text));
    }
#else
    (void)variable;
#endif
    return fallback;
}

}  // namespace ExternalIO
