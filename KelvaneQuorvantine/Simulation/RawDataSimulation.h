#pragma once
// Synthetic raw-data packets for a simulated weld: the carrier's two packet layouts filled with
// fixed ramps of current, voltage, wire speed and gas flow and a fixed feature set, handed to
// the weld processing as SPI blocks are. Main thread only.

#include <cstdint>
#include <functional>

namespace Quorvantine {

// Where the simulation reads the configured raw-data sample rate (0: 1 kHz, 3: 10 kHz). The
// bridge gives it the device configuration's current value; tests give a constant.
using RawDataSampleRateSource = std::function<uint8_t()>;

class RawDataSimulation {
  public:
    explicit RawDataSimulation(RawDataSampleRateSource rawDataSampleRate);
    virtual ~RawDataSimulation() = default;

    // Writes the weld number and packet index (low byte first) into bytes 0-3, then the packet
    // of the configured rate: 626 bytes at rate 0, 4226 at rate 3, returning the size; any other
    // rate writes nothing more and returns 0. `buffer` holds at least 4226 bytes.
    uint16_t SimulateAnSPIPacket(uint16_t weldNumber, uint16_t packetIndex, uint8_t* buffer) const;

    void SetExampleVariable(int value) { exampleVariable = value; }
    int GetExampleVariable() const { return exampleVariable; }

  private:
    RawDataSampleRateSource mRawDataSampleRate;
    int exampleVariable = 10;
};

}  // namespace Quorvantine
