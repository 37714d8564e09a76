/*
 * Turns push and pop results into log lines, console lines and bus messages, with mFull
 * remembering that a full report still awaits its cleared counterpart.
 */
#include "FullStatus.h"

#include <cstdio>

#include "EventClient.h"
#include "EventTypes.h"
#include "FIFODatabase.h"
#include "KelvaneErrorLog.h"

namespace Kelvane::repository {

void FullStatus::publish(bool isFull) {
    KelvaneDataFullStatus status;
    status.set_isFull(isFull);
    mClient->Publish("data_full_status", status);
}

// Negative results match neither branch, so mFull outlasts a failed call; a 0 while mFull is unset
// is silent as well.
void FullStatus::update(int result) {
    if (result == FIFODatabase::_DATAREPO_FULL_MEMORY) {
        KLOG_CRITICAL("The FIFODatabase is indicating _DATAREPO_FULL_MEMORY");
        std::printf("The FIFODatabase is indicating _DATAREPO_FULL_MEMORY\n");
        mFull = true;
        publish(true);
    } else if (result == 0 && mFull) {
        KLOG_CRITICAL("The FIFODatabase is indicating Cleared, afer previous full event.");
        std::printf("The FIFODatabase is indicating Cleared, afer previous full event.\n");
        mFull = false;
        publish(false);
    }
    std::fflush(stdout);
}

}  // namespace Kelvane::repository
