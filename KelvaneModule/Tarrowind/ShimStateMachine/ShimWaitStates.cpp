/*
 * Each Update makes one check of the machine and either calls TransitionTo and returns or falls
 * through to HandleTimeout, so waiting means being called again. The waits for none and for done
 * serve several actions and take the next state from the request at the front of the queue, which
 * therefore has to stay there while its action runs.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimWaitStates.h"

bool ShouldSetAnyWeldControlValue(Kelvane::WeldControlDownloadRequest& request) {
    return request.get_ShouldSetVoltage() || request.get_ShouldSetArcLength() ||
           request.get_ShouldSetWireFeedSpeed() || request.get_ShouldSetArcControl();
}

namespace {

// Gives null for a request code without an entry; the callers then stay in their state and let the
// time-out run.
State* successorOf(const std::map<ShimActionRequest::RequestCode, State*>& states, ShimData& data) {
    const auto next = states.find(data.requestQueue.GetFrontRequestCode());
    return next == states.end() ? nullptr : next->second;
}

}  // namespace

void ShimWaitForWeldingToFinishState::Update() {
    if (!data->kmt->IsActive(false)) {
        TransitionTo(nextState);
        return;
    }
    HandleTimeout();
}

void ShimWaitForActionResultNoneState::Update() {
    if (GetActionResult(true) == KelvaneApi::eActionResultNone) {
        if (data->requestQueue.GetFrontRequestCode() == ShimActionRequest::DOWNLOAD_WELD_CONTROL) {
            const uint16_t target = data->GetVirtualSlotToSwitchTo();
            // With slot 3 active, a target of 3 goes straight on, as does eSlotActive whatever
            // slot is active.
            if (target == KelvaneApi::eSlotActive || target == data->kmt->GetActiveVirtualSlot()) {
                TransitionTo(skipSetActiveSlotState);
                return;
            }
        }
        if (State* next = successorOf(nextStates, *data)) {
            TransitionTo(next);
            return;
        }
    }
    HandleTimeout();
}

void ShimWaitForActionResultDoneState::Update() {
    // Errors are left to the time-out.
    if (GetActionResult(false) == KelvaneApi::eActionResultDone) {
        if (data->requestQueue.GetFrontRequestCode() == ShimActionRequest::DOWNLOAD_WELD_CONTROL &&
            !ShouldSetAnyWeldControlValue(data->requestQueue.Front().weldControlSlotToDownload)) {
            TransitionTo(skipWeldControlDownloadState);
            return;
        }
        if (State* next = successorOf(nextStates, *data)) {
            TransitionTo(next);
            return;
        }
    }
    HandleTimeout();
}

void ShimWaitForActionResultDataState::Update() {
    const KelvaneApi::ActionResultEnum result = GetActionResult(false);
    if (result == KelvaneApi::eActionResultData) {
        TransitionTo(nextState);
        return;
    }
    // A failed action leaves at once here; the return keeps HandleTimeout from acting after the
    // transition.
    if (result == KelvaneApi::eActionResultError || result == KelvaneApi::eActionResultErrorSystem) {
        TransitionTo(errorState);
        return;
    }
    HandleTimeout();
}
