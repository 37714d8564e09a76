#pragma once
// A termios serial port with separate read and write descriptors, so one thread can read while
// another writes.
//
// The read descriptor (or, without one, the write descriptor) holds an exclusive flock: a second
// process, or a second LinuxSerial, cannot use the device while this one has it. A port that
// failed to connect stays an object that reads nothing and writes nothing.
//
// Failures are reported with perror() and on standard output, never through the program's logger.
// Not thread-safe beyond one reader and one writer at a time.

#include <termios.h>

#include <string>

#include "IBufferedSerial.h"

class LinuxSerial : public IBufferedSerial {
public:
    enum TYPEDEF_E_uartAccessOpt {
        BlockRead = 0,
        BlockReadwTimeout = 1,
        BlockWrite = 2,
        BlockRdWr = 3,
        BlockRdWrwTimeout = 4,
        NonBlockRead = 5,
        NonBlockWrite = 6,
        NonBlockRdWr = 7,
    };
    enum TYPEDEF_E_uartWordFormat { Format_8N1 = 0, Format_7E1 = 1, Format_7O1 = 2, Format_7S1 = 3 };
    enum TYPEDEF_E_uartFlowCntl { HardFlowControl = 0, SoftFlowControl = 1, NoFlowControl = 2 };
    enum TYPEDEF_E_uartReadMode { CanonicalMode = 0, NonCanonicalMode = 1, RawMode = 2 };

    struct TYPEDEF_Struct_uartConfig {
        TYPEDEF_E_uartAccessOpt accessOpt;
        unsigned int baudrate;  // a termios speed constant such as B115200
        TYPEDEF_E_uartWordFormat wordFormat;
        TYPEDEF_E_uartFlowCntl flowCntl;
        TYPEDEF_E_uartReadMode readMode;
        uint8_t VTIME_user;  // tenths of a second
        uint8_t VMIN_user;   // bytes
    };

    // How long WriteBytes waits in all for a full output buffer to drain.
    static constexpr int kDefaultWriteTimeoutMs = 500;

    LinuxSerial();
    // Configures and connects; the outcome shows in IsReady().
    LinuxSerial(const std::string& portPath_i, TYPEDEF_Struct_uartConfig uartConfig_i);
    ~LinuxSerial() override;
    LinuxSerial(const LinuxSerial&) = delete;
    LinuxSerial& operator=(const LinuxSerial&) = delete;

    bool_t ReadByte(uint8_t& byte) override;
    // Writes every byte, waiting for the descriptor to take more while its buffer is full, up to
    // the write time-out; what is left then is dropped and reported.
    void WriteBytes(const uint8_t* theBytes, uint16_t numBytes) override;

    void Configure(const std::string& portPath_i, TYPEDEF_Struct_uartConfig uartConfig_i);
    int ConnectUart();
    int CloseUart();
    bool IsReady() const { return m_uartReady; }
    bool IsOpened() const;
    void SetWriteTimeoutMs(int timeoutMs) { m_writeTimeoutMs = timeoutMs; }

    static void PrintConfig(const TYPEDEF_Struct_uartConfig& config);

    void SetAccessOpt(TYPEDEF_E_uartAccessOpt accessOpt);
    void SetBaudrate(unsigned int baudrate);
    void SetwordFormat(TYPEDEF_E_uartWordFormat wordFormat);
    void SetflowCntl(TYPEDEF_E_uartFlowCntl flowCntl);
    void SetreadMode(TYPEDEF_E_uartReadMode readMode);
    void SetBlockCond(uint8_t VTIME_user, uint8_t VMIN_user);
    void SetInputParityCheck();
    void SetCommonConfigs();
    void SetALLUartConfigs(const TYPEDEF_Struct_uartConfig& config);

    // The settings built by the setters (tests compare them).
    const struct termios& UartConfig() const { return m_uartConfig; }

private:
    int OpenUart();
    int DownloadConfig();
    int BackupOrigConfig();
    int BackupOrigConfigFromFd(int fd);
    int FlushUartBuf();
    int FlushUartBufFromFd(int fd);
    void UpdateConnectFail(const char* errMsg);
    int WaitForDataInTimeout();
    void PurgeFields();
    int ConfigFd() const { return m_uartRdFd >= 0 ? m_uartRdFd : m_uartWrFd; }

    int m_uartRdFd = -1;
    int m_uartWrFd = -1;
    std::string m_uartPath;
    int m_rdAccessOpt = 0;  // open() flags; 0: no read descriptor
    int m_wrAccessOpt = 0;  // open() flags; 0: no write descriptor
    struct termios m_uartConfig {};
    struct termios m_uartConfigBkUp {};
    TYPEDEF_Struct_uartConfig m_userConfigBkUp{};
    bool m_uartReady = false;
    int m_writeTimeoutMs = kDefaultWriteTimeoutMs;
};
