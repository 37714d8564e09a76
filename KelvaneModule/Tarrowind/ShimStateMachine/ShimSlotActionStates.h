#pragma once
// The states that start the machine's memory-slot actions: switching the active slot, and the
// slot lists that read memory slots (retrieve, poll) or write them (weld control, fleet
// management, global settings). Each list is built on entry into ShimData::machineSlotList; the
// state then waits until the machine is ready and hands the list over.

#include <cstddef>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimSetActiveSlotState : public ShimState {
  public:
    using ShimState::ShimState;
    void Update() override;

    State* nextState = nullptr;
};

// A state that builds a slot list on entry and asks the machine to carry it out.
class ShimSlotListActionState : public ShimState {
  public:
    using ShimState::ShimState;
    void Enter() override;
    void Exit() override {}
    void Update() override;

    State* nextState = nullptr;
    size_t indexIntoSlotList = 0;
    bool isMachineSlotListBuilt = false;

  protected:
    // The number of slots the list holds for the front request.
    virtual size_t SlotCount() = 0;
    virtual bool BuildList() = 0;
    // Runs once the machine accepted the list; false sends the state to the error state.
    virtual bool AfterAccepted() { return true; }
    // Requests the list when the machine is ready; stays while it is not.
    void RequestWhenReady();
};

class ShimRetrieveMemorySlotsState : public ShimSlotListActionState {
  public:
    using ShimSlotListActionState::ShimSlotListActionState;

  protected:
    size_t SlotCount() override;
    bool BuildList() override;
};

class ShimPollMemorySlotsState : public ShimSlotListActionState {
  public:
    using ShimSlotListActionState::ShimSlotListActionState;

  protected:
    size_t SlotCount() override;
    bool BuildList() override;
};

class ShimDownloadWeldControlSlotState : public ShimSlotListActionState {
  public:
    using ShimSlotListActionState::ShimSlotListActionState;
    void Update() override;

  protected:
    size_t SlotCount() override { return 1; }
    bool BuildList() override;
};

class ShimDownloadFleetManagementSlotsState : public ShimSlotListActionState {
  public:
    using ShimSlotListActionState::ShimSlotListActionState;

    const size_t FLEET_MANAGEMENT_SLOT_COUNT_MULTIPLYER = 2;

  protected:
    size_t SlotCount() override;
    bool BuildList() override;
    bool AfterAccepted() override;

  private:
    bool BuildFleetManagementMachineSlotListPart();
};

class ShimDownloadGlobalSlotState : public ShimSlotListActionState {
  public:
    using ShimSlotListActionState::ShimSlotListActionState;

  protected:
    size_t SlotCount() override { return 1; }
    bool BuildList() override;
};
