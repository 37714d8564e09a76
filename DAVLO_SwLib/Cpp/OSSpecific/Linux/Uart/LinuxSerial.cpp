/*
 * Builds termios settings from a user configuration, opens the device once per direction in use,
 * and then moves bytes through the two descriptors. The setters change only the settings held in
 * the object; ConnectUart closes, opens, locks and loads them into the device. The ready flag is
 * raised as the last step of a successful connect, and reading and writing both refuse while it is
 * down. After a failed connect the flag stays down and the requested configuration is printed.
 */
#include "LinuxSerial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The steady clock keeps a write deadline unaffected by changes to the wall-clock time.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LinuxSerial::LinuxSerial() {
    PurgeFields();
    m_rdAccessOpt = -1;
    m_wrAccessOpt = -1;
}

LinuxSerial::LinuxSerial(const std::string& portPath_i, TYPEDEF_Struct_uartConfig uartConfig_i) {
    // The setters mostly add and remove single bits, so they need the zeroed settings this leaves
    // as their starting point.
    PurgeFields();
    m_uartPath = portPath_i;
    SetALLUartConfigs(uartConfig_i);
    ConnectUart();
}

LinuxSerial::~LinuxSerial() {
    // Closing comes first because PurgeFields overwrites the descriptor numbers without closing
    // them.
    CloseUart();
    PurgeFields();
}

// An open port keeps its device and line settings until the next ConnectUart, but ReadByte follows
// the new access option at once.
void LinuxSerial::Configure(const std::string& portPath_i, TYPEDEF_Struct_uartConfig uartConfig_i) {
    m_uartPath = portPath_i;
    SetALLUartConfigs(uartConfig_i);
}

void LinuxSerial::PurgeFields() {
    m_uartRdFd = -1;
    m_uartWrFd = -1;
    m_uartPath.clear();
    m_rdAccessOpt = 0;
    m_wrAccessOpt = 0;
    std::memset(&m_uartConfig, 0, sizeof(m_uartConfig));
    std::memset(&m_uartConfigBkUp, 0, sizeof(m_uartConfigBkUp));
    std::memset(&m_userConfigBkUp, 0, sizeof(m_userConfigBkUp));
    m_uartReady = false;
}

int LinuxSerial::ConnectUart() {
    // Closing first also releases this object's own lock; otherwise the flock on the newly opened
    // descriptor would be refused.
    CloseUart();
    if (OpenUart() != 0) {
        return -1;
    }
    // When this step fails the descriptors stay open, and the lock held, until CloseUart runs
    // again.
    return DownloadConfig() != 0 ? -1 : 0;
}

int LinuxSerial::CloseUart() {
    m_uartReady = false;
    int result = 0;
    // close() is not retried on EINTR: the descriptor is gone either way on Linux.
    if (m_uartRdFd >= 0 && ::close(m_uartRdFd) != 0) {
        result = -1;
    }
    if (m_uartWrFd >= 0 && ::close(m_uartWrFd) != 0) {
        result = -1;
    }
    // The numbers are forgotten even after a failed close, so a second call cannot close a
    // descriptor that the system has since given to someone else.
    m_uartRdFd = -1;
    m_uartWrFd = -1;
    return result;
}

bool LinuxSerial::IsOpened() const {
    if (m_rdAccessOpt > 0 && m_uartRdFd <= 1) {
        return false;
    }
    if (m_wrAccessOpt > 0 && m_uartWrFd <= 1) {
        return false;
    }
    return true;
}

int LinuxSerial::OpenUart() {
    bool failed = false;
    // Flags of 0 mean the direction is unused. A failure here is only noted, so that the write
    // side is still tried and its own error reported too.
    if (m_rdAccessOpt != 0) {
        m_uartRdFd = ::open(m_uartPath.c_str(), m_rdAccessOpt);
        if (m_uartRdFd < 0) {
            perror("LinuxSerial::OpenUart() - open() for UART read failed\n");
            failed = true;
        } else if (::flock(m_uartRdFd, LOCK_EX | LOCK_NB) != 0) {
            // LOCK_NB makes a device already in use fail here at once instead of blocking the
            // connect.
            std::string text = std::string("LinuxSerial::Lock for UART read failed. errno: ") + strerror(errno) + "\n";
            perror(text.c_str());
            if (::close(m_uartRdFd) != 0) {
                text = std::string("LinuxSerial::OpenUart() - close() for UART read failed. errno: ") +
                       strerror(errno) + "\n";
                perror(text.c_str());
            }
            m_uartRdFd = -1;
            failed = true;
        }
    }
    if (m_wrAccessOpt == 0) {
        if (failed) {
            UpdateConnectFail("LinuxSerial::OpenUart() fail");
            return -1;
        }
        return 0;
    }
    m_uartWrFd = ::open(m_uartPath.c_str(), m_wrAccessOpt);
    if (m_uartWrFd < 0) {
        perror("LinuxSerial::OpenUart() - open() for UART write failed\n");
        UpdateConnectFail("LinuxSerial::OpenUart() fail");
        return -1;
    }
    // The read descriptor's lock already covers the device; a second exclusive lock from a second
    // open file of the same device would be refused.
    if (m_rdAccessOpt == 0 && ::flock(m_uartWrFd, LOCK_EX | LOCK_NB) != 0) {
        perror("LinuxSerial::Lock for UART write failed\n");
        ::close(m_uartWrFd);
        m_uartWrFd = -1;
        failed = true;
    }
    if (failed) {
        UpdateConnectFail("LinuxSerial::OpenUart() fail");
        return -1;
    }
    return 0;
}

