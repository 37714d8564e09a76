#pragma once
// The base of the shim's memory-slot states: the shared data, the 7000 ms time-out counted from
// the state's entry on the module's steady clock, and the operations the states share: asking the
// machine for slot actions and their results, the readiness test, building slot lists, the
// global settings' conversion between bus and machine values, and the memory-slot modifiability
// file.
//
// Main thread only, inside the facade's update pass under the shim mutex. States report
// failures only as texts in ShimData::stateErrors.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/StateMachine/State.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"

class ShimState : public State {
  public:
    static constexpr int64_t DEFAULT_TIMEOUT = 7000;
    // The shim's own limits of a slot list; the machine library may take fewer.
    static constexpr size_t MAXIMUM_FIELD_COUNT = 64;
    static constexpr size_t MAXIMUM_SLOT_COUNT = 256;
    static constexpr uint16_t SERVICE_MODE_SYMBOL = 4104;
    static constexpr uint32_t OPERATING_STATE_IDLE = 1;
    static constexpr uint32_t ADVANCED_FEEDER_LEVEL = 3;

    // inData must not be null (std::exception otherwise).
    explicit ShimState(ShimData* inData, int64_t inTimeout = DEFAULT_TIMEOUT);

    void Enter() override;
    void Exit() override {}

    // The result of the running action (release false) or of the current one, which a finished
    // action then lets go of (release true), so the machine's slot manager becomes idle again.
    KelvaneApi::ActionResultEnum GetActionResult(bool release);
    bool RequestSetActiveSlotAction(uint16_t virtualSlot);
    bool RequestMachineSlotListAction(KelvaneApi::KelvaneMachineSlotList& list);
    // Whether a slot action may start now; with recordError the reason it may not is recorded.
    bool CanApiActOnMemorySlots(bool recordError);

    // Writes n slots, one per virtual slot, each with a copy of the fields, from index on.
    bool BuildMachineSlotList(size_t n, const KelvaneApi::KelvaneMachineSlot::FieldStruct* fields,
                              size_t fieldCount, KelvaneApi::KelvaneMachineSlotList& list,
                              const std::vector<uint16_t>& virtualSlots, size_t& index);
    // The front request's virtual slots: all their set-1 slots, then all their set-2 slots.
    bool BuildReadonlySlotListPart(size_t& index);
    // The global settings slot at index (which does not advance); isReadonly false first turns
    // the front request's settings into machine values, in place.
    bool BuildGlobalSlotMachineSlotListPart(size_t& index, bool isReadonly);

    static void ConvertToApiValues(Kelvane::GlobalMemorySlotDownload& settings);
    static void ConvertToQuorvantineValues(Kelvane::GlobalMemorySlotDownload& settings);

    void PopulateModifiabilitySettingsFromFleetManagementRequests();
    bool WriteMemorySlotModifiabilityToJsonFile();
    bool ReadMemorySlotModifiabilityFromJsonFile();

    // The shim's transition: leaves from, enters to (from's error state when to is null) and
    // makes it the current state. The facade's transition function calls it.
    static void Transition(State* from, State* to, State*& currentState, ShimData& data);

    // Called at the end of a pass in which the state stayed: past its time-out it goes to the
    // error state. True when it did.
    bool HandleTimeout();

    ShimData* data;
    int64_t timeout;
    std::chrono::steady_clock::time_point timeOfEnter;

  protected:
    // The machine status as the checks need it; the first failing check's text, or nullptr.
    // withAction adds the activity and action-result checks.
    const char* FindReasonNotReady(bool withAction);
    void TransitionTo(State* to);
    void Record(const std::string& text) { data->AddStateError(text); }
    std::chrono::steady_clock::time_point Now() const { return data->clock.SteadyNow(); }
};
