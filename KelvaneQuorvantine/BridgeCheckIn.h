#pragma once
// The bridge's check-in with the system monitor: once a second, when the main loop has passed
// (it sets kMainLoopPassed in the process health word) and the SPI receive thread has run (its
// health flag), "system_health" carries the word with the process bit 0x1000. A stalled SPI
// thread or a main loop that no longer passes shows as missing check-ins and a log line.
//
// Round() runs on the check-in thread; the health word and the SPI flag are its only shared
// state (an atomic word, a flag under the raw-data buffer's mutex).

#include <cstdint>
#include <functional>

#include "EventTypes.h"
#include "CheckIn.h"

class DataBuffer;

class BridgeCheckIn {
  public:
    static constexpr uint32_t kMainLoopPassed = 32;
    static constexpr uint32_t kProcessBit = 0x1000;

    using Publish = std::function<int(Kelvane::SystemHealth&)>;

    BridgeCheckIn(Kelvane::service::ProcessHealth& health, DataBuffer& spi, Publish publish)
        : mHealth(health), mSpi(spi), mPublish(std::move(publish)) {}

    // One check-in: judges what happened since the last round, then starts the next one.
    void Round();

  private:
    Kelvane::service::ProcessHealth& mHealth;
    DataBuffer& mSpi;
    Publish mPublish;
    bool mStallLogged = false;
};