int LinuxSerial::BackupOrigConfigFromFd(int fd) {
    if (::tcgetattr(fd, &m_uartConfigBkUp) != 0) {
        perror("UART_AM335X_LNX back up uart config before download config fail.");
        return -1;
    }
    return 0;
}

int LinuxSerial::BackupOrigConfig() { return BackupOrigConfigFromFd(ConfigFd()); }

int LinuxSerial::FlushUartBufFromFd(int fd) {
    // Discards both received bytes not yet read and written bytes not yet sent, so nothing
    // gathered under the old line settings is taken for data.
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        perror("LinuxSerial flush uart io buffers before download config fail.");
        return -1;
    }
    return 0;
}

int LinuxSerial::FlushUartBuf() { return FlushUartBufFromFd(ConfigFd()); }

int LinuxSerial::DownloadConfig() {
    // Line settings belong to the device, not to the descriptor, so loading them through one of
    // the two is enough.
    const int fd = ConfigFd();
    if (fd < 0) {
        // With neither direction in use there is nothing to load. The port counts as ready, yet
        // reads and writes still refuse because both descriptors are -1.
        if (m_rdAccessOpt == 0 && m_wrAccessOpt == 0) {
            m_uartReady = true;
            return 0;
        }
        UpdateConnectFail("LinuxSerial::DownloadConfig() fail");
        return -1;
    }
    // The order matters: the old settings must be saved before tcsetattr replaces them, and the
    // first failing step skips the rest.
    if (BackupOrigConfig() != 0 || FlushUartBuf() != 0 || ::tcsetattr(fd, TCSANOW, &m_uartConfig) != 0) {
        UpdateConnectFail("LinuxSerial::DownloadConfig() fail");
        return -1;
    }
    m_uartReady = true;
    return 0;
}

void LinuxSerial::UpdateConnectFail(const char* errMsg) {
    m_uartReady = false;
    std::fprintf(stderr, "%s\n", errMsg);
    PrintConfig(m_userConfigBkUp);
}

// Returns 0 when the descriptor is readable and -1 on a time-out, an error or an interrupting
// signal, which callers cannot tell apart.
int LinuxSerial::WaitForDataInTimeout() {
    if (!m_uartReady || m_uartRdFd < 1) {
        return -1;
    }
    // VTIME counts tenths of a second: 15 gives 1,500,000 microseconds, split below into 1 s and
    // 500,000 us. With 0, select only checks and returns at once.
    const int64_t timeoutUs = static_cast<int64_t>(m_uartConfig.c_cc[VTIME]) * 100 * 1000;
    struct timeval timeout;
    timeout.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
    timeout.tv_usec = static_cast<suseconds_t>(timeoutUs % 1000000);
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(m_uartRdFd, &readSet);
    const int ready = ::select(m_uartRdFd + 1, &readSet, nullptr, nullptr, &timeout);
    return ready > 0 ? 0 : -1;
}

bool_t LinuxSerial::ReadByte(uint8_t& byte) {
    if (!m_uartReady || m_uartRdFd < 1) {
        return false;
    }
    // Only the two time-out options wait in select. For the others, O_NONBLOCK, VMIN and VTIME
    // decide whether the read itself waits.
    if (m_userConfigBkUp.accessOpt == BlockReadwTimeout || m_userConfigBkUp.accessOpt == BlockRdWrwTimeout) {
        if (WaitForDataInTimeout() != 0) {
            return false;
        }
    }
    // End of input (0) and an error (-1) both come back as false, the same as no data.
    return ::read(m_uartRdFd, &byte, 1) == 1;
}

