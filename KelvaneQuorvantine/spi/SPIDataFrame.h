#pragma once
// The receiving end of the carrier's raw-data frames: the flow-control line, the frame checks,
// the error byte sent back, and the receive thread that gathers frames into blocks in the ring.
//
// The carrier sets the line while a frame is ready; the receiver clocks it in and answers only
// a faulty frame, with one error byte (FrameErrors_e), then waits for the carrier to clear the
// line before it listens again. A discarded frame leaves the block's earlier frames in place,
// so the carrier's resend continues the block; a frame out of sequence is dropped with the
// block it belongs to.
//
// Threads: Init, Close and the destructor run on the owner's thread; RxThread runs on the
// receive thread (started by RawDataSource) and is the only user of the port meanwhile. Close
// and the destructor each wait at most 1 s for a started thread. Close then gives up and leaves
// the line and the device allocated; the destructor, whose object the thread still writes into,
// ends the process (abort) rather than free it under the thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "DataBuffer.h"
#include "SpiFrameFormat.h"
#include "SpiGpioPort.h"

class SPIDataFrame : public DataBuffer {
  public:
    // Every wait of the receive thread goes through one sleeper, so tests run it without delay.
    using Sleeper = std::function<void(std::chrono::microseconds)>;
    static void realSleep(std::chrono::microseconds duration);

    using Header_t = SpiFrameFormat::Header;
    struct Footer_t {
        uint16_t PayloadCRC = 0;
    };
    enum FrameErrors_e : uint8_t {
        None = 0,
        MissedFrameStartEsc = 1,
        PayloadSizeTooBig = 2,
        InvalidCRC = 3,
        SPI_DriverError = 4,
        OverrunError = 5,
        OverflowError = 6,
    };

    static constexpr uint32_t RxDataReadyGPIOPin = 0;
    static constexpr uint32_t kSpiBus = 2;
    static constexpr uint32_t kSpiChipSelect = 0;
    static constexpr uint32_t kSpiSpeedHz = 4000000;
    static constexpr std::chrono::milliseconds kCloseTimeout{1000};

    // The port stays the caller's and must outlive this object.
    SPIDataFrame(SpiGpioPort& port, Sleeper sleep);
    // On a port of its own, freed after the receive thread has ended.
    SPIDataFrame(std::unique_ptr<SpiGpioPort> port, Sleeper sleep);
    ~SPIDataFrame();

    // Sets up the line, then the SPI device. 0 on success, 1 on any failure (logged).
    int Init();
    bool IsRxDataFlowCtrlSet();
    bool TxFrameError(FrameErrors_e error);

    // Runs the receive loop on the calling thread until a stop is requested.
    void RxThread();
    static void LaunchSPIDataRxThread(SPIDataFrame* frame);
    // Asks the receive loop to end at its next check; returns at once.
    void RequestStop();
    // Stops the receive thread (at most kCloseTimeout) and frees the line and the device. When
    // the thread does not stop in time, logs an error and leaves both allocated.
    void Close();

  protected:
    bool InitializeRxFlowConotrol();
    // Starts the receive thread (RawDataSource, once Init succeeded).
    void StartRxThread();

    std::unique_ptr<SpiGpioPort> mOwnedPort;  // declared before mPort, which may refer to it
    SpiGpioPort& mPort;
    Sleeper mSleep;
    bool spi_dev = false;            // the SPI device is open
    bool RxFlowControlGPIO = false;  // the line is requested
    std::atomic<bool> KeepRunningRxThread{false};
    std::atomic<bool> RxThreadIsRunning{false};
    Header_t Header;
    Footer_t Footer;
    FrameErrors_e ErrorStatus = None;
    uint16_t RcvdBlockSize = 0;

  private:
    // Waits for the line to rise, at most 10 ms; sleeps one 100 us poll step instead on a port
    // that cannot wait for it.
    void WaitForLine();
    // One frame from the start-byte hunt to its acceptance; true when the error path follows.
    bool ReceiveFrame();
    void ErrorPath();
    void DropPartialBlock();
    void MarkStopped();
    // Waits at most kCloseTimeout for the receive thread to mark itself stopped.
    bool WaitRxThreadStopped();

    // A payload that cannot fit in the slot is read here, never past the slot.
    uint8_t mScratch[kBufferSize] = {};
    // Receive thread only: false once the port said it cannot wait for the line.
    bool mLineWaits = true;
    // Receive thread only: frames gathered into the block in hand (the next frame's number).
    uint8_t mFramesGathered = 0;
    std::thread mRxThread;
    // Guards the change of RxThreadIsRunning to false, which Close waits for.
    std::mutex mRunningMutex;
    std::condition_variable mStopped;
};
