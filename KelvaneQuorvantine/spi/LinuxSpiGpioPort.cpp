/*
 * Drives the flow-control line through the libgpiod call table and the SPI bus through plain file
 * calls on a spidev node, turning failures into negative errno values. The line and the device are
 * independent: each opening call first lets go of what an earlier one held, and the destructor
 * frees both. Whether a wait can sleep on the line is settled when it is requested, by which of
 * the two request kinds succeeded.
 */
#include "LinuxSpiGpioPort.h"

#include <fcntl.h>
#include <gpiod.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace {

// spidev refuses a single transfer longer than its bufsiz module parameter, 4096 by default.
constexpr size_t kMaxTransferBytes = 4096;

// Label under which the kernel lists this process as the line's holder.
constexpr const char* kConsumer = "KelvaneQuorvantine";

// Edges read off the line per wake-up; any left over end the next wait at once, which is harmless.
constexpr unsigned int kEventsPerRead = 16;

// Falls back to -EIO when errno is 0, so a failure is never returned as the success value 0;
// callers clear errno before a libgpiod call to keep a stale code out.
int lastError() { return errno != 0 ? -errno : -EIO; }

}  // namespace

// The initialisers are matched by position, so their order must follow the fields of GpiodCalls.
// The table is static because ports keep a reference to it.
const GpiodCalls& libgpiodCalls() {
    static const GpiodCalls calls = {
        gpiod_chip_open,
        gpiod_chip_get_line,
        gpiod_line_request_rising_edge_events,
        gpiod_line_request_input,
        gpiod_line_get_value,
        gpiod_line_event_wait,
        gpiod_line_event_read_multiple,
        gpiod_line_release,
        gpiod_chip_close,
    };
    return calls;
}

LinuxSpiGpioPort::LinuxSpiGpioPort(LinuxSpiGpioPaths paths, const GpiodCalls& gpiod)
    : mPaths(std::move(paths)), mGpiod(gpiod) {}

LinuxSpiGpioPort::~LinuxSpiGpioPort() {
    FreeLine();
    CloseSpi();
}

int LinuxSpiGpioPort::RequestInputLine(uint32_t kernelNumber) {
    FreeLine();
    const std::string chipPath = Kelvane::systemPath(mPaths.gpioChip);
    mChip = mGpiod.chipOpen(chipPath.c_str());
    if (mChip == nullptr) {
        return -ENODEV;
    }
    mLine = mGpiod.chipGetLine(mChip, kernelNumber);
    if (mLine == nullptr) {
        FreeLine();
        return -ENODEV;
    }
    errno = 0;
    if (mGpiod.requestRisingEdgeEvents(mLine, kConsumer) == 0) {
        mEdgeEvents = true;
        return 0;
    }
    const int edgeError = lastError();
    errno = 0;
    if (mGpiod.requestInput(mLine, kConsumer) != 0) {
        const int error = lastError();
        // Neither request took the line, so it is forgotten first: FreeLine then closes the chip
        // without releasing a line that was never held.
        mLine = nullptr;
        FreeLine();
        return error;
    }
    KLOG_WARN("GPIO line {} of {} gives no edge events (errno {}); polling it every 100 us", kernelNumber,
              chipPath, -edgeError);
    return 0;
}

int LinuxSpiGpioPort::ReadLine() {
    if (mLine == nullptr) {
        return -EBADF;
    }
    errno = 0;
    const int value = mGpiod.getValue(mLine);
    return value < 0 ? lastError() : (value != 0 ? 1 : 0);
}