void LinuxSerial::WriteBytes(const uint8_t* theBytes, uint16_t numBytes) {
    if (m_uartWrFd <= 0 || !m_uartReady) {
        return;
    }
    // A frame cut short is a corrupt frame: keep writing until the kernel has taken every byte,
    // waiting for room while its buffer is full, within one time-out for the whole frame.
    const int64_t deadline = steadyMs() + m_writeTimeoutMs;
    size_t written = 0;
    while (written < numBytes) {
        const ssize_t n = ::write(m_uartWrFd, theBytes + written, numBytes - written);
        if (n > 0) {
            // A write may take part of the frame: if 200 of 300 bytes go out, the next round
            // starts at offset 200 with 100 left.
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Any other error ends the frame here, with its remaining bytes dropped. A full buffer
        // goes on to the wait below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            perror("LinuxSerial::WriteBytes() - write() failed");
            return;
        }
        // The deadline is checked after a write attempt, so when poll uses up the time that was
        // left, one last write is still tried.
        const int64_t remaining = deadline - steadyMs();
        if (remaining <= 0) {
            break;
        }
        struct pollfd pfd{m_uartWrFd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(remaining));
    }
    if (written < numBytes) {
        std::fprintf(stderr, "LinuxSerial::WriteBytes() - %zu of %u bytes written before the time-out\n", written,
                     static_cast<unsigned>(numBytes));
    }
}

void LinuxSerial::PrintConfig(const TYPEDEF_Struct_uartConfig& config) {
    const char* access = "Block Read + Write";
    switch (config.accessOpt) {
        case BlockRead: access = "Block Read"; break;
        case BlockWrite: access = "Block Write"; break;
        case NonBlockRead: access = "Non-Block Read"; break;
        case NonBlockWrite: access = "Non-Block Write"; break;
        case NonBlockRdWr: access = "Non-Block Read + Write"; break;
        default: break;
    }
    const char* format = "8N1";
    switch (config.wordFormat) {
        case Format_7O1: format = "7O1"; break;
        case Format_7S1: format = "7S1"; break;
        case Format_7E1: format = "7E1"; break;
        default: break;
    }
    const char* flow = "Flow Control OFF";
    if (config.flowCntl == HardFlowControl) {
        flow = "Hardware Flow Control ON";
    } else if (config.flowCntl == SoftFlowControl) {
        flow = "Software Flow Control ON";
    }
    const char* mode = "Raw Mode";
    if (config.readMode == CanonicalMode) {
        mode = "Canonical Mode";
    } else if (config.readMode == NonCanonicalMode) {
        mode = "Non-Canonical Mode";
    }
    std::printf("Uart config from LinuxSerial instance: \n");
    std::printf("Access Option: %s\n", access);
    std::printf("Word Format: %s\n", format);
    std::printf("Flow Control: %s\n", flow);
    std::printf("Read Mode: %s\n", mode);
    std::printf("VTIME: %u\n", static_cast<unsigned>(config.VTIME_user));
    std::printf("VMIN: %u\n", static_cast<unsigned>(config.VMIN_user));
    std::fflush(stdout);
}

// O_NOCTTY keeps the port from becoming the controlling terminal of the process. A one-way option
// leaves the other direction's flags alone, so after PurgeFields they stay 0 and that descriptor
// is not opened.
void LinuxSerial::SetAccessOpt(TYPEDEF_E_uartAccessOpt accessOpt) {
    switch (accessOpt) {
        case BlockRead:
        case BlockReadwTimeout:
            m_rdAccessOpt = O_RDONLY | O_NOCTTY;
            break;
        case BlockWrite:
            m_wrAccessOpt = O_WRONLY | O_NOCTTY | O_SYNC;
            break;
        case NonBlockRead:
            m_rdAccessOpt = O_RDONLY | O_NOCTTY | O_NONBLOCK;
            break;
        case NonBlockWrite:
            m_wrAccessOpt = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_SYNC;
            break;
        case NonBlockRdWr:
            m_rdAccessOpt = O_RDONLY | O_NOCTTY | O_NONBLOCK;
            m_wrAccessOpt = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_SYNC;
            break;
        default:
            m_rdAccessOpt = O_RDONLY | O_NOCTTY;
            m_wrAccessOpt = O_WRONLY | O_NOCTTY | O_SYNC;
            break;
    }
}

// Looks at the access flags, so SetAccessOpt has to run first; on purged fields neither speed
// would be set.
void LinuxSerial::SetBaudrate(unsigned int baudrate) {
    if (m_rdAccessOpt != 0) {
        ::cfsetispeed(&m_uartConfig, static_cast<speed_t>(baudrate));
    }
    if (m_wrAccessOpt != 0) {
        ::cfsetospeed(&m_uartConfig, static_cast<speed_t>(baudrate));
    }
}

