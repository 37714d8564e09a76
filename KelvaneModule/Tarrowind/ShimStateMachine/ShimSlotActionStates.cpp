/*
 * Builds the slot lists for the machine's memory-slot actions and starts each action once the
 * machine is ready. Enter sizes the shared list for the front request and lets the derived state
 * fill it; Update then tries each pass until the readiness test succeeds or the time-out strikes.
 * The write lists for fleet management also carry the read slots, so one action both stores and
 * reads back. The front request must stay in the queue throughout, since sizes, ids and values are
 * all taken from it.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimSlotActionStates.h"

#include <iterator>

using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::MemorySlotQueryBuilder;

namespace {

constexpr uint16_t kDontChange = MemorySlotQueryBuilder::DONT_CHANGE_VALUE;

// Copies the fields into the slot, so the builder's arrays can be filled again for the next slot
// without changing this one.
template <size_t N>
void placeSlot(KelvaneMachineSlot& slot, uint16_t virtualSlot,
               const KelvaneMachineSlot::FieldStruct (&fields)[N]) {
    slot.mVirtualSlot = virtualSlot;
    slot.mFieldVector.assign(std::begin(fields), std::end(fields));
}

// The range check comes before the cast, so an id above RIGHT_8 never becomes an enumerator
// outside the known range; it yields virtual slot 0.
uint16_t virtualSlotOfId(ShimData& data, uint32_t id) {
    return id <= ShimData::RIGHT_8 ? data.GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(id)) : 0;
}

}  // namespace

// Being not ready is an ordinary wait here, so the reason is not recorded; only the time-out or a
// refused request leads to the error state.
void ShimSetActiveSlotState::Update() {
    if (!CanApiActOnMemorySlots(false)) {
        HandleTimeout();
        return;
    }
    TransitionTo(RequestSetActiveSlotAction(data->GetVirtualSlotToSwitchTo()) ? nextState : errorState);
}

void ShimSlotListActionState::Enter() {
    ShimState::Enter();
    data->machineSlotList.mSlotVector.clear();
    const size_t count = SlotCount();
    // A count above the limit leaves the list empty. The builders then find their first index out
    // of range and return false, which is how an oversized request fails.
    if (count <= MAXIMUM_SLOT_COUNT) {
        data->machineSlotList.mSlotVector.resize(count);
    }
    indexIntoSlotList = 0;
    isMachineSlotListBuilt = BuildList();
}

void ShimSlotListActionState::Update() {
    // A failed build is acted on here and not in Enter, because Transition assigns the current
    // state after Enter returns and would overwrite a change of state made inside it.
    if (!isMachineSlotListBuilt) {
        TransitionTo(errorState);
        return;
    }
    RequestWhenReady();
}

void ShimSlotListActionState::RequestWhenReady() {
    if (!CanApiActOnMemorySlots(false)) {
        HandleTimeout();
        return;
    }
    // The order matters: AfterAccepted runs only when the machine gave a serial number, so a
    // refused list leaves no side effects such as changed modifiability settings.
    const bool accepted = RequestMachineSlotListAction(data->machineSlotList) && AfterAccepted();
    TransitionTo(accepted ? nextState : errorState);
}

size_t ShimRetrieveMemorySlotsState::SlotCount() {
    return ShimData::READONLY_SLOT_COUNT_MULTIPLIER * data->requestQueue.Front().virtualSlots.size();
}

bool ShimRetrieveMemorySlotsState::BuildList() { return BuildReadonlySlotListPart(indexIntoSlotList); }

size_t ShimPollMemorySlotsState::SlotCount() {
    return ShimData::GetPollSlotCount(data->requestQueue.Front().virtualSlots.size());
}

bool ShimPollMemorySlotsState::BuildList() {
    // The read slots go first and move the index on, so the global slot lands directly behind
    // them.
    if (!BuildReadonlySlotListPart(indexIntoSlotList)) {
        return false;
    }
    // With all seven settings at the don't-change value, the slot that normally writes global
    // settings only reads them. Passing true below also skips the conversion, which is meant for
    // real bus values and not for these markers.
    Kelvane::GlobalMemorySlotDownload& global = data->requestQueue.Front().globalSlotToDownload;
    global.set_PresetJogSpeed(kDontChange);
    global.set_AutoJogDistance(kDontChange);
    global.set_AutoPurgeTime(kDontChange);
    global.set_LockCode(kDontChange);
    global.set_Locked(kDontChange);
    global.set_MetricUnits(kDontChange);
    global.set_LanguageIndex(kDontChange);
    return BuildGlobalSlotMachineSlotListPart(indexIntoSlotList, true);
}

void ShimDownloadWeldControlSlotState::Update() {
    // The set-active-slot action that may have run before still holds its result.
    if (GetActionResult(false) != KelvaneApi::eActionResultNone) {
        // A held result would make CanApiActOnMemorySlots refuse the list, so it is released
        // first. The list itself is requested in a later pass, when no result is left.
        GetActionResult(true);
        if (isMachineSlotListBuilt) {
            HandleTimeout();
        } else {
            TransitionTo(errorState);
        }
        return;
    }
    ShimSlotListActionState::Update();
}

bool ShimDownloadWeldControlSlotState::BuildList() {
    Kelvane::WeldControlDownloadRequest& request = data->requestQueue.Front().weldControlSlotToDownload;
    // Only values whose flag is set are written. A request that sets voltage alone sends that
    // voltage and the don't-change value for arc length, wire feed speed and arc control.
    data->queryBuilder.BuildWeldControlFields(
        request.get_ShouldSetVoltage() ? static_cast<uint16_t>(request.get_Voltage()) : kDontChange, 0,
        request.get_ShouldSetArcLength() ? static_cast<uint16_t>(request.get_ArcLength()) : kDontChange, 0,
        request.get_ShouldSetWireFeedSpeed() ? static_cast<uint16_t>(request.get_WireFeedSpeed())
                                             : kDontChange,
        0, request.get_ShouldSetArcControl() ? static_cast<uint16_t>(request.get_ArcControl()) : kDontChange,
        0);
    if (indexIntoSlotList >= data->machineSlotList.mSlotVector.size()) {
        Record(
            "ShimDownloadWeldControlSlotState::BuildWeldControlMemorySlotMachineSlotList() -- failed to set "
            "the "
            "slot into the slot list.");
        return false;
    }
    placeSlot(data->machineSlotList.mSlotVector[indexIntoSlotList], virtualSlotOfId(*data, request.get_Id()),
              data->queryBuilder.weldControlSetterFields);
    ++indexIntoSlotList;
    return true;
}

// The read-back takes its slots from the request's virtualSlots, so these must not outnumber the
// fleet slots or the read part no longer fits.
size_t ShimDownloadFleetManagementSlotsState::SlotCount() {
    const ShimActionRequest& request = data->requestQueue.Front();
    // Enables and fleet slots, then the read-back of the same slots.
    return (FLEET_MANAGEMENT_SLOT_COUNT_MULTIPLYER + ShimData::READONLY_SLOT_COUNT_MULTIPLIER) *
           request.fleetManagementSlotsToDownload.size();
}

bool ShimDownloadFleetManagementSlotsState::BuildList() {
    // The fleet part must come first: it writes from position 0 and leaves the index where the
    // read part starts.
    if (!BuildFleetManagementMachineSlotListPart()) {
        Record(
            "ShimDownloadFleetManagementSlotsState::BuildMachineSlotList() -- failed to build fleet "
            "management "
            "part of slot list.");
        return false;
    }
    if (!BuildReadonlySlotListPart(indexIntoSlotList)) {
        Record(
            "ShimDownloadFleetManagementSlotsState::BuildMachineSlotList() -- failed to build readonly part "
            "of "
            "slot list.");
        return false;
    }
    return true;
}

bool ShimDownloadFleetManagementSlotsState::BuildFleetManagementMachineSlotListPart() {
    KelvaneApi::MachinePort* kmt = data->kmt.get();
    // The library is filled on first use, and must be before the loop looks up part numbers in it.
    if (!data->weldLibrary.IsWeldLibraryPopulated(kmt)) {
        data->weldLibrary.PopulateWeldLibrary(kmt);
    }
    std::vector<Kelvane::FleetManagementDownloadRequest>& slots =
        data->requestQueue.Front().fleetManagementSlotsToDownload;
    std::vector<KelvaneMachineSlot>& list = data->machineSlotList.mSlotVector;
    MemorySlotQueryBuilder& builder = data->queryBuilder;
    const size_t count = slots.size();
    for (size_t i = 0; i < count; ++i) {
        Kelvane::FleetManagementDownloadRequest& slot = slots[i];
        const uint16_t virtualSlot = virtualSlotOfId(*data, slot.get_Id());
        const unsigned program = data->weldLibrary.GetProgramIndex(slot.get_programPartNumber());
        // A program the machine does not know: its process and program slot are only read back.
        uint16_t processId = kDontChange;
        uint16_t programSlot = kDontChange;
        if (program != 0) {
            processId = static_cast<uint16_t>(data->weldLibrary.GetProcessIdOfProgramAt(program));
            programSlot = static_cast<uint16_t>(program);
        }
        // The builder holds one slot's fields at a time, so both arrays are copied into the list
        // before the next round rebuilds them.
        builder.BuildEnableAndWeldProgramFields(slot, processId, programSlot);
        builder.BuildFleetManagementFields(slot);
        if (i >= list.size()) {
            Record(
                "ShimDownloadFleetManagementSlotsState::BuildFleetManagementMachineSlotListPart() -- failed "
                "to set "
                "the enables and weld program slot at index =" +
                std::to_string(i));
            return false;
        }
        placeSlot(list[i], virtualSlot, builder.enablesAndWeldProgramFields);
        // Enables fill the first block and fleet fields the second. With three requests, request 1
        // uses positions 1 and 4, and the read part begins at 6.
        if (count + i >= list.size()) {
            Record(
                "ShimDownloadFleetManagementSlotsState::BuildFleetManagementMachineSlotListPart() -- failed "
                "to set "
                "the fleet management slot at index =" +
                std::to_string(count + i));
            return false;
        }
        placeSlot(list[count + i], virtualSlot, builder.fleetManagementSetterFields);
    }
    indexIntoSlotList = FLEET_MANAGEMENT_SLOT_COUNT_MULTIPLYER * count;
    return true;
}

// Runs after acceptance so the stored flags follow only what the machine took. A failed save still
// sends the state to the error state, although the action has been requested.
bool ShimDownloadFleetManagementSlotsState::AfterAccepted() {
    PopulateModifiabilitySettingsFromFleetManagementRequests();
    return WriteMemorySlotModifiabilityToJsonFile();
}

bool ShimDownloadGlobalSlotState::BuildList() {
    // The one conversion of the request into machine values: a second would move the lock code again.
    return BuildGlobalSlotMachineSlotListPart(indexIntoSlotList, false);
}
