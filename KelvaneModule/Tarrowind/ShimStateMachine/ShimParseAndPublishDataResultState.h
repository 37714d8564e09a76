#pragma once
// The last step of every memory-slot action: turns the slots the machine read back into memory
// slot entries, global settings or weld-control values, publishes them for the PC bridge, keeps
// the last-known copies by which a poll tells whether anything changed, and sets the lock-adjust
// flag from the active slot's modifiability.
//
// A last-known copy moves only once its publication went out, so a change whose publication
// failed is reported again by the next poll.

#include <cstdint>
#include <string>

#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

class ShimParseAndPublishDataResultState : public ShimState {
  public:
    using ShimState::ShimState;

    void Enter() override;
    void Exit() override;
    // Always transitions in the same pass: to nextState when every step succeeded.
    void Update() override;

    bool ParseRetrievedData();
    template <typename ReadFields>
    bool ParseReadonlySet(const char* function, MemorySlotEntry* entry,
                          const KelvaneApi::KelvaneMachineSlot& slot, uint16_t expectedVirtualSlot,
                          ReadFields readFields);
    bool ParseReadonlySlot1(MemorySlotEntry* entry, const KelvaneApi::KelvaneMachineSlot& slot,
                            uint16_t expectedVirtualSlot);
    bool ParseReadonlySlot2(MemorySlotEntry* entry, const KelvaneApi::KelvaneMachineSlot& slot,
                            uint16_t expectedVirtualSlot);
    bool ParseGlobalSlotData(size_t index);
    bool ParseWeldControlData();
    bool PublishRetrievedData();
    bool PublishGlobalSlotData();
    bool PublishWeldControlData();
    bool IsActiveMemorySlotModifiable();

    State* nextState = nullptr;
    Kelvane::WeldControlDownloadReport weldControlDownloadReport;
    Kelvane::GlobalMemorySlotDownload receivedGlobalSlotDownload;

  private:
    bool HandlePoll();
    bool ParseReadonlySet(int set, size_t firstIndex);
    void SetSpeedFieldsToQuorvantineUnits(MemorySlotEntry& entry);
    bool Publish(const char* operation, const std::string& channel, Kelvane::KelvaneDataTypeBase& payload);
    void MoveGlobalCopies();
};
