#include "SPIDataFrame.h"

#include <pthread.h>

#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/Helper/CommonFileFunctions.h"
#include "KelvaneErrorLog.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr microseconds kIdlePoll{100};
constexpr microseconds kAfterBlock{2000};
constexpr microseconds kRetryStep{10000};
// The longest an idle receiver waits for the line: a stop request is seen within it.
constexpr milliseconds kLineWait{10};

// Console lines are for a person at the board; the verbosity option mutes them. Each ends its line.
void console(const char* text) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::fputs(text, stdout);
        const size_t length = std::strlen(text);
        if (length == 0 || text[length - 1] != '\n') {
            std::fputc('\n', stdout);
        }
    }
}

}  // namespace

void SPIDataFrame::realSleep(microseconds duration) { std::this_thread::sleep_for(duration); }

SPIDataFrame::SPIDataFrame(SpiGpioPort& port, Sleeper sleep) : mPort(port), mSleep(std::move(sleep)) {}

SPIDataFrame::SPIDataFrame(std::unique_ptr<SpiGpioPort> port, Sleeper sleep)
    : mOwnedPort(std::move(port)), mPort(*mOwnedPort), mSleep(std::move(sleep)) {}

SPIDataFrame::~SPIDataFrame() {
    RequestStop();
    if (mRxThread.joinable()) {
        // The thread writes into this object (the ring, the frame in hand) when its driver call
        // returns: it can neither be waited for without end nor left running on freed memory.
        if (!WaitRxThreadStopped()) {
            KLOG_CRITICAL("SPI receive thread did not stop within {} ms; ending the process",
                          kCloseTimeout.count());
            std::fprintf(stderr, "SPI receive thread did not stop within %lld ms; ending the process\n",
                         static_cast<long long>(kCloseTimeout.count()));
            std::abort();
        }
        mRxThread.join();
    }
    if (RxFlowControlGPIO) {
        mPort.FreeLine();
    }
    if (spi_dev) {
        mPort.CloseSpi();
    }
}

int SPIDataFrame::Init() {
    KeepRunningRxThread = true;
    if (!InitializeRxFlowConotrol()) {
        KLOG_ERROR("Failed to initialize SPI data Rx flow control GPIO\n");
        return 1;
    }

    std::puts("SPI setup");
    if (mPort.OpenSpi(kSpiBus, kSpiChipSelect) != 0) {
        // The driver may not be loaded yet on a fresh boot.
        runShellCommand("modprobe spidev");
        if (mPort.OpenSpi(kSpiBus, kSpiChipSelect) != 0) {
            KLOG_ERROR("Failed to initialize SPI\n");
            return 1;
        }
    }
    spi_dev = true;
    SpiMode mode;
    mode.clockMode = 0;
    mode.chipSelectActiveHigh = false;
    mode.lsbFirst = false;
    if (mPort.SetMode(mode) != 0) {
        KLOG_ERROR("Failed to configure SPI transfer mode\n");
        return 1;
    }
    if (mPort.SetBitsPerWord(8) != 0) {
        KLOG_ERROR("Failed to configure SPI bits-per-word\n");
        return 1;
    }
    std::printf("Set SPI clock speed: %" PRIu32 "\n", kSpiSpeedHz);
    if (mPort.SetSpeedHz(kSpiSpeedHz) != 0) {
        KLOG_ERROR("Failed to configure SPI max bus speed\n");
        return 1;
    }
    return 0;
}

bool SPIDataFrame::InitializeRxFlowConotrol() {
    const int result = mPort.RequestInputLine(RxDataReadyGPIOPin);
    if (result == -ENODEV) {
        KLOG_ERROR("Failure accessing GPIO\n");
        return false;
    }
    if (result != 0) {
        KLOG_ERROR("Failure setting GPIO\n");
        return false;
    }
    RxFlowControlGPIO = true;
    return true;
}

bool SPIDataFrame::IsRxDataFlowCtrlSet() {
    assert(RxFlowControlGPIO && "SPI data flow control GPIO not initialized");
    return mPort.ReadLine() == 1;
}

bool SPIDataFrame::TxFrameError(FrameErrors_e error) {
    const uint8_t byte = error;
    return mPort.Write(&byte, 1) == 0;
}

void SPIDataFrame::LaunchSPIDataRxThread(SPIDataFrame* frame) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::puts("Launch SPI RxThread()");
    }
    frame->RxThread();
}

