/*
 * Waits after a failed action: each pass asks for the action result and moves to nextState on
 * eActionResultNone, otherwise it runs HandleTimeout().
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimErrorState.h"

#include <iostream>

void ShimErrorState::Enter() {
    timeOfEnter = Now();
    if (IS_ERROR_TRACE_PRINTING_ENABLED) {
        for (const std::string& text : data->stateErrors) {
            std::cout << text << '\n';
        }
    }
}

void ShimErrorState::Update() {
    if (GetActionResult(true) == KelvaneApi::eActionResultNone) {
        TransitionTo(nextState);
        return;
    }
    HandleTimeout();
}
