#pragma once
// After a slot action: gives the triggers back the disables they had before it, unless another
// action waits, and moves on once the machine holds the control word asked of it.

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimRestoreTriggerDisablesState : public ShimState {
  public:
    using ShimState::ShimState;
    void Enter() override;
    void Update() override;

    State* nextState = nullptr;
};
