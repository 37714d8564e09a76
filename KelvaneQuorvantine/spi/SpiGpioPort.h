#pragma once
// The SPI bus and the GPIO input line that the raw-data receiver uses, one call per operation it
// makes. Back ends: LinuxSpiGpioPort (spidev and the GPIO character device, production),
// SocketSpiGpioPort (a simulated carrier over a Unix socket, test builds only), and the simulated
// carrier of the tests.
//
// Errors are 0 or a negative errno. One port serves one line and one SPI device; it is set up and
// freed by one thread, and read and written by the receive thread only.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

struct SpiMode {
    uint8_t clockMode = 0;              // 0..3: clock polarity and phase
    bool chipSelectActiveHigh = false;  // false: chip select active low
    bool lsbFirst = false;              // false: most significant bit first
};

class SpiGpioPort {
  public:
    virtual ~SpiGpioPort() = default;

    // Requests the line with this kernel number as an input. -ENODEV when the line cannot be
    // reached; another negative errno when it cannot be made an input.
    virtual int RequestInputLine(uint32_t kernelNumber) = 0;
    // 1 when the line is set, 0 when it is clear, a negative errno when it cannot be read.
    virtual int ReadLine() = 0;
    // Blocks until the line rises or `timeout` passes: 0 either way, since the caller reads the
    // line after every wait (a line already set, or set and cleared again since the last wait,
    // gives no certain answer here). -EOPNOTSUPP when this port cannot wait for the line, so
    // the caller polls it; another negative errno when the wait failed.
    virtual int WaitLineSet(std::chrono::milliseconds timeout) {
        (void)timeout;
        return -EOPNOTSUPP;
    }
    virtual void FreeLine() = 0;

    virtual int OpenSpi(uint32_t bus, uint32_t chipSelect) = 0;
    virtual int SetMode(const SpiMode& mode) = 0;
    virtual int SetBitsPerWord(uint8_t bits) = 0;
    virtual int SetSpeedHz(uint32_t hz) = 0;
    // Clocks in exactly `length` bytes; on failure the contents of `data` are unspecified.
    virtual int Read(uint8_t* data, size_t length) = 0;
    virtual int Write(const uint8_t* data, size_t length) = 0;
    virtual void CloseSpi() = 0;
};

// The port a program uses: the Linux back end; in test builds, when KELVANE_SPI_SOCKET names a
// socket, the simulated carrier served there.
std::unique_ptr<SpiGpioPort> makeSpiGpioPort();
