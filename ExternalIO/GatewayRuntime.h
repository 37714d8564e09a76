#pragma once
// What the two I/O gateway programs do alike around their own work: the bus connection at
// start-up with the system's error report, the deferred subscriptions, and the check-in thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EventClient.h"

namespace ExternalIO {

// Connects the client. On failure writes the start-up error report ("[ERROR (<result>)] in
// <file>@ line <line>: Could not connect to the server at <path>." and the error's text) to
// standard error, logs it at critical level and returns the negative result.
int connectToBus(Kelvane::EventClient& client, const std::string& path, const char* file, int line);

void logSubscriptionFailure(const std::string& channel);

// Subscribes one channel deferred with a typed handler (payload, sequence). A failure is logged
// as "An error occurred while subscribing to <channel>." and returned.
template <typename Payload>
int subscribeDeferred(Kelvane::EventClient& client, const std::string& channel,
                      std::function<void(Payload&, int)> handler) {
    const int result = client.Subscribe(
        channel,
        [handler](void*, Kelvane::KelvaneDataTypeBase* payload, int sequence, void*) {
            if (auto* typed = dynamic_cast<Payload*>(payload)) {
                handler(*typed, sequence);
            }
        },
        Payload(), nullptr, true);
    if (result != 0) {
        logSubscriptionFailure(channel);
    }
    return result;
}

// Publishes "system_health" every 5 s with the health bits OR the program's process bit, while
// the health is not 0; the health is then cleared. Nothing in the gateways sets health bits
// yet, so nothing is published. Stopped and joined by stop() or the destructor.
class CheckInThread {
  public:
    CheckInThread(Kelvane::EventClient& client, std::string processName, int processBit);
    ~CheckInThread();
    CheckInThread(const CheckInThread&) = delete;
    CheckInThread& operator=(const CheckInThread&) = delete;

    void setHealth(int bits);
    void stop();

  private:
    void run();

    Kelvane::EventClient& mClient;
    std::string mProcessName;
    int mProcessBit;
    std::mutex mMutex;  // guards mHealth, mStopping
    std::condition_variable mWake;
    int mHealth = 0;
    bool mStopping = false;
    std::thread mThread;
};

// Writes `text` followed by the wall-clock time to standard output when the console verbosity
// is at least `minimumVerbosity`.
void printWithTime(int minimumVerbosity, const std::string& text);

// A duration from the environment in test builds (milliseconds), else the default.
std::chrono::milliseconds testOverride(const char* variable, std::chrono::milliseconds fallback);

}  // namespace ExternalIO
