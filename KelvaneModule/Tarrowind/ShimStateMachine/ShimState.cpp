/*
 * Carries the work the memory-slot states share: changing state, requesting actions, testing
 * readiness, filling slot lists, converting global settings and storing the modifiability flags. A
 * request keeps its serial number in the shared data, and later calls use it to ask for the
 * result. List builders write into the list the caller sized beforehand and pass an index along,
 * so several parts can be placed one behind another. Failures are recorded as texts and returned
 * as false, leaving the change to the error state to the calling state, except for the time-out,
 * which makes that change itself.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimState.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "Common/Json/CommonJSONFunctions.h"

using KelvaneApi::ActionResultEnum;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineSlotList;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneApi::MemorySlotQueryBuilder;
namespace AuxData = KelvaneApi::AuxData;

namespace {

ShimData* checked(ShimData* data) {
    try {
        if (data == nullptr) {
            throw std::invalid_argument(
                "Invalid argument - Passed nullptr for inData into a ShimState constructor.");
        }
    } catch (const std::invalid_argument& error) {
        std::cerr << error.what() << std::endl;
        throw std::exception();
    }
    return data;
}

constexpr uint16_t kDontChange = MemorySlotQueryBuilder::DONT_CHANGE_VALUE;
constexpr uint32_t kLanguageSymbolBase = AuxData::ADS_LANGUAGE_NONE;
constexpr uint32_t kLastLanguage = KelvaneApi::eLanguageAll;

struct CjsonDeleter {
    void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using CjsonTree = std::unique_ptr<cJSON, CjsonDeleter>;

}  // namespace

// The members are initialized in declaration order, so checked throws on a null pointer before the
// clock is read through it.
ShimState::ShimState(ShimData* inData, int64_t inTimeout)
    : data(checked(inData)), timeout(inTimeout), timeOfEnter(inData->clock.SteadyNow()) {}

// Restarts the time-out. An override that neither calls this nor sets timeOfEnter would measure
// from an earlier entry or from construction.
void ShimState::Enter() { timeOfEnter = Now(); }

// The old state is left before the new one is entered, and previousState is set before Enter so
// that Enter can read it. The current state changes last, so a transition made inside Enter would
// be overwritten when that Enter returns.
void ShimState::Transition(State* from, State* to, State*& currentState, ShimData& data) {
    from->Exit();
    if (to == nullptr) {
        data.AddStateError("Inside transitionFunction - to State is a nullptr.");
        to = from->errorState;
    }
    to->previousState = from;
    to->Enter();
    currentState = to;
}

void ShimState::TransitionTo(State* to) {
    // Without a transition function the call does nothing and the state simply stays.
    if (transitionFunction) {
        transitionFunction(this, to);
    }
}

ActionResultEnum ShimState::GetActionResult(bool release) {
    // A running action is asked for by its serial number, while a release passes 0. The code and
    // value that come with the result land in the shared data, replacing the previous ones.
    data->actionResult = data->kmt->GetRequestedActionResult(release ? 0 : data->actionSerialNumber,
                                                             data->resultCode, data->resultValue, release);
    return data->actionResult;
}

bool ShimState::RequestSetActiveSlotAction(uint16_t virtualSlot) {
    data->actionSerialNumber = 0;
    // A serial number of 0 means the machine refused. Any other number is kept, because
    // GetActionResult needs it to find this action.
    data->actionSerialNumber = data->kmt->RequestAction(KelvaneApi::eActionSetActiveSlot, virtualSlot, 0);
    if (data->actionSerialNumber == 0) {
        Record(
            "ShimState::RequestSetActiveSlotAction() -- kmt.RequestAction() returned 0 for serial number.");
        return false;
    }
    return true;
}

bool ShimState::RequestMachineSlotListAction(KelvaneMachineSlotList& list) {
    data->actionSerialNumber = 0;
    data->actionSerialNumber = data->kmt->RequestAction(KelvaneApi::eActionSetSlotList, list);
    if (data->actionSerialNumber == 0) {
        Record(
            "ShimState::RequestMachineSlotListAction() -- kmt.RequestAction() returned 0 for serial number.");
        return false;
    }
    return true;
}

// The checks depend on their order: GetStatus fills machineStatus, the valid flag says whether it
// may be used, and only then are its counts read. The first failing check decides the text, so
// later problems stay unreported until it is cured.
const char* ShimState::FindReasonNotReady(bool withAction) {
    if (!data->kmt->GetStatus(data->machineStatus)) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt.GetStatus() returned false.";
    }
    const KelvaneMachineStatus& status = data->machineStatus;
    if (!status.mFlagArray[KelvaneMachineStatus::eFlagValid]) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt.GetFlag(valid) returned false.";
    }
    if (status.mCountArray[KelvaneMachineStatus::eCountOperatingState] != OPERATING_STATE_IDLE) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt's operating state is not idle.";
    }
    if (data->kmt->GetActiveSystemMode() == SERVICE_MODE_SYMBOL) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt is in service mode.";
    }
    if (status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] != ADVANCED_FEEDER_LEVEL) {
        return "ShimState::CanApiActOnMemorySlots() -- feeder is not an advanced level feeder.";
    }
    if (!data->IsActiveSlotAdvanced()) {
        return "ShimState::CanApiActOnMemorySlots() -- the active memory slot is not an advanced slot.";
    }
    if (!withAction) {
        return nullptr;
    }
    if (data->kmt->IsActive(false)) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt.IsActive() returned true.";
    }
    // Serial number 0 without release looks for a result still held, and leaves it held. The call
    // also overwrites resultCode and resultValue, so earlier values must be used before a
    // readiness test.
    if (data->kmt->GetRequestedActionResult(0, data->resultCode, data->resultValue, false) !=
        KelvaneApi::eActionResultNone) {
        return "ShimState::CanApiActOnMemorySlots() -- kmt's action result is not eActionResultNone.";
    }
    return nullptr;
}

// States that test in every pass pass false, since recording would add the same text again and
// again while they wait.
bool ShimState::CanApiActOnMemorySlots(bool recordError) {
    const char* reason = FindReasonNotReady(true);
    if (reason != nullptr && recordError) {
        Record(reason);
    }
    return reason == nullptr;
}

// Fills existing entries and never grows the list. With three virtual slots and an index of 3 it
// writes entries 3 to 5 and leaves the index at 6. If the list ends early, the entries already
// written remain, so the caller must drop the whole list on false.
bool ShimState::BuildMachineSlotList(size_t n, const KelvaneMachineSlot::FieldStruct* fields,
                                     size_t fieldCount, KelvaneMachineSlotList& list,
                                     const std::vector<uint16_t>& virtualSlots, size_t& index) {
    if (fieldCount > MAXIMUM_FIELD_COUNT) {
        Record("ShimState::BuildMachineSlotList() -- setting slot field count failed.");
        return false;
    }
    if (fieldCount == 0 || fields == nullptr || n > virtualSlots.size()) {
        Record("ShimState::BuildMachineSlotList() -- slot failed to set field array.");
        return false;
    }
    for (size_t j = 0; j < n; ++j) {
        if (index >= list.mSlotVector.size()) {
            Record("ShimState::BuildMachineSlotList() -- failed to set slot to the slot list. index = " +
                   std::to_string(index) + ", virtual slot = " + std::to_string(virtualSlots[j]));
            ++index;
            return false;
        }
        KelvaneMachineSlot& slot = list.mSlotVector[index];
        slot.mVirtualSlot = virtualSlots[j];
        slot.mFieldVector.assign(fields, fields + fieldCount);
        ++index;
    }
    return true;
}

bool ShimState::BuildReadonlySlotListPart(size_t& index) {
    // Remembers where the read slots begin, since a fleet download has its write slots in front of
    // them. For four virtual slots starting at 8, the first set takes 8 to 11 and the second 12 to
    // 15.
    data->indexOfReadonlySlots = index;
    const std::vector<uint16_t>& virtualSlots = data->requestQueue.Front().virtualSlots;
    MemorySlotQueryBuilder& builder = data->queryBuilder;
    if (!BuildMachineSlotList(virtualSlots.size(), builder.readonlyFields1,
                              MemorySlotQueryBuilder::READONLY_FIELDS_1_ARRAY_SIZE, data->machineSlotList,
                              virtualSlots, index)) {
        Record("ShimState::BuildReadonlySlotListPart() -- failed to build the first list.");
        return false;
    }
    return BuildMachineSlotList(virtualSlots.size(), builder.readonlyFields2,
                                MemorySlotQueryBuilder::READONLY_FIELDS_2_ARRAY_SIZE, data->machineSlotList,
                                virtualSlots, index);
}

bool ShimState::BuildGlobalSlotMachineSlotListPart(size_t& index, bool isReadonly) {
    Kelvane::GlobalMemorySlotDownload& settings = data->requestQueue.Front().globalSlotToDownload;
    if (!isReadonly) {
        // The conversion must precede BuildGlobalSlotFields, which takes its values from these
        // settings.
        ConvertToApiValues(settings);
    }
    MemorySlotQueryBuilder& builder = data->queryBuilder;
    builder.BuildGlobalSlotFields(settings);
    // In a poll of two virtual slots the read parts fill entries 0 to 3, so this slot needs a
    // fifth entry at index 4.
    if (index >= data->machineSlotList.mSlotVector.size()) {
        Record(
            "ShimDownloadGlobalSlotState::BuildGlobalSlotMachineSlotList() -- failed to set the slot into "
            "the "
            "slot list.");
        return false;
    }
    KelvaneMachineSlot& slot = data->machineSlotList.mSlotVector[index];
    slot.mVirtualSlot = KelvaneApi::eSlotSystemSettings;
    slot.mFieldVector.assign(std::begin(builder.globalSlotSetterFields),
                             std::end(builder.globalSlotSetterFields));
    return true;
}

// Units or a lock state that match neither branch stay as they are.
void ShimState::ConvertToApiValues(Kelvane::GlobalMemorySlotDownload& g) {
    if (g.get_MetricUnits() == ShimData::QUORVANTINE_IMPERIAL_MODE_VALUE) {
        g.set_MetricUnits(ShimData::API_IMPERIAL_MODE_VALUE);
    } else if (g.get_MetricUnits() == ShimData::QUORVANTINE_METRIC_MODE_VALUE) {
        g.set_MetricUnits(ShimData::API_METRIC_MODE_VALUE);
    }
    if (g.get_Locked() == ShimData::QUORVANTINE_SYSTEM_LOCKED_VALUE) {
        g.set_Locked(AuxData::ADS_TEXT_ON);
    } else if (g.get_Locked() <= ShimData::QUORVANTINE_SYSTEM_UNLOCKED_VALUE) {
        g.set_Locked(AuxData::ADS_TEXT_OFF);
    }
    // The machine counts lock codes from 1.
    if (g.get_LockCode() != kDontChange) {
        // A bus code of 4 goes out as 5. The don't-change value is left alone because adding one
        // would turn it into a different value.
        g.set_LockCode(g.get_LockCode() + 1);
    }
    if (g.get_LanguageIndex() != kDontChange) {
        // Only the low byte counts: index 259 becomes 3 and so the base symbol plus 3. Passing the
        // symbol through the machine's index and back leaves the choice of the final symbol to the
        // library.
        const uint16_t symbol = static_cast<uint16_t>(kLanguageSymbolBase + (g.get_LanguageIndex() & 0xFF));
        g.set_LanguageIndex(KelvaneMachine::GetLanguageSymbolID(KelvaneMachine::GetLanguageIndex(symbol)));
    }
}

void ShimState::ConvertToQuorvantineValues(Kelvane::GlobalMemorySlotDownload& g) {
    if (g.get_MetricUnits() == ShimData::API_IMPERIAL_MODE_VALUE) {
        g.set_MetricUnits(ShimData::QUORVANTINE_IMPERIAL_MODE_VALUE);
    } else if (g.get_MetricUnits() == ShimData::API_METRIC_MODE_VALUE) {
        g.set_MetricUnits(ShimData::QUORVANTINE_METRIC_MODE_VALUE);
    }
    // Anything other than the on symbol is reported as unlocked.
    g.set_Locked(g.get_Locked() == AuxData::ADS_TEXT_ON ? ShimData::QUORVANTINE_SYSTEM_LOCKED_VALUE
                                                        : ShimData::QUORVANTINE_SYSTEM_UNLOCKED_VALUE);
    // Undoes the shift of ConvertToApiValues, so a machine code of 5 is reported as 4.
    g.set_LockCode(g.get_LockCode() - 1);
    const uint32_t symbol = g.get_LanguageIndex();
    // The range is tested at full width before the cast, so a larger number cannot be cut down
    // into a valid symbol. Values outside it are reported as language 0.
    if (symbol >= kLanguageSymbolBase && symbol <= kLanguageSymbolBase + kLastLanguage) {
        g.set_LanguageIndex(KelvaneMachine::GetLanguageIndex(static_cast<uint16_t>(symbol)));
    } else {
        g.set_LanguageIndex(0);
    }
}

void ShimState::PopulateModifiabilitySettingsFromFleetManagementRequests() {
    for (Kelvane::FleetManagementDownloadRequest& slot :
         data->requestQueue.Front().fleetManagementSlotsToDownload) {
        const uint32_t id = slot.get_Id();
        // Ids count from 1 and the settings from 0, so id 1 sets entry 0. Id 0 and ids past the
        // last slot are skipped, which also keeps the subtraction from wrapping. The change is in
        // memory only until the file is written.
        if (id >= 1 && id <= ShimData::NUMBER_OF_MEMORY_SLOTS_DUAL) {
            data->memorySlotModifiableSettings[id - 1] =
                (slot.get_ControlByte() & MemorySlotEntry::kModifiableBit) != 0;
        }
    }
}

bool ShimState::WriteMemorySlotModifiabilityToJsonFile() {
    // The smart pointer owns the whole tree, so each early return frees it together with the array
    // and the flags added so far.
    CjsonTree json(cJSON_CreateObject());
    if (!json) {
        Record(
            "ShimState::WriteMemorySlotModifiabilityToJsonFile() -- pjson is still a nullptr after creation "
            "attempt.");
        return false;
    }
    cJSON* array = cJSON_AddArrayToObject(json.get(), data->JSON_MODIFIABLE_SETTINGS_ARRAY_KEY.c_str());
    if (array == nullptr) {
        Record(
            "ShimState::WriteMemorySlotModifiabilityToJsonFile() -- pjsonArray is still a nullptr after "
            "creation attempt.");
        return false;
    }
    // The flags are stored by position without ids, so the reader relies on this same order.
    for (size_t i = 0; i < ShimData::NUMBER_OF_MEMORY_SLOTS_DUAL; ++i) {
        cJSON* flag = cJSON_CreateBool(data->memorySlotModifiableSettings[i]);
        if (flag == nullptr) {
            Record(
                "ShimState::WriteMemorySlotModifiabilityToJsonFile() -- pjsonBool is still a nullptr after "
                "creation attempt. Index = " +
                std::to_string(i));
            return false;
        }
        cJSON_AddItemToArray(array, flag);
    }
    if (!SaveAJSONFile(json.get(), data->JSON_FILE_PATH)) {
        Record("ShimState::WriteMemorySlotModifiabilityToJsonFile() -- failed to save the json file.");
        return false;
    }
    return true;
}

bool ShimState::ReadMemorySlotModifiabilityFromJsonFile() {
    cJSON* loaded = nullptr;
    if (!LoadFromAJSONFile(loaded, data->JSON_FILE_PATH)) {
        Record("ShimState::ReadMemorySlotModifiabilityFromJsonFile() -- failed to load from the json file.");
        return false;
    }
    // Takes ownership of the loaded tree, so it is freed on each return below.
    CjsonTree json(loaded);
    cJSON* array =
        cJSON_GetObjectItemCaseSensitive(json.get(), data->JSON_MODIFIABLE_SETTINGS_ARRAY_KEY.c_str());
    // A missing key gives a null pointer, which cJSON_IsArray rejects just like an item of another
    // type. The settings in memory then keep their values.
    if (!cJSON_IsArray(array)) {
        Record(
            "ShimState::ReadMemorySlotModifiabilityFromJsonFile() -- pjsonArray is still a nullptr after "
            "creation attempt.");
        return false;
    }
    // A shorter array sets only its own entries and leaves the rest unchanged; extra entries are
    // ignored. An item that is not true counts as not modifiable.
    const size_t count = std::min<size_t>(cJSON_GetArraySize(array), ShimData::NUMBER_OF_MEMORY_SLOTS_DUAL);
    for (size_t i = 0; i < count; ++i) {
        data->memorySlotModifiableSettings[i] = cJSON_IsTrue(cJSON_GetArrayItem(array, static_cast<int>(i)));
    }
    return true;
}

bool ShimState::HandleTimeout() {
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Now() - timeOfEnter).count() / 1000000;
    // A time-out of 0 or less means waiting without limit. Elapsed time is cut to whole
    // milliseconds, so with a limit of 7000 the state still stays at 7000.9 ms and leaves from
    // 7001 ms on.
    if (timeout <= 0 || elapsed <= timeout) {
        return false;
    }
    Record("ShimState::HandleTimeout() -- the current state timed out after " + std::to_string(elapsed) +
           "ms.");
    TransitionTo(errorState);
    return true;
}
