/*
 * Schedules repeated saves: noteResult counts failures and sets the next due time, which due()
 * compares with the same clock.
 */
#include "PendingSave.h"

#include <algorithm>
#include <utility>

#include "KelvaneErrorLog.h"

PendingSave::PendingSave(std::string what, Clock clock) : mWhat(std::move(what)), mClock(std::move(clock)) {
    if (!mClock) {
        mClock = [] { return std::chrono::steady_clock::now(); };
    }
}

void PendingSave::noteResult(bool saved) {
    if (saved) {
        if (mFailures > 0) {
            KLOG_INFO("{} saved after {} failed tries", mWhat, mFailures);
        }
        mFailures = 0;
        mPause = kFirstPause;
        return;
    }
    if (mFailures++ == 0) {
        KLOG_ERROR("{} could not be saved; kept in memory and saved again once the card takes it", mWhat);
    } else {
        // Successive failures wait 1, 2, 4, 8, 16 and 32 s; from the seventh on the wait stays at
        // 64 s.
        mPause = std::min(mPause * 2, kLongestPause);
    }
    mDue = mClock() + mPause;
}

bool PendingSave::due() const { return pending() && mClock() >= mDue; }
