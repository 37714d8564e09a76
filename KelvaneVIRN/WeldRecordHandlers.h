#pragma once
// KelvaneVIRN's handlers of weld messages: the live ones, which only mark weld activity, and the
// repository's replays, which go through the sampler and are then confirmed.
//
// The replay handlers run on the request worker (RequestWorker.h), the live ones on the main
// thread (deferred). Each replay is worked only while not powering down and
// connected; otherwise it is answered unconfirmed. Confirmed are the sampler's 0 and -22; any
// other result but -5 (the sampler's state not saved on the card, the cloud not at fault) also
// marks the cloud unreachable until the next successful keep-alive cycle, so the replays that
// follow wait in the repository.

#include "BusHandlerContext.h"
#include "EventTypes.h"

namespace KelvaneVIRN {

// "weld_trigger_start": unless powering down, a weld is in progress and the keep-alive is delayed.
void onWeldTriggerStart(BusHandlerContext& context, Kelvane::WeldTriggerStart& start);
// "weld_trigger_end": no weld in progress since now.
void onWeldTriggerEnd(BusHandlerContext& context, Kelvane::WeldTriggerEnd& end);

// "delayed_weld_trigger_start", "delayed_weld_trace_data", "delayed_weld_trigger_end".
void onDelayedWeldTriggerStart(BusHandlerContext& context, Kelvane::WeldTriggerStart& start);
void onDelayedWeldTraceData(BusHandlerContext& context, Kelvane::WeldTraceData& sample);
void onDelayedWeldTriggerEnd(BusHandlerContext& context, Kelvane::WeldTriggerEnd& end);

}  // namespace KelvaneVIRN
