#pragma once
// The SPI/GPIO port on the device: the SPI bus through spidev (/dev/spidev<bus>.<chip select>)
// and the flow-control line through libgpiod. A kernel GPIO number maps to the line of that
// offset on one GPIO chip (/dev/gpiochip0), which is where the board wires the carrier's line.
//
// The paths are device paths put under the system root (KelvaneLib/SystemPaths.h), so a test
// root without devices makes every open fail as a missing device does.
//
// The line is requested with rising-edge events, so the receiver sleeps in the kernel until the
// carrier raises it. Where the GPIO chip gives no edge events (no interrupt on that line), it is
// requested as a plain input, one warning says so, and WaitLineSet answers -EOPNOTSUPP so the
// receiver polls the line instead.

#include <string>

#include "SpiGpioPort.h"

struct gpiod_chip;
struct gpiod_line;
struct gpiod_line_event;
struct timespec;

// The libgpiod calls the port makes, replaceable so tests can refuse edge events without a
// GPIO chip at hand.
struct GpiodCalls {
    gpiod_chip* (*chipOpen)(const char* path);
    gpiod_line* (*chipGetLine)(gpiod_chip* chip, unsigned int offset);
    int (*requestRisingEdgeEvents)(gpiod_line* line, const char* consumer);
    int (*requestInput)(gpiod_line* line, const char* consumer);
    int (*getValue)(gpiod_line* line);
    // 0 on time-out, 1 when an event is pending, -1 with errno on failure.
    int (*eventWait)(gpiod_line* line, const timespec* timeout);
    int (*eventReadMultiple)(gpiod_line* line, gpiod_line_event* events, unsigned int count);
    void (*release)(gpiod_line* line);
    void (*chipClose)(gpiod_chip* chip);
};
// The library's own functions.
const GpiodCalls& libgpiodCalls();

struct LinuxSpiGpioPaths {
    std::string spiDevicePrefix = "/dev/spidev";  // followed by "<bus>.<chip select>"
    std::string gpioChip = "/dev/gpiochip0";
};

class LinuxSpiGpioPort : public SpiGpioPort {
  public:
    explicit LinuxSpiGpioPort(LinuxSpiGpioPaths paths = {}, const GpiodCalls& gpiod = libgpiodCalls());
    ~LinuxSpiGpioPort() override;
    LinuxSpiGpioPort(const LinuxSpiGpioPort&) = delete;
    LinuxSpiGpioPort& operator=(const LinuxSpiGpioPort&) = delete;

    int RequestInputLine(uint32_t kernelNumber) override;
    int ReadLine() override;
    // Drains the events that woke it; a pending edge ends the wait at once.
    int WaitLineSet(std::chrono::milliseconds timeout) override;
    void FreeLine() override;

    int OpenSpi(uint32_t bus, uint32_t chipSelect) override;
    int SetMode(const SpiMode& mode) override;
    int SetBitsPerWord(uint8_t bits) override;
    int SetSpeedHz(uint32_t hz) override;
    // Longer reads are split into transfers of spidev's default buffer size (4096 bytes).
    int Read(uint8_t* data, size_t length) override;
    int Write(const uint8_t* data, size_t length) override;
    void CloseSpi() override;

  private:
    LinuxSpiGpioPaths mPaths;
    const GpiodCalls& mGpiod;
    gpiod_chip* mChip = nullptr;
    gpiod_line* mLine = nullptr;
    bool mEdgeEvents = false;  // the line was requested with rising-edge events
    int mSpiFd = -1;
};