int LinuxSpiGpioPort::WaitLineSet(std::chrono::milliseconds timeout) {
    if (mLine == nullptr) {
        return -EBADF;
    }
    if (!mEdgeEvents) {
        return -EOPNOTSUPP;
    }
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(seconds.count());
    wait.tv_nsec = static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count());
    errno = 0;
    const int result = mGpiod.eventWait(mLine, &wait);
    if (result < 0) {
        // A signal only cuts the wait short; the caller reads the line next either way.
        return errno == EINTR ? 0 : lastError();
    }
    if (result > 0) {
        // Every edge queued so far is consumed here; the line's level is what counts.
        gpiod_line_event events[kEventsPerRead];
        errno = 0;
        if (mGpiod.eventReadMultiple(mLine, events, kEventsPerRead) < 0) {
            return lastError();
        }
    }
    // Time-out and edge both end here with 0, so only ReadLine tells the caller whether the line
    // is set.
    return 0;
}

void LinuxSpiGpioPort::FreeLine() {
    // The line goes before its chip, since closing the chip frees the line objects that belong to
    // it.
    if (mLine != nullptr) {
        mGpiod.release(mLine);
        mLine = nullptr;
    }
    if (mChip != nullptr) {
        mGpiod.chipClose(mChip);
        mChip = nullptr;
    }
    mEdgeEvents = false;
}

int LinuxSpiGpioPort::OpenSpi(uint32_t bus, uint32_t chipSelect) {
    CloseSpi();
    const std::string path =
        Kelvane::systemPath(mPaths.spiDevicePrefix + std::to_string(bus) + "." + std::to_string(chipSelect));
    mSpiFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return mSpiFd < 0 ? lastError() : 0;
}

int LinuxSpiGpioPort::SetMode(const SpiMode& mode) {
    // Only the two clock bits pass, so a larger value cannot switch on other mode flags: 5 becomes
    // 1.
    uint8_t bits = static_cast<uint8_t>(mode.clockMode & 3u);
    if (mode.chipSelectActiveHigh) {
        bits |= SPI_CS_HIGH;
    }
    uint8_t lsbFirst = mode.lsbFirst ? 1 : 0;
    if (::ioctl(mSpiFd, SPI_IOC_WR_MODE, &bits) < 0 || ::ioctl(mSpiFd, SPI_IOC_WR_LSB_FIRST, &lsbFirst) < 0) {
        return lastError();
    }
    return 0;
}

int LinuxSpiGpioPort::SetBitsPerWord(uint8_t bits) {
    return ::ioctl(mSpiFd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ? lastError() : 0;
}

int LinuxSpiGpioPort::SetSpeedHz(uint32_t hz) {
    return ::ioctl(mSpiFd, SPI_IOC_WR_MAX_SPEED_HZ, &hz) < 0 ? lastError() : 0;
}

int LinuxSpiGpioPort::Read(uint8_t* data, size_t length) {
    // A 5120-byte read goes out as 4096 and then 1024 bytes; on failure, chunks already read stay
    // in data.
    while (length > 0) {
        const size_t chunk = std::min(length, kMaxTransferBytes);
        const ssize_t got = ::read(mSpiFd, data, chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return lastError();
        }
        // spidev transfers the whole request or fails; anything shorter is a driver fault.
        if (static_cast<size_t>(got) != chunk) {
            return -EIO;
        }
        data += chunk;
        length -= chunk;
    }
    return 0;
}

int LinuxSpiGpioPort::Write(const uint8_t* data, size_t length) {
    while (length > 0) {
        const size_t chunk = std::min(length, kMaxTransferBytes);
        const ssize_t sent = ::write(mSpiFd, data, chunk);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0) {
            return lastError();
        }
        if (static_cast<size_t>(sent) != chunk) {
            return -EIO;
        }
        data += chunk;
        length -= chunk;
    }
    return 0;
}

void LinuxSpiGpioPort::CloseSpi() {
    if (mSpiFd >= 0) {
        if (::close(mSpiFd) != 0) {
            KLOG_ERROR("Closing the SPI device failed: errno {}", errno);
        }
        // Forgotten even when close fails: Linux has released the number by then, and closing it
        // again could hit a file opened since.
        mSpiFd = -1;
    }
}
