#pragma once
// What part tracking keeps of the part in progress: the welds laid so far, in the order laid,
// and whether the operator is re-laying an earlier weld (RESYNCH) until the next NEXT.
//
// Plain data with its rules; main thread only, like part tracking.

#include <cstdint>
#include <vector>

#include "KelvaneQuorvantine/WeldReportBody.h"

namespace Quorvantine {

struct PartTrackingContext {
    enum OperationCode : uint8_t {
        PART_TRACKING_CONTEXT_OPERATION_CODE_MIN = 0,
        PART_TRACKING_CONTEXT_OPERATION_CODE_NORMAL = 0,
        PART_TRACKING_CONTEXT_OPERATION_CODE_RESYNCING = 1,
        // Never entered: joins and joints are followed through the remembered button.
        PART_TRACKING_CONTEXT_OPERATION_CODE_JOINING = 2,
        PART_TRACKING_CONTEXT_OPERATION_CODE_JOINTING = 3,
        PART_TRACKING_CONTEXT_OPERATION_CODE_SIZE = 4,
    };

    uint8_t operation = PART_TRACKING_CONTEXT_OPERATION_CODE_NORMAL;
    uint16_t resyncingWeldId = 0;  // the weld being re-laid while RESYNCING, else 0
};

class PartTrackingState {
  public:
    std::vector<WeldReportBody> weldsLaidInCurrentPartSoFar;
    PartTrackingContext context;

    bool IsResyncing() const {
        return context.operation == PartTrackingContext::PART_TRACKING_CONTEXT_OPERATION_CODE_RESYNCING;
    }
    uint16_t GetResyncingWeldId() const { return context.resyncingWeldId; }
    // Any laid weld has this id.
    bool WasWeldLaid(uint16_t weldId) const;
    // False for a special id. An ordinary id that was laid in this part starts RESYNCING on
    // it; one not laid yet changes nothing (and still answers true).
    bool Resync(uint16_t weldId);
    // Ends RESYNCING; true when it was resyncing.
    bool Next();
};

}  // namespace Quorvantine
