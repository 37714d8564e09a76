/*
 * Plays the carrier's end of the SPI link in memory. queueBlock turns blocks into a queue of
 * frames; the receiver's ReadLine offers the front one, Read clocks its bytes out, and an error
 * byte passed to Write withdraws it until it is offered again. A frame clocked to its end leaves
 * the queue at the next ReadLine, so the exchange moves on only while the receiver keeps reading
 * the line. One mutex guards the state, and mChanged wakes WaitLineSet and waitIdle when it
 * changes. The line must be requested and the bus opened before they can be used.
 */
#include "CarrierSpi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Kelvane::test {

using carrierspi::Bytes;

namespace {

constexpr uint16_t kOversize = 5121;

}  // namespace

CarrierSpi::CarrierSpi() : CarrierSpi(Options()) {}

// mOptions is declared before mRandom, so the seed is read from the member after the move. The
// same seed and the same blocks give the same random cuts.
CarrierSpi::CarrierSpi(Options options) : mOptions(std::move(options)), mRandom(mOptions.seed) {}

// Looks the faults up by block and frame index while building the frames, so a frame or block
// fault set after this call has no effect on the block. Lost frames take no frame index, but the
// block still uses up its number.
void CarrierSpi::queueBlock(const Bytes& block) {
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<Bytes> pieces =
        carrierspi::splitBlock(block, mOptions.split, mOptions.frameSize, mRandom);
    const int blockIndex = mNextBlock++;
    // Taken from all pieces before any is lost, so the receiver sees a gap: a block of three whose
    // first frame is lost goes out as frames 1 and 2 of 3.
    const uint8_t count = mZeroCount.count(blockIndex) ? 0 : static_cast<uint8_t>(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        // A block of a single piece has its only frame as the final one, so nothing of it is
        // queued.
        if (i + 1 == pieces.size() && mLoseFinal.count(blockIndex)) {
            break;
        }
        // A block of one piece is exempt: losing its first frame does nothing.
        if (i == 0 && pieces.size() > 1 && mLoseFirst.count(blockIndex)) {
            continue;
        }
        Frame frame;
        frame.index = mNextFrame++;
        frame.block = blockIndex;
        frame.noiseSize = mOptions.noise.size();
        const uint8_t number = static_cast<uint8_t>(i);
        // The resend is built from the good frame, so a checksum or size fault spoils the first
        // send alone.
        frame.resend = mOptions.noise;
        const Bytes good = carrierspi::encodeFrame(number, count, pieces[i]);
        frame.resend.insert(frame.resend.end(), good.begin(), good.end());
        frame.bytes = mOptions.noise;
        Bytes first = good;
        if (mBadChecksum.count(frame.index)) {
            // The XOR flips the lowest bit of both checksum bytes: a sum of 0x0006 goes out as
            // 0x0107. If a frame is marked for both faults, this one wins.
            first = carrierspi::encodeFrame(number, count, pieces[i], static_cast<uint16_t>(pieces[i].size()),
                                            0x0101);
        } else if (mOversize.count(frame.index)) {
            first = carrierspi::encodeFrame(number, count, Bytes(kOversize, 0x5A));
        }
        frame.bytes.insert(frame.bytes.end(), first.begin(), first.end());
        mFrames.push_back(std::move(frame));
    }
    mChanged.notify_all();
}

void CarrierSpi::loseFirstFrameOfBlock(int block) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLoseFirst.insert(block);
}

void CarrierSpi::badChecksumOnFrame(int frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBadChecksum.insert(frame);
}

void CarrierSpi::oversizeOnFrame(int frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOversize.insert(frame);
}

void CarrierSpi::zeroFrameCountOnBlock(int block) {
    std::lock_guard<std::mutex> lock(mMutex);
    mZeroCount.insert(block);
}

void CarrierSpi::loseFinalFrameOfBlock(int block) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLoseFinal.insert(block);
}

void CarrierSpi::failRead(int readNumber) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFailRead = readNumber;
}

