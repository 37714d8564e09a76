/*
 * Counts losses and decides when a line is due; lost() opens a run and taken() closes it.
 */
#include "LossRun.h"

namespace Kelvane {

LossRun::Verdict LossRun::lost(TimePoint now) {
    ++mTotal;
    mLastLoss = now;
    if (!mInRun) {
        mInRun = true;
        mUntold = 0;
        mLastLine = now;
        return {Line::First, 1};
    }
    // Losses at 0, 4 and 11 s give First, None and Summary with count 2.
    ++mUntold;
    if (now - mLastLine < kReportPeriod) {
        return {Line::None, 0};
    }
    const uint64_t told = mUntold;
    mUntold = 0;
    mLastLine = now;
    return {Line::Summary, told};
}

std::optional<uint64_t> LossRun::taken(TimePoint now) {
    if (!mInRun || now - mLastLoss < mSettle) {
        return std::nullopt;
    }
    mInRun = false;
    const uint64_t told = mUntold;
    mUntold = 0;
    return told;
}

}  // namespace Kelvane
