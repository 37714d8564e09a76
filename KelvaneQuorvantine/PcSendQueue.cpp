/*
 * Keeps waiting frames in order within a byte limit that also counts frames already taken but not
 * yet reported as done.
 */
#include "KelvaneQuorvantine/PcSendQueue.h"

namespace Quorvantine {

bool PcSendQueue::push(std::vector<uint8_t>&& frame) {
    // The first test keeps the subtraction from wrapping below zero.
    if (mBytes > mCapacity || frame.size() > mCapacity - mBytes) {
        return false;
    }
    // Counted before the move, which may leave the frame empty.
    mBytes += frame.size();
    mFrames.push_back(std::move(frame));
    return true;
}

bool PcSendQueue::take(std::vector<uint8_t>& frame) {
    if (mFrames.empty()) {
        return false;
    }
    frame = std::move(mFrames.front());
    mFrames.pop_front();
    return true;
}

}  // namespace Quorvantine