void CarrierSpi::stickLine() {
    std::lock_guard<std::mutex> lock(mMutex);
    mStuck = true;
    mChanged.notify_all();
}

// The pulse is remembered until a wait consumes it, so one raised while nobody waits ends the next
// WaitLineSet at once.
void CarrierSpi::pulseLine() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPulse = true;
    mChanged.notify_all();
}

void CarrierSpi::setLineMissing(bool missing) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLineMissing = missing;
}

void CarrierSpi::setSpiOpenFailures(int count) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSpiOpenFailures = count;
}

Bytes CarrierSpi::errorBytes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mErrors;
}

std::vector<CarrierSpi::Attempt> CarrierSpi::attempts() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mAttempts;
}

int CarrierSpi::spiOpenCalls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpiOpenCalls;
}

CarrierSpi::BusSetup CarrierSpi::busSetup() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSetup;
}

int CarrierSpi::busReads() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReads;
}

int CarrierSpi::lineWaits() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLineWaits;
}

int CarrierSpi::lineWaitsEndedByPulse() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaitsEndedByPulse;
}

std::chrono::milliseconds CarrierSpi::longestLineWait() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLongestWait;
}

bool CarrierSpi::lineRequested() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLineRequested;
}

bool CarrierSpi::spiOpen() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpiOpen;
}

bool CarrierSpi::idle() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames.empty();
}

// The last frame counts as pending until the receiver reads the line once more after clocking it,
// so this times out if the receiver stops there.
bool CarrierSpi::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [this] { return mFrames.empty(); });
}

// An error byte clears mSending, so a refused frame fails this test and stays at the front for its
// next send.
void CarrierSpi::acceptIfDone() {
    if (mSending && mHold < 0 && mCursor >= mFrames.front().bytes.size()) {
        mFrames.pop_front();
        mSending = false;
        mChanged.notify_all();
    }
}

// Does nothing while a frame is under way, so reading the line in mid-frame doesn't rewind the
// cursor. A send cut short by a new line request still counts in sends.
void CarrierSpi::startSend() {
    if (mSending || mHold >= 0 || mFrames.empty()) {
        return;
    }
    Frame& frame = mFrames.front();
    if (frame.sends > 0) {
        frame.bytes = frame.resend;
    }
    ++frame.sends;
    mSending = true;
    mCursor = 0;
    mAttempts.push_back(Attempt{frame.index, 0, 0, mLineWaits});
}

// queueBlock appends a block's frames under one lock, so they sit side by side and dropping the
// run at the front removes exactly the rest of that block.
void CarrierSpi::giveUpCurrent() {
    const int block = mFrames.front().block;
    while (!mFrames.empty() && mFrames.front().block == block) {
        mFrames.pop_front();
    }
    mChanged.notify_all();
}

// Predicts what ReadLine would return without changing anything. The two must be kept in step, or
// a wait would end on a clear line or sleep through a set one.
bool CarrierSpi::lineSetAtNextRead() const {
    if (mStuck || mHold > 0) {
        return true;
    }
    if (mHold == 0 || mClearReads > 0) {
        return false;
    }
    if (!mSending) {
        return !mFrames.empty();
    }
    // A frame clocked to its end is taken at the next read, and the one after it offered.
    return mCursor < mFrames.front().bytes.size() || mFrames.size() > 1;
}

int CarrierSpi::RequestInputLine(uint32_t) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mLineMissing) {
        return -ENODEV;
    }
    mLineRequested = true;
    // Nothing of the last receiver's exchange is left for this one to trip over: it would hunt
    // through the tail of a frame it never saw start, then through zeros, with the line held
    // set until a line read that a hunting receiver never makes.
    mSending = false;
    mHold = -1;
    mClearReads = 0;
    mChanged.notify_all();
    return 0;
}

