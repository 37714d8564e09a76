#include "FullStatus.h"

#include <cstdio>

#include "EventClient.h"
#include "FIFODatabase.h"
#include "KelvaneErrorLog.h"
#include "RepositoryPayloads.h"

namespace Kelvane::repository {

void FullStatus::update(int result) {
    if (result == FIFODatabase::_DATAREPO_FULL_MEMORY) {
        KLOG_CRITICAL("The FIFODatabase is indicating _DATAREPO_FULL_MEMORY");
        std::printf("The FIFODatabase is indicating _DATAREPO_FULL_MEMORY\n");
        mFull = true;
        mClient->Publish("data_full_status", makeDataFullStatus(true));
    } else if (result == 0 && mFull) {
        KLOG_CRITICAL("The FIFODatabase is indicating Cleared, afer previous full event.");
        std::printf("The FIFODatabase is indicating Cleared, afer previous full event.\n");
        mFull = false;
        mClient->Publish("data_full_status", makeDataFullStatus(false));
    }
    std::fflush(stdout);
}

}  // namespace Kelvane::repository