void SPIDataFrame::StartRxThread() {
    RxThreadIsRunning = true;
    mRxThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "SpiRx");
        LaunchSPIDataRxThread(this);
    });
}

void SPIDataFrame::RequestStop() { KeepRunningRxThread = false; }

void SPIDataFrame::MarkStopped() {
    {
        std::lock_guard<std::mutex> lock(mRunningMutex);
        RxThreadIsRunning = false;
    }
    mStopped.notify_all();
}

bool SPIDataFrame::WaitRxThreadStopped() {
    std::unique_lock<std::mutex> lock(mRunningMutex);
    return mStopped.wait_for(lock, kCloseTimeout, [this] { return !RxThreadIsRunning; });
}

void SPIDataFrame::Close() {
    RequestStop();
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("Closing SPI Thread: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(this));
    }
    // Only a thread that was started is waited for, and not for ever: a receive thread stuck
    // in the driver must not hold the program's exit.
    if (mRxThread.joinable()) {
        if (!WaitRxThreadStopped()) {
            KLOG_ERROR("SPI receive thread did not stop within {} ms; line and device left allocated",
                       kCloseTimeout.count());
            return;
        }
        mRxThread.join();
    }
    if (RxFlowControlGPIO) {
        mPort.FreeLine();
        RxFlowControlGPIO = false;
    }
    if (spi_dev) {
        mPort.CloseSpi();
        spi_dev = false;
    }
    console("SPI Thread closed");
}

void SPIDataFrame::RxThread() {
    RxThreadIsRunning = true;
    ErrorStatus = None;
    RcvdBlockSize = 0;
    mFramesGathered = 0;
    if (!KeepRunningRxThread) {
        MarkStopped();
        return;
    }
    mLineWaits = true;
    while (KeepRunningRxThread) {
        SetHealth(true);
        // The line is read before every wait, never inferred from one.
        if (!IsRxDataFlowCtrlSet()) {
            ErrorStatus = None;
            WaitForLine();
            continue;
        }
        // An error left from the frame before, with the line still set, is answered again.
        if (ErrorStatus != None || ReceiveFrame()) {
            ErrorPath();
        }
    }
    MarkStopped();
}

void SPIDataFrame::WaitForLine() {
    if (mLineWaits) {
        const int result = mPort.WaitLineSet(kLineWait);
        if (result == 0) {
            return;
        }
        if (result != -EOPNOTSUPP) {
            // A port whose wait fails would otherwise be asked again at once, for ever.
            mSleep(kLineWait);
            return;
        }
        // The port said why (once); from here on the line is polled.
        mLineWaits = false;
    }
    mSleep(kIdlePoll);
}

