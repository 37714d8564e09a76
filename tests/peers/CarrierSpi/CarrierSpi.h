#pragma once
// A simulated carrier board on the SPI bus, used as the receiver's SpiGpioPort in-process (and
// served over a socket by CarrierSpiServer for the program carrier_spi).
//
// Queued blocks are cut into frames. While a frame is ready the line reads set; each read clocks
// out the optional noise, then the frame, then zeros. Error bytes written by the receiver are
// recorded; after one the carrier keeps the line set for `clearDelay` line reads, shows it clear
// for two (the receiver looks twice: to end its wait, then at the top of its next cycle), and
// offers the same frame again (at most `maxAttempts` sends, then it gives up on the
// rest of that block). A frame counts as accepted when, after its last byte went out, the
// receiver reads the line or the bus again without having written an error byte (our model of
// the carrier's side: the receiver acknowledges nothing).
//
// A wait for the line (WaitLineSet) ends as soon as the next line read would find it set, or at
// a pulse (the line raised and dropped again, with no frame), or at its time-out.
//
// A new line request is a new receiver (a restarted program): whatever its predecessor left half
// done is dropped; a frame it was clocking is offered again from its start, a hold after an
// error byte ends.
//
// Faults: a bad checksum or a payload size of 5121 on the first send of frame k (counted over
// all frames from 0), blocks whose frame count reads 0, a lost first or final frame, a failing read, a
// set line that never delivers 0xA5, a pulse on the line, no line, no SPI device.
//
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "CarrierSpiCodec.h"
#include "SpiGpioPort.h"

namespace Kelvane::test {

class CarrierSpi : public SpiGpioPort {
  public:
    using Bytes = carrierspi::Bytes;

    struct Options {
        carrierspi::Split split = carrierspi::Split::OneFrame;
        size_t frameSize = 2000;  // FixedSize and Random
        uint32_t seed = 1;
        Bytes noise;          // clocked out before every frame; holds no 0xA5
        int clearDelay = 0;   // line reads the line stays set after an error byte
        int maxAttempts = 3;  // sends of one frame before the rest of its block is given up
    };

    // One send of a frame, as the carrier saw it.
    struct Attempt {
        int frame = 0;            // frame index over all frames
        size_t bytesClocked = 0;  // of the frame, noise not counted
        uint8_t error = 0;        // the error byte it drew; 0 when accepted
        int lineWaitsBefore = 0;  // waits for the line the receiver made before this send began
    };

    CarrierSpi();
    explicit CarrierSpi(Options options);

    // The carrier's data.
    void queueBlock(const Bytes& block);
    // Faults, set before the frames concerned are queued or sent.
    void badChecksumOnFrame(int frame);
    void oversizeOnFrame(int frame);
    void zeroFrameCountOnBlock(int block);
    void loseFinalFrameOfBlock(int block);
    void loseFirstFrameOfBlock(int block);  // as when a receiver before this one took it
    void failRead(int readNumber);  // 1-based over all Read calls, once
    void stickLine();               // line set for ever, no 0xA5
    void pulseLine();               // raised and dropped again before the receiver looks
    void setLineMissing(bool missing);
    void setSpiOpenFailures(int count);  // the next `count` OpenSpi calls fail

    // What the carrier saw.
    Bytes errorBytes() const;
    std::vector<Attempt> attempts() const;
    int spiOpenCalls() const;
    int busReads() const;
    // Waits for the line the receiver made, those a pulse ended, and the longest time-out asked.
    int lineWaits() const;
    int lineWaitsEndedByPulse() const;
    std::chrono::milliseconds longestLineWait() const;
    // The bus set-up the receiver asked for: bus, chip select, mode, bits per word, speed.
    struct BusSetup {
        uint32_t bus = 0, chipSelect = 0;
        SpiMode mode{99, true, true};
        uint8_t bitsPerWord = 0;
        uint32_t speedHz = 0;
    };
    BusSetup busSetup() const;
    bool lineRequested() const;
    bool spiOpen() const;
    // True when every queued frame was accepted or given up.
    bool idle() const;
    // Waits until idle; false at the time-out.
    bool waitIdle(std::chrono::milliseconds timeout) const;

    // SpiGpioPort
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
    struct Frame {
        int index = 0;
        int block = 0;
        Bytes bytes;   // noise and frame as sent this time
        Bytes resend;  // noise and frame for the sends after the first
        size_t noiseSize = 0;
        int sends = 0;
    };
    // Expect mMutex held.
    void acceptIfDone();
    void startSend();
    void giveUpCurrent();
    bool lineSetAtNextRead() const;

    Options mOptions;
    std::mt19937 mRandom;
    mutable std::mutex mMutex;  // guards everything below
    mutable std::condition_variable mChanged;
    std::deque<Frame> mFrames;
    int mNextFrame = 0;
    int mNextBlock = 0;
    std::set<int> mBadChecksum, mOversize, mZeroCount, mLoseFinal, mLoseFirst;
    int mFailRead = 0;
    int mReads = 0;
    bool mStuck = false;
    bool mPulse = false;  // a rise the receiver has not been woken by yet
    int mLineWaits = 0;
    int mWaitsEndedByPulse = 0;
    std::chrono::milliseconds mLongestWait{0};
    bool mLineMissing = false;
    int mSpiOpenFailures = 0;
    int mSpiOpenCalls = 0;
    bool mLineRequested = false;
    bool mSpiOpen = false;
    BusSetup mSetup;
    size_t mCursor = 0;     // into mFrames.front().bytes
    bool mSending = false;  // the front frame is being offered
    int mHold = -1;         // line reads left before the line clears after an error; -1 none
    int mClearReads = 0;    // line reads left that show the line clear after an error
    Bytes mErrors;
    std::vector<Attempt> mAttempts;
};

}  // namespace Kelvane::test
