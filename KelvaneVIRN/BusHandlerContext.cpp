/*
 * Answers for a replayed record by filling a confirmation with its id, channel and verdict and
 * publishing it through the context; a failed publish is logged and not returned, so callers
 * cannot react to it.
 */
#include "BusHandlerContext.h"

#include "EventTypes.h"
#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {

void publishConfirmation(BusHandlerContext& context, const std::string& id, const char* replayChannel,
                         bool confirmed) {
    Kelvane::KelvaneDataConfirmation confirmation;
    confirmation.set_id(id);
    confirmation.set_channel(replayChannel);
    confirmation.set_confirmed(confirmed);
    const int result = context.publish(channel::kDataRepoConfirm, confirmation);
    if (result != 0) {
        // The repository replays the record again; nothing is lost.
        KLOG_ERROR("Unable to publish the confirmation of {} on {}: {}", id, replayChannel, result);
    }
}

}  // namespace KelvaneVIRN