bool SPIDataFrame::ReceiveFrame() {
    uint8_t byte = 0;
    bool readFailed = false;
    do {
        if (!KeepRunningRxThread) {
            return false;
        }
        // A failed read does not end the hunt: the error byte must not reach the carrier before
        // the frame's start byte has. The first failure of a hunt is logged; a dead driver would
        // otherwise fill the log, and it is paced like an idle look at the line.
        if (mPort.Read(&byte, 1) != 0) {
            if (!readFailed) {
                KLOG_ERROR("SPI Data read failure\n");
                readFailed = true;
            }
            ErrorStatus = SPI_DriverError;
            byte = 0;
            mSleep(kIdlePoll);
        }
    } while (byte != SpiFrameFormat::kStartByte);
    if (ErrorStatus != None) {
        return true;
    }

    uint8_t headerBytes[SpiFrameFormat::kHeaderSize];
    if (mPort.Read(headerBytes, sizeof headerBytes) != 0) {
        KLOG_ERROR("SPI Data read failure\n");
        ErrorStatus = SPI_DriverError;
        return true;
    }
    Header = SpiFrameFormat::parseHeader(headerBytes);
    const uint16_t size = Header.PayloadSize;
    if (size > GetBufferSize()) {
        KLOG_ERROR("Header Payload size {} exceeds GetBufferSize() {}\n", size, GetBufferSize());
        std::printf("Header Payload size %u exceeds GetBufferSize() %u\n", static_cast<unsigned>(size),
                    static_cast<unsigned>(GetBufferSize()));
        ErrorStatus = PayloadSizeTooBig;
        return true;
    }

    // The block-length check comes after the checksum, but the payload is read before both: a
    // payload that would not fit behind the block's bytes goes to the scratch buffer, so no
    // byte ever lands in the next slot (which the consumer may hold) or past the ring.
    uint8_t* const slot = ppDataBuffer[fillBufferIndex];
    uint8_t* payload = uint32_t{RcvdBlockSize} + size < GetBufferSize() ? slot + RcvdBlockSize : mScratch;
    if (size > 0 && mPort.Read(payload, size) != 0) {
        KLOG_ERROR("SPI Data read failure\n");
        ErrorStatus = SPI_DriverError;
        return true;
    }
    uint8_t checksumBytes[SpiFrameFormat::kChecksumSize];
    if (mPort.Read(checksumBytes, sizeof checksumBytes) != 0) {
        console("SPI Data read failure\n");
        KLOG_ERROR("SPI Data read failure\n");
        ErrorStatus = SPI_DriverError;
        return true;
    }
    Footer.PayloadCRC = SpiFrameFormat::parseChecksum(checksumBytes);
    if (SpiFrameFormat::payloadChecksum(payload, size) != Footer.PayloadCRC) {
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::fputs("Invalid frame CRC. ", stdout);
        }
        KLOG_ERROR("Invalid frame CRC");
        ErrorStatus = InvalidCRC;
        return true;
    }

    // Headers carry no checksum of their own: when a block's final frame was lost, the next
    // block's first frame arrives on top of the partial one, which could then never complete.
    if (Header.FrameNumber == 0 && mFramesGathered > 0) {
        DropPartialBlock();
        if (size < GetBufferSize()) {
            std::memmove(slot, payload, size);
            payload = slot;
        }
    } else if (Header.FrameNumber != mFramesGathered) {
        // A frame from the middle of a block whose head this receiver never took (it started
        // while the carrier was part way through the block, or the head was given up): gathered,
        // it would complete a block that is missing its start. No error byte: a resend would be
        // the same frame. The block is lost; the next one starts at its frame 0.
        KLOG_WARN("SPI frame {} of {} out of sequence (expected frame {}); dropped", Header.FrameNumber,
                  Header.NumberOfFramesInBlock, mFramesGathered);
        DropPartialBlock();
        return false;
    }

    if (uint32_t{RcvdBlockSize} + size >= GetBufferSize()) {
        console("SPI Overflow: Incomming data packet exceeds buffer size\n");
        KLOG_ERROR("SPI Overflow: Incomming data packet exceeds buffer size\n");
        ErrorStatus = OverflowError;
        TxFrameError(OverflowError);
        // The block cannot be completed any more; keeping it would refuse every later frame.
        DropPartialBlock();
        return false;
    }

    RcvdBlockSize = static_cast<uint16_t>(RcvdBlockSize + size);
    ++mFramesGathered;
    if (static_cast<int>(Header.FrameNumber) != static_cast<int>(Header.NumberOfFramesInBlock) - 1) {
        return false;
    }

    SetFillBufferDataLength(RcvdBlockSize);
    uint8_t* next = GetNextFillBuffer();
    while (next == nullptr && KeepRunningRxThread) {
        console("Failed to acquire a SPI data buffer.  QV not keeping up with data influx");
        KLOG_WARN("Failed to acquire a SPI data buffer.  QV not keeping up with data influx");
        mSleep(kRetryStep);
        next = GetNextFillBuffer();
    }
    if (next != nullptr) {
        RcvdBlockSize = 0;
        mFramesGathered = 0;
        mSleep(kAfterBlock);
    }
    return false;
}

void SPIDataFrame::DropPartialBlock() {
    mFramesGathered = 0;
    if (RcvdBlockSize > 0) {
        KLOG_WARN("SPI partial block of {} bytes dropped", RcvdBlockSize);
        RcvdBlockSize = 0;
    }
}

void SPIDataFrame::ErrorPath() {
    TxFrameError(ErrorStatus);
    console("Frame discarded.  Error status sent to Carrier for resend");
    KLOG_ERROR("Frame discarded.  Error status sent to Carrier for resend");
    while (IsRxDataFlowCtrlSet() && KeepRunningRxThread) {
        console("Waiting for STM flow control flag to clear from last transmit");
        mSleep(kRetryStep);
    }
    console("STM flow control flag has cleared; ready to wait for more data");
}
