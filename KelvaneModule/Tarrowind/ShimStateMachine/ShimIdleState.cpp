/*
 * Starts queued slot actions one at a time and queues its own polls between them. A request stays
 * at the front of the queue while the other states work on it; Enter() removes it on the way back,
 * so the queue tells those states what they are working on. Exit() saves and disables the triggers
 * and Enter() puts them back, both skipping polls.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimIdleState.h"

#include "Common/Helper/CommonFileFunctions.h"

using KelvaneApi::KelvaneMachineLife;
using KelvaneApi::KelvaneMachineStatus;

ShimIdleState::ShimIdleState(ShimData* inData) : ShimState(inData), timeOfLastPoll(Now()) {}

// A missing or unreadable file makes every slot modifiable and writes that default out. The flags
// are rebuilt with the new client on each path, even when the write fails.
bool ShimIdleState::InitializeData(KelvaneApi::BusPublisher* client) {
    data->client = client;
    if (DoesThisFileExist(data->JSON_FILE_PATH) && ReadMemorySlotModifiabilityFromJsonFile()) {
        data->flags = KelvaneApi::TarrowindFlags(data->kmt.get(), client, data->clock);
        return true;
    }
    for (bool& modifiable : data->memorySlotModifiableSettings) {
        modifiable = true;
    }
    const bool written = WriteMemorySlotModifiabilityToJsonFile();
    data->flags = KelvaneApi::TarrowindFlags(data->kmt.get(), client, data->clock);
    if (!written) {
        Record("ShimIdleState::InitializeData() -- I/O for memory slot modifiability failed.");
    }
    return written;
}

void ShimIdleState::Enter() {
    timeOfEnter = Now();
    timeOfLastPoll = timeOfEnter;
    data->kmt->SetActiveSleep1us(data->KMT_REGULAR_LOOP_DELAY_MICRO);
    GetActionResult(true);
    if (!data->requestQueue.IsEmpty()) {
        KelvaneApi::TarrowindFlags& flags = data->flags;
        // Exit() saved nothing for a poll, so the saved values would belong to an earlier action.
        // They are also left unused when either trigger is no longer disabled.
        if (data->requestQueue.GetFrontRequestCode() != ShimActionRequest::POLL &&
            flags.GetIsSystemTriggerDisabledLeft(false) && flags.GetIsSystemTriggerDisabledRight(false)) {
            flags.SetSystemTriggerDisable(data->leftTriggerWasDisabled, data->rightTriggerWasDisabled, false);
        }
        data->requestQueue.PopFront();
    }
    data->isPerformingAction = false;
}

void ShimIdleState::Exit() {
    if (!data->requestQueue.IsEmpty() &&
        data->requestQueue.GetFrontRequestCode() != ShimActionRequest::POLL) {
        KelvaneApi::TarrowindFlags& flags = data->flags;
        // Both values must be read before the call below disables the triggers, or Enter() would
        // restore them as disabled.
        data->leftTriggerWasDisabled = flags.GetIsSystemTriggerDisabledLeft(false);
        data->rightTriggerWasDisabled = flags.GetIsSystemTriggerDisabledRight(false);
        flags.SetSystemTriggerDisable(true, true, false);
    }
    data->kmt->SetActiveSleep1us(data->KMT_ACTING_ON_MEMORY_SLOTS_LOOP_DELAY_MICRO);
    data->isPerformingAction = true;
    data->wasTriggerPulledDuringAction = false;
}

void ShimIdleState::Update() {
    if (!IsApiInitialized() || data->updateScreen.IsKelvaneUpdating()) {
        return;
    }
    if (!data->requestQueue.IsEmpty()) {
        const auto next = nextStates.find(data->requestQueue.GetFrontRequestCode());
        if (next != nextStates.end()) {
            TransitionTo(next->second);
            return;
        }
    }
    if (!data->pollingIsActive || data->flags.GetIsQuorvantinePartClamped() ||
        !data->IsActiveSlotAdvanced()) {
        return;
    }
    // The cast drops fractions: 999 ms counts as 0 and waits, 1000 ms counts as 1 and polls.
    // Enter() restarts this time, so the delay runs from the return to idle.
    if (std::chrono::duration_cast<std::chrono::seconds>(Now() - timeOfLastPoll) < POLL_DELAY) {
        return;
    }
    if (Poll()) {
        timeOfLastPoll = Now();
    } else {
        TransitionTo(errorState);
    }
}

bool ShimIdleState::Poll() {
    KelvaneMachineLife life;
    if (!data->kmt->GetLife(life)) {
        Record("ShimIdleState::Poll() -- kmt.GetLife() returned false.");
        return false;
    }
    ShimActionRequest request;
    request.requestCode = ShimActionRequest::POLL;
    const uint32_t resetCounter = life.mCountArray[KelvaneMachineLife::eCountResetSettings];
    // Outside this mode the counter is not stored, so a reset seen there still leads to a full
    // read once the mode is on.
    if (resetCounter != data->lastKnownSettingsResetCounter && data->flags.GetIsSystemQuorvantine()) {
        // A settings reset may have changed every slot: read them all once.
        for (int id = ShimData::LEFT_1; id <= ShimData::LEFT_8; ++id) {
            request.virtualSlots.push_back(data->GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(id)));
        }
        if (data->machineStatus.mFlagArray[KelvaneMachineStatus::eFlagWireFeederDual]) {
            for (int id = ShimData::RIGHT_1; id <= ShimData::RIGHT_8; ++id) {
                request.virtualSlots.push_back(
                    data->GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(id)));
            }
        }
        data->lastKnownSettingsResetCounter = resetCounter;
    } else {
        request.virtualSlots.push_back(data->GetVirtualSlotFromSlotId(ShimData::ACTIVE));
    }
    data->requestQueue.SafelyPushBack(request);
    return true;
}
