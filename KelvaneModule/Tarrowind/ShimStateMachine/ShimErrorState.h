#pragma once
// Where a failed slot action ends: it lets go of the machine's action and returns to idle once
// the machine's slot manager is idle again.

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimErrorState : public ShimState {
  public:
    using ShimState::ShimState;
    void Enter() override;
    void Exit() override {}
    void Update() override;

    State* nextState = nullptr;
    const bool IS_ERROR_TRACE_PRINTING_ENABLED = false;
};
