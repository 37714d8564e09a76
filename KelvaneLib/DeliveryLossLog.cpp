/*
 * Keeps one LossRun per client descriptor, created at that client's first loss, and counts the
 * clients that are in a run. The count rises when a run starts and falls when a delivery ends it
 * or the client is forgotten.
 */
#include "DeliveryLossLog.h"

#include "KelvaneErrorLog.h"

namespace Kelvane {

DeliveryLossLog::DeliveryLossLog() : mClock([] { return std::chrono::steady_clock::now(); }) {}

bool DeliveryLossLog::lost(int fd) {
    const LossRun::Verdict verdict = mLosses[fd].lost(mClock());
    if (verdict.line == LossRun::Line::First) {
        ++mOpenRuns;
        return true;
    }
    if (verdict.line == LossRun::Line::Summary) {
        KLOG_ERROR("Inside EventServer::writeDataToSocket() {} more messages to socket {} lost since the last report. "
                   "Data is lost!",
                   verdict.count, fd);
    }
    return false;
}

void DeliveryLossLog::endRun(int fd) {
    auto found = mLosses.find(fd);
    if (found == mLosses.end() || !found->second.inRun()) {
        return;
    }
    const std::optional<uint64_t> untold = found->second.taken(mClock());
    // Without a value the open-run count stays, so the next delivery comes back here.
    if (!untold) {
        return;
    }
    KLOG_WARN("Inside EventServer::writeDataToSocket() socket {} takes messages again; {} more were lost since "
              "the last report.",
              fd, *untold);
    --mOpenRuns;
}

uint64_t DeliveryLossLog::forget(int fd) {
    auto found = mLosses.find(fd);
    if (found == mLosses.end()) {
        return 0;
    }
    const uint64_t total = found->second.total();
    // A client leaving in mid-run must be uncounted, or later deliveries would keep searching the
    // map for nothing.
    if (found->second.inRun()) {
        --mOpenRuns;
    }
    mLosses.erase(found);
    return total;
}

}  // namespace Kelvane
