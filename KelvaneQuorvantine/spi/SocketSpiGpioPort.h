#pragma once
// Test builds only: the SPI/GPIO port served by the simulated carrier (tests/peers/CarrierSpi,
// program carrier_spi) over a Unix stream socket, so the whole program can run without the
// board. One request per call, answered before the next:
//   request: op (1 byte), argument (u32 LE), for 'W' then `argument` bytes
//   reply:   status (i32 LE: 0, a negative errno, or the line value for 'L'),
//            for 'R' with status 0 then `argument` bytes
// ops: 'G' request line (kernel number), 'L' read line, 'E' wait for the line to rise
// (time-out in ms, at most kMaxLineWaitMs; answered 0 at the rise or the time-out), 'F' free
// line, 'O' open SPI (bus << 8 | chip select), 'M' mode (clock mode | chip select high << 8 |
// LSB first << 9), 'B' bits per word, 'S' speed in Hz, 'R' read, 'W' write, 'C' close SPI.
// The socket is connected by RequestInputLine; a lost connection fails every later call.

#include <string>

#include "SpiGpioPort.h"

class SocketSpiGpioPort : public SpiGpioPort {
  public:
    static constexpr uint32_t kMaxTransfer = 65536;
    static constexpr uint32_t kMaxLineWaitMs = 1000;

    explicit SocketSpiGpioPort(std::string socketPath);
    ~SocketSpiGpioPort() override;
    SocketSpiGpioPort(const SocketSpiGpioPort&) = delete;
    SocketSpiGpioPort& operator=(const SocketSpiGpioPort&) = delete;

    int RequestInputLine(uint32_t kernelNumber) override;
    int ReadLine() override;
    int WaitLineSet(std::chrono::milliseconds timeout) override;
    void FreeLine() override;
    int OpenSpi(uint32_t bus, uint32_t chipSelect) override;
    int SetMode(const SpiMode& mode) override;
    int SetBitsPerWord(uint8_t bits) override;
    int SetSpeedHz(uint32_t hz) override;
    int Read(uint8_t* data, size_t length) override;
    int Write(const uint8_t* data, size_t length) override;
    void CloseSpi() override;

  private:
    // Sends one request and reads its status (and `replyLength` bytes after a status of 0).
    int call(char op, uint32_t argument, const uint8_t* data = nullptr, uint8_t* reply = nullptr,
             size_t replyLength = 0);
    void disconnect();

    std::string mSocketPath;
    int mFd = -1;
};
