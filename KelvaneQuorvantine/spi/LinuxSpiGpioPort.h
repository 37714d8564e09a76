#pragma once
// The SPI/GPIO port on the device: the SPI bus through spidev (/dev/spidev<bus>.<chip select>)
// and the flow-control line through libgpiod. A kernel GPIO number maps to the line of that
// offset on one GPIO chip (/dev/gpiochip0), which is where the board wires the carrier's line.
//
// The paths are device paths put under the system root (KelvaneLib/SystemPaths.h), so a test
// root without devices makes every open fail as a missing device does.

#include <string>

#include "SpiGpioPort.h"

struct gpiod_chip;
struct gpiod_line;

struct LinuxSpiGpioPaths {
    std::string spiDevicePrefix = "/dev/spidev";  // followed by "<bus>.<chip select>"
    std::string gpioChip = "/dev/gpiochip0";
};

class LinuxSpiGpioPort : public SpiGpioPort {
  public:
    explicit LinuxSpiGpioPort(LinuxSpiGpioPaths paths = {});
    ~LinuxSpiGpioPort() override;
    LinuxSpiGpioPort(const LinuxSpiGpioPort&) = delete;
    LinuxSpiGpioPort& operator=(const LinuxSpiGpioPort&) = delete;

    int RequestInputLine(uint32_t kernelNumber) override;
    int ReadLine() override;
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
    gpiod_chip* mChip = nullptr;
    gpiod_line* mLine = nullptr;
    int mSpiFd = -1;
};
