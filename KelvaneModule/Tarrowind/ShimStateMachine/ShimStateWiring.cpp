/*
 * Connects the states into one cycle that starts and ends in idle, and gives each its name, error
 * state and transition function. Requests share the way in and the way out and differ only in the
 * action between them. All pointers in the set must be valid, since they are used without a check.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimStateWiring.h"

#include <utility>

std::vector<ShimState*> WireShimStates(const ShimStateSet& s,
                                       const std::function<void(State*, State*)>& transition) {
    // The order of this table is also the order of the returned vector.
    const std::vector<std::pair<ShimState*, const char*>> named = {
        {s.idle, "idle"},
        {s.waitForWeldEnd, "waiting for weld end"},
        {s.waitForNone, "waiting for none"},
        {s.waitForDone, "waiting for done"},
        {s.waitForData, "waiting for data"},
        {s.setActiveSlot, "set active slot"},
        {s.retrieve, "retrieve memory slots"},
        {s.poll, "poll memory slots"},
        {s.downloadWeldControl, "download weld control"},
        {s.downloadFleetManagement, "download fleet management"},
        {s.downloadGlobalSlot, "download global slot"},
        {s.restoreTriggerDisables, "restore trigger disables"},
        {s.parseAndPublish, "parse and publish data"},
        {s.error, "error"},
    };
    std::vector<ShimState*> ordered;
    for (const auto& state : named) {
        state.first->name = state.second;
        state.first->errorState = s.error;
        state.first->transitionFunction = transition;
        ordered.push_back(state.first);
    }
    // The loop covers every code between the two ends, so a new request code placed there also
    // gets this entry, but still needs its own action below.
    for (int code = ShimActionRequest::RETRIEVE_MEMORY_SLOTS; code <= ShimActionRequest::POLL; ++code) {
        s.idle->nextStates[static_cast<ShimActionRequest::RequestCode>(code)] = s.waitForWeldEnd;
    }
    s.waitForWeldEnd->nextState = s.waitForNone;
    s.waitForNone->nextStates = {{ShimActionRequest::RETRIEVE_MEMORY_SLOTS, s.retrieve},
                                 {ShimActionRequest::DOWNLOAD_WELD_CONTROL, s.setActiveSlot},
                                 {ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT, s.downloadFleetManagement},
                                 {ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS, s.downloadGlobalSlot},
                                 {ShimActionRequest::POLL, s.poll}};
    // A weld-control download for the slot already active needs no switch.
    s.waitForNone->skipSetActiveSlotState = s.downloadWeldControl;
    s.setActiveSlot->nextState = s.waitForDone;
    s.waitForDone->nextStates = {{ShimActionRequest::DOWNLOAD_WELD_CONTROL, s.downloadWeldControl}};
    // This way bypasses the wait for data but still restores the triggers before parsing.
    s.waitForDone->skipWeldControlDownloadState = s.restoreTriggerDisables;
    // These actions share one base and one successor; setting the active slot is wired separately
    // because it leads to another wait.
    for (ShimSlotListActionState* action : std::initializer_list<ShimSlotListActionState*>{
             s.retrieve, s.poll, s.downloadWeldControl, s.downloadFleetManagement, s.downloadGlobalSlot}) {
        action->nextState = s.waitForData;
    }
    s.waitForData->nextState = s.restoreTriggerDisables;
    // Triggers are given back before the results are parsed and published, so a publishing failure
    // cannot hold them up.
    s.restoreTriggerDisables->nextState = s.parseAndPublish;
    s.parseAndPublish->nextState = s.idle;
    s.error->nextState = s.idle;
    return ordered;
}
