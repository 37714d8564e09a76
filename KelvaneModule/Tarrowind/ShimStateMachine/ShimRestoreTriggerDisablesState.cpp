/*
 * Writes the saved left and right trigger disables once on entry, then checks the flags each pass
 * until they match the request or time runs out.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimRestoreTriggerDisablesState.h"

void ShimRestoreTriggerDisablesState::Enter() {
    timeOfEnter = Now();
    KelvaneApi::TarrowindFlags& flags = data->flags;
    // The request being served still counts in the queue, so one means no other waits.
    if (data->requestQueue.GetSize() == 1 &&
        data->requestQueue.GetFrontRequestCode() != ShimActionRequest::POLL &&
        flags.GetIsSystemTriggerDisabledLeft(false) && flags.GetIsSystemTriggerDisabledRight(false)) {
        flags.SetSystemTriggerDisable(data->leftTriggerWasDisabled, data->rightTriggerWasDisabled, false);
    }
}

void ShimRestoreTriggerDisablesState::Update() {
    if (data->flags.AreActualFlagsEqualToRequestedFlags()) {
        TransitionTo(nextState);
        return;
    }
    HandleTimeout();
}