void LinuxSerial::SetwordFormat(TYPEDEF_E_uartWordFormat wordFormat) {
    // The character size is a field of several bits, so the old size must be cleared before a new
    // one is OR-ed in.
    m_uartConfig.c_cflag &= ~CSIZE;
    switch (wordFormat) {
        case Format_7E1:
            m_uartConfig.c_cflag |= CS7 | PARENB;
            m_uartConfig.c_cflag &= ~(PARODD | CSTOPB);
            // INPCK turns on input parity checking and ISTRIP cuts received bytes to seven bits.
            // This assigns the whole flag word, so input flags set earlier are lost.
            m_uartConfig.c_iflag = INPCK | ISTRIP;
            break;
        case Format_7O1:
            m_uartConfig.c_cflag |= CS7 | PARENB | PARODD;
            m_uartConfig.c_cflag &= ~CSTOPB;
            m_uartConfig.c_iflag = INPCK | ISTRIP;
            break;
        case Format_7S1:
            m_uartConfig.c_cflag |= CS7;
            m_uartConfig.c_cflag &= ~(PARENB | CSTOPB);
            break;
        default:
            m_uartConfig.c_cflag |= CS8;
            m_uartConfig.c_cflag &= ~(PARENB | CSTOPB);
            break;
    }
}

void LinuxSerial::SetflowCntl(TYPEDEF_E_uartFlowCntl flowCntl) {
    if (flowCntl == HardFlowControl) {
        m_uartConfig.c_cflag |= CRTSCTS;
    } else if (flowCntl == SoftFlowControl) {
        m_uartConfig.c_iflag |= IXON | IXOFF | IXANY;
    } else if (flowCntl == NoFlowControl) {
        m_uartConfig.c_cflag &= ~CRTSCTS;
        m_uartConfig.c_iflag &= ~(IXON | IXOFF | IXANY);
    }
}

void LinuxSerial::SetreadMode(TYPEDEF_E_uartReadMode readMode) {
    if (readMode == CanonicalMode) {
        m_uartConfig.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    } else if (readMode == NonCanonicalMode) {
        // Bytes are delivered without waiting for a line end, and with ISIG off a received 0x03 is
        // data rather than an interrupt.
        m_uartConfig.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    } else if (readMode == RawMode) {
        ::cfmakeraw(&m_uartConfig);
        // Also clears the local flags that cfmakeraw leaves alone, such as TOSTOP.
        m_uartConfig.c_lflag = 0;
    }
}

// The device takes these values at the next connect, while WaitForDataInTimeout uses the new VTIME
// from its next call.
void LinuxSerial::SetBlockCond(uint8_t VTIME_user, uint8_t VMIN_user) {
    m_uartConfig.c_cc[VTIME] = VTIME_user;
    m_uartConfig.c_cc[VMIN] = VMIN_user;
}

void LinuxSerial::SetInputParityCheck() { m_uartConfig.c_iflag = INPCK | ISTRIP; }

void LinuxSerial::SetCommonConfigs() {
    // CREAD enables the receiver, and CLOCAL ignores the modem control lines, so a cable without
    // carrier detect works.
    m_uartConfig.c_cflag |= CREAD | CLOCAL;
    // Break conditions are ignored instead of arriving as zero bytes.
    m_uartConfig.c_iflag |= IGNBRK;
    // Output processing would change binary frames, for example by expanding 0x0A to 0x0D 0x0A.
    m_uartConfig.c_oflag &= ~OPOST;
}

void LinuxSerial::SetALLUartConfigs(const TYPEDEF_Struct_uartConfig& config) {
    // ReadByte takes its waiting mode from this copy, and a failed connect prints it.
    m_userConfigBkUp = config;
    SetAccessOpt(config.accessOpt);
    // Must precede flow control and the common flags, because the 7E1 and 7O1 formats overwrite
    // all input flags.
    SetwordFormat(config.wordFormat);
    SetflowCntl(config.flowCntl);
    SetreadMode(config.readMode);
    // Set after the read mode, since glibc's cfmakeraw writes its own VMIN and VTIME.
    m_uartConfig.c_cc[VMIN] = config.VMIN_user;
    m_uartConfig.c_cc[VTIME] = config.VTIME_user;
    // cfmakeraw clears IGNBRK, so this has to follow SetreadMode.
    SetCommonConfigs();
    SetBaudrate(config.baudrate);
}
