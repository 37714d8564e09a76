#include "DeliveryLossLog.h"

#include "KelvaneErrorLog.h"

namespace Kelvane {

DeliveryLossLog::DeliveryLossLog() : mClock([] { return std::chrono::steady_clock::now(); }) {}

bool DeliveryLossLog::lost(int fd) {
    Losses& losses = mLosses[fd];
    ++losses.total;
    const auto now = mClock();
    if (!losses.inRun) {
        losses.inRun = true;
        losses.unreported = 0;
        losses.lastLine = now;
        ++mOpenRuns;
        return true;
    }
    ++losses.unreported;
    if (now - losses.lastLine >= kReportPeriod) {
        KLOG_ERROR("Inside EventServer::writeDataToSocket() {} more messages to socket {} lost since the last report. "
                   "Data is lost!",
                   losses.unreported, fd);
        losses.unreported = 0;
        losses.lastLine = now;
    }
    return false;
}

void DeliveryLossLog::endRun(int fd) {
    auto found = mLosses.find(fd);
    if (found == mLosses.end() || !found->second.inRun) {
        return;
    }
    Losses& losses = found->second;
    KLOG_WARN("Inside EventServer::writeDataToSocket() socket {} takes messages again; {} more were lost since "
              "the last report.",
              fd, losses.unreported);
    losses.inRun = false;
    losses.unreported = 0;
    --mOpenRuns;
}

uint64_t DeliveryLossLog::forget(int fd) {
    auto found = mLosses.find(fd);
    if (found == mLosses.end()) {
        return 0;
    }
    const uint64_t total = found->second.total;
    if (found->second.inRun) {
        --mOpenRuns;
    }
    mLosses.erase(found);
    return total;
}

}  // namespace Kelvane
