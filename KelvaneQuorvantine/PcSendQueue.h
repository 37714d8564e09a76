#pragma once
// The bytes waiting to go to one PC: whole frames in order, bounded in bytes, so that a sender
// never waits for the PC and a frame is never cut or interleaved with another.
//
// Not thread-safe by itself: the link guards it with its connection lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Quorvantine {

class PcSendQueue {
  public:
    explicit PcSendQueue(size_t capacityBytes) : mCapacity(capacityBytes) {}

    // Appends a whole frame; false, with nothing appended, when it would pass the capacity.
    bool push(std::vector<uint8_t>&& frame);
    // Moves the oldest frame out; false when there is none. Its bytes stay counted until done()
    // says how many of them left.
    bool take(std::vector<uint8_t>& frame);
    // `bytes` of the taken frames have left (or were given up).
    void done(size_t bytes) { mBytes -= bytes < mBytes ? bytes : mBytes; }
    void clear() {
        mFrames.clear();
        mBytes = 0;
    }
    bool empty() const { return mFrames.empty(); }
    size_t bytes() const { return mBytes; }

  private:
    size_t mCapacity;
    size_t mBytes = 0;  // queued plus taken and not yet done
    std::deque<std::vector<uint8_t>> mFrames;
};

}  // namespace Quorvantine
