#pragma once
// The simulated machine on a loopback UDP socket (127.0.0.2:42356 by default; port 0 picks a free
// one). One thread owns the socket: it feeds every datagram and the steady clock into the core
// and sends what the core returns. The destructor stops and joins the thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "MachineSimulator.h"

namespace Kelvane::test {

class MachineSimulatorUdp {
  public:
    struct Options {
        MachineEndpoint bind{(127u << 24) | 2u, kMachinePort};
        MachineSimulator::Options simulator;
        // Called on the simulator's thread for every datagram received (the program prints them).
        std::function<void(const MachineSimulator::Received&)> onReceived;
    };

    explicit MachineSimulatorUdp(Options options);
    ~MachineSimulatorUdp();
    MachineSimulatorUdp(const MachineSimulatorUdp&) = delete;
    MachineSimulatorUdp& operator=(const MachineSimulatorUdp&) = delete;

    // Binds and starts the thread; false (with the reason on stderr) when the socket failed.
    bool start();
    void stop();
    // The bound address; meaningful after start().
    MachineEndpoint endpoint() const { return mBound; }

    // Runs `fn` on the core under the simulator's lock.
    template <typename Fn>
    auto withSimulator(Fn fn) {
        std::lock_guard<std::mutex> lock(mMutex);
        return fn(mSimulator);
    }

  private:
    void run();
    void sendAll(const std::vector<MachineSimulator::Outgoing>& out);

    Options mOptions;
    MachineEndpoint mBound;
    int mSocket = -1;
    int mWake[2] = {-1, -1};  // written by stop() to end the thread's poll
    std::thread mThread;
    std::mutex mMutex;  // guards mSimulator
    MachineSimulator mSimulator;
    std::chrono::steady_clock::time_point mStart;
};

}  // namespace Kelvane::test
