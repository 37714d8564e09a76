#include "KelvaneQuorvantine/ModuleInterfaces/ModuleInterface.h"

#include "KelvaneErrorLog.h"

BridgeActions* ModuleInterface::Actions(const char* operation) const {
    if (pactions == nullptr) {
        KLOG_CRITICAL("{} failed, no bridge actions are set.", operation);
    }
    return pactions;
}
