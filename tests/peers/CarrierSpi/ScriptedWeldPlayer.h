#pragma once
// The carrier's side of the simulated machine's welds: the same weld script the machine plays
// (arc-on time, volts, amps, wire speed, gas), measured by the carrier as one raw-data packet a
// tenth of arc. The machine's weld clock starts at a wall-clock instant it prints; the player
// takes that instant, so weld k's arc burns from origin + start + k x every for `samples` tenths
// on both roads. Each packet goes out when its tenth is over: index 1 counting up, 0xFFFF on the
// weld's last tenth. Until a receiver has asked for its line the carrier has no one to report
// to, and drops the tenths.
//
// One thread, started by the constructor, stopped and joined by stop() and the destructor.
// A weld whose first tenth is already past when the player reaches it is skipped whole.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "CarrierSpi.h"
#include "RawPacketWriter.h"
#include "WeldingMachine.h"

namespace Kelvane::test {

namespace carrierspi {

// One tenth of the scripted weld as the carrier measures it: steady current and voltage samples
// with the carrier's scale factors, the wire speed and the gas flow (the script's share of the
// gas channel's full scale), and the feature set the carrier computes from them.
RawTenth scriptedTenth(Rate rate, const WeldScript& weld, uint16_t weldCount, uint16_t packetIndex);

}  // namespace carrierspi

class ScriptedWeldPlayer {
  public:
    ScriptedWeldPlayer(CarrierSpi& carrier, carrierspi::Rate rate, WeldScript weld,
                       std::chrono::system_clock::time_point origin);
    ~ScriptedWeldPlayer();
    ScriptedWeldPlayer(const ScriptedWeldPlayer&) = delete;
    ScriptedWeldPlayer& operator=(const ScriptedWeldPlayer&) = delete;

    void stop();
    // Welds whose last packet was queued.
    int weldsPlayed() const;

  private:
    void run();
    // Waits until `at` or a stop; false on the stop.
    bool waitUntil(std::chrono::system_clock::time_point at);

    CarrierSpi& mCarrier;
    const carrierspi::Rate mRate;
    const WeldScript mWeld;
    const std::chrono::system_clock::time_point mOrigin;
    mutable std::mutex mMutex;  // guards mStopping and mPlayed
    std::condition_variable mWake;
    bool mStopping = false;
    int mPlayed = 0;
    std::thread mThread;
};

}  // namespace Kelvane::test
