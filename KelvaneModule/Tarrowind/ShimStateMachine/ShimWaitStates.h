#pragma once
// The states in which the shim waits for the machine between the steps of a slot action: for the
// weld to end, for the slot manager to be idle, for a set-active-slot action to be done and for
// the data of a slot-list action. Each goes to the error state once its time-out has run out.

#include <map>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimWaitForWeldingToFinishState : public ShimState {
  public:
    using ShimState::ShimState;
    void Exit() override {}
    void Update() override;

    State* nextState = nullptr;
};

class ShimWaitForActionResultNoneState : public ShimState {
  public:
    using ShimState::ShimState;
    void Exit() override {}
    void Update() override;

    std::map<ShimActionRequest::RequestCode, State*> nextStates;
    // A weld-control download for the slot already active needs no switch.
    State* skipSetActiveSlotState = nullptr;
};

class ShimWaitForActionResultDoneState : public ShimState {
  public:
    using ShimState::ShimState;
    void Update() override;

    std::map<ShimActionRequest::RequestCode, State*> nextStates;
    // A weld-control download without a value to write ends with the switch.
    State* skipWeldControlDownloadState = nullptr;
};

class ShimWaitForActionResultDataState : public ShimState {
  public:
    using ShimState::ShimState;
    void Exit() override {}
    void Update() override;

    State* nextState = nullptr;
};

// Whether a weld-control request writes at least one value.
bool ShouldSetAnyWeldControlValue(Kelvane::WeldControlDownloadRequest& request);
