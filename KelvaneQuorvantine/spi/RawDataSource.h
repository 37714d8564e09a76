#pragma once
// The bridge's source of raw weld-data blocks: construction sets up the SPI device and the
// flow-control line and starts the receive thread; the main loop then takes blocks through the
// consumer side of DataBuffer. One object for the life of the program.

#include "SPIDataFrame.h"

class RawDataSource : public SPIDataFrame {
  public:
    // On the program's own port (makeSpiGpioPort()).
    RawDataSource();
    // On a port that stays the caller's and outlives this object.
    explicit RawDataSource(SpiGpioPort& port, Sleeper sleep = realSleep);

    bool IsInitialized() const { return Initialized; }

  private:
    void Start();

    bool Initialized = false;
};
