#pragma once
// Runs a carrier link's receive step every 5 ms on a thread of its own, as the service's carrier
// thread does, until stopped or destroyed.

#include <atomic>
#include <chrono>
#include <thread>

#include "KelvaneNetMaster.h"

namespace Kelvane::test {

class ReceiveLoop {
public:
    explicit ReceiveLoop(KelvaneNetMaster& link) : mLink(link) { start(); }
    ~ReceiveLoop() { stop(); }
    ReceiveLoop(const ReceiveLoop&) = delete;
    ReceiveLoop& operator=(const ReceiveLoop&) = delete;

    void start() {
        stop();
        mRunning = true;
        mThread = std::thread([this] {
            while (mRunning) {
                mLink.Process();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stop() {
        mRunning = false;
        if (mThread.joinable()) {
            mThread.join();
        }
    }

private:
    KelvaneNetMaster& mLink;
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};

}  // namespace Kelvane::test
