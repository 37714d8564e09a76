#pragma once
// A relay between KelvaneModule and the simulated machine on loopback UDP, that loses datagrams
// as a poor machine network does: the module is pointed at the relay, the relay passes each
// datagram on from a socket of its own (the machine answers the address it first heard) and the
// machine's datagrams back to the module. It can cut the link both ways for a span (an outage),
// and drop datagrams at random at a seeded rate, each direction drawn apart. One thread owns both
// sockets; the destructor stops and joins it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

namespace Kelvane::test {

class DatagramRelay {
public:
    struct Counts {
        uint64_t passed = 0;
        uint64_t dropped = 0;
    };

    // `machineIp` in host byte order. `seed` fixes the random drops' sequence.
    DatagramRelay(uint32_t machineIp, uint16_t machinePort, uint32_t seed);
    ~DatagramRelay();
    DatagramRelay(const DatagramRelay&) = delete;
    DatagramRelay& operator=(const DatagramRelay&) = delete;

    // Binds the module's side on 127.0.0.2 (a port claimed for the test) and the machine's side on
    // a free port of 127.0.0.1, and starts the thread; false when a socket failed.
    bool start();
    // Where the module is to send: 127.0.0.2 and this port.
    uint16_t port() const { return mModuleSidePort; }

    // Nothing passes either way from now until `span` has gone by.
    void cutFor(std::chrono::milliseconds span);
    // From now on each datagram is dropped with this probability (0 passes all), both directions.
    void setLossRate(double rate);

    Counts toMachine() const { return {mToMachine.passed.load(), mToMachine.dropped.load()}; }
    Counts toModule() const { return {mToModule.passed.load(), mToModule.dropped.load()}; }

private:
    struct Direction {
        std::atomic<uint64_t> passed{0};
        std::atomic<uint64_t> dropped{0};
        std::mt19937 random;  // the relay's thread only
    };
    void run();
    bool drops(Direction& direction);

    const uint32_t mMachineIp;
    const uint16_t mMachinePort;
    uint16_t mModuleSidePort = 0;
    int mModuleSide = -1;   // the module sends here, and hears the machine from here
    int mMachineSide = -1;  // the machine hears the module from here
    int mWake[2] = {-1, -1};
    Direction mToMachine;
    Direction mToModule;
    std::mutex mMutex;  // guards the two below
    std::chrono::steady_clock::time_point mCutUntil{};
    double mLossRate = 0;
    std::thread mThread;
};

}  // namespace Kelvane::test
