#pragma once
// The shim's fourteen states and how they lead into each other: idle starts every action with
// the wait for the weld to end and the slot manager to be idle; then the action's own state, the
// wait for its data, the trigger restore and the parse-and-publish step lead back to idle. The
// error state leads back to idle too.

#include <functional>
#include <vector>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimErrorState.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimIdleState.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimParseAndPublishDataResultState.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimRestoreTriggerDisablesState.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimSlotActionStates.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimWaitStates.h"

// The states to wire; owned elsewhere, none null.
struct ShimStateSet {
    ShimIdleState* idle;
    ShimWaitForWeldingToFinishState* waitForWeldEnd;
    ShimWaitForActionResultNoneState* waitForNone;
    ShimWaitForActionResultDoneState* waitForDone;
    ShimWaitForActionResultDataState* waitForData;
    ShimSetActiveSlotState* setActiveSlot;
    ShimRetrieveMemorySlotsState* retrieve;
    ShimPollMemorySlotsState* poll;
    ShimDownloadWeldControlSlotState* downloadWeldControl;
    ShimDownloadFleetManagementSlotsState* downloadFleetManagement;
    ShimDownloadGlobalSlotState* downloadGlobalSlot;
    ShimRestoreTriggerDisablesState* restoreTriggerDisables;
    ShimParseAndPublishDataResultState* parseAndPublish;
    ShimErrorState* error;
};

// Names the states, gives each a copy of the transition and the error state, and sets their next
// states. Returns the states in the order idle, waiting for weld end, waiting for none, waiting
// for done, waiting for data, set active slot, retrieve, poll, download weld control, download
// fleet management, download global slot, restore trigger disables, parse and publish, error.
std::vector<ShimState*> WireShimStates(const ShimStateSet& states,
                                       const std::function<void(State*, State*)>& transition);
