/*
 * Switches the tracking context between normal running and resyncing on an already laid weld,
 * reading the list of laid welds but never changing it.
 */
#include "KelvaneQuorvantine/State/PartTrackingState.h"

#include <algorithm>

#include "KelvaneQuorvantine/WeldIds.h"

namespace Quorvantine {

bool PartTrackingState::WasWeldLaid(uint16_t weldId) const {
    return std::any_of(weldsLaidInCurrentPartSoFar.begin(), weldsLaidInCurrentPartSoFar.end(),
                       [weldId](const WeldReportBody& weld) { return weld.WeldID == weldId; });
}

bool PartTrackingState::Resync(uint16_t weldId) {
    if (IsThisASpecialWeldId(weldId)) {
        return false;
    }
    // While already resyncing, another laid id replaces the current one; an id not laid leaves the
    // earlier resync running.
    if (WasWeldLaid(weldId)) {
        context.operation = PartTrackingContext::PART_TRACKING_CONTEXT_OPERATION_CODE_RESYNCING;
        context.resyncingWeldId = weldId;
    }
    return true;
}

bool PartTrackingState::Next() {
    if (!IsResyncing()) {
        return false;
    }
    context.operation = PartTrackingContext::PART_TRACKING_CONTEXT_OPERATION_CODE_NORMAL;
    // Cleared together with the operation, so no stale id outlasts the resync.
    context.resyncingWeldId = 0;
    return true;
}

}  // namespace Quorvantine