// Returns 0 for a set line, a pulse and a time-out alike; the caller has to call ReadLine to learn
// which it was.
int CarrierSpi::WaitLineSet(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mLineRequested) {
        return -EBADF;
    }
    ++mLineWaits;
    mLongestWait = std::max(mLongestWait, timeout);
    mChanged.wait_for(lock, timeout, [this] { return mPulse || lineSetAtNextRead(); });
    // A pulse that coincides with a set line isn't counted, since the wait would have ended
    // anyway; it is used up all the same.
    if (mPulse && !lineSetAtNextRead()) {
        ++mWaitsEndedByPulse;
    }
    mPulse = false;
    return 0;
}

// Each read moves the carrier one step. With clearDelay 2, the reads after an error byte return 1,
// 1, 0, 0, and then 1 as the frame is offered again.
int CarrierSpi::ReadLine() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mLineRequested) {
        return -EBADF;
    }
    if (mStuck) {
        return 1;
    }
    if (mHold > 0) {
        --mHold;
        return 1;
    }
    if (mHold == 0) {
        mHold = -1;
        mClearReads = 2;
        // Giving up is decided when the hold ends: with maxAttempts 3, an error on the third send
        // drops the frame and what is left of its block.
        if (!mFrames.empty() && mFrames.front().sends >= mOptions.maxAttempts) {
            giveUpCurrent();
        }
    }
    if (mClearReads > 0) {
        --mClearReads;
        return 0;
    }
    // Accepting comes first because startSend returns early while mSending is set; the other way
    // round the next frame would be offered one read late.
    acceptIfDone();
    startSend();
    return mSending ? 1 : 0;
}

void CarrierSpi::FreeLine() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLineRequested = false;
}

int CarrierSpi::OpenSpi(uint32_t bus, uint32_t chipSelect) {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mSpiOpenCalls;
    if (mSpiOpenFailures > 0) {
        --mSpiOpenFailures;
        return -ENOENT;
    }
    mSetup.bus = bus;
    mSetup.chipSelect = chipSelect;
    mSpiOpen = true;
    return 0;
}

int CarrierSpi::SetMode(const SpiMode& mode) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSetup.mode = mode;
    return mSpiOpen ? 0 : -EBADF;
}

int CarrierSpi::SetBitsPerWord(uint8_t bits) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSetup.bitsPerWord = bits;
    return mSpiOpen ? 0 : -EBADF;
}

int CarrierSpi::SetSpeedHz(uint32_t hz) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSetup.speedHz = hz;
    return mSpiOpen ? 0 : -EBADF;
}

int CarrierSpi::Read(uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mSpiOpen) {
        return -EBADF;
    }
    // The count starts at 1, so the default mFailRead of 0 matches no read. The failing read
    // leaves the cursor alone, so the next one continues at the same byte.
    if (++mReads == mFailRead) {
        return -EIO;
    }
    // Zeros fill whatever the frame doesn't cover: the rest of a long read, an idle bus, a hold,
    // or a stuck line.
    std::memset(data, 0, length);
    if (mStuck || !mSending || mHold >= 0) {
        return 0;
    }
    const Frame& frame = mFrames.front();
    const size_t count = std::min(length, frame.bytes.size() - mCursor);
    std::memcpy(data, frame.bytes.data() + mCursor, count);
    mCursor += count;
    // With 3 noise bytes, a cursor at 10 means 7 bytes of the frame; while still within the noise
    // it stays 0.
    mAttempts.back().bytesClocked = mCursor > frame.noiseSize ? mCursor - frame.noiseSize : 0;
    return 0;
}

int CarrierSpi::Write(const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mSpiOpen) {
        return -EBADF;
    }
    mErrors.insert(mErrors.end(), data, data + length);
    // Only the first byte written during a send is charged to that attempt and starts the hold.
    // Later bytes are still recorded in mErrors but change nothing else.
    if (length > 0 && mSending && mHold < 0) {
        mAttempts.back().error = data[0];
        mSending = false;
        mHold = mOptions.clearDelay;
    }
    mChanged.notify_all();
    return 0;
}

void CarrierSpi::CloseSpi() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSpiOpen = false;
}

}  // namespace Kelvane::test
