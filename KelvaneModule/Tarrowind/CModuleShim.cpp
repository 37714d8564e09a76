/*
 * Turns what the machine reports into bus messages and steps the state machine behind the memory
 * slot requests. UpdateApi drives the machine port, and Update copies the items whose change
 * counters moved, derives identity, settings and error class, and publishes what differs from the
 * last known values. The request methods fill a pending record and pass it to the shared queue.
 * UpdateLastItemChangeCounters closes a pass, and InitPowerSourceConnection starts the counters
 * afresh for a new connection. Shared data is guarded by shimMutex, a plain std::mutex, so a
 * method holding it must not call another that locks it.
 */
#include "KelvaneModule/Tarrowind/CModuleShim.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>

#include "Common/MemorySlots/WeldLibraryFile.h"
#include "KelvaneLib/EventCommon.h"
#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/TriggerRead.h"

namespace KelvaneApi {

namespace {

using Machine = KelvaneMachine;
using Lock = std::lock_guard<std::mutex>;

constexpr uint16_t DEVICE_CLASS_WIRE_FEEDER = 28;
constexpr double AMPERAGE_CLASS_350 = 350;
// A lower bound rather than a nominal rating: a machine reporting 400 or more counts as the 500
// class.
constexpr double AMPERAGE_CLASS_500 = 400;

// Revision letters by index: A to Z without I and O, "-" for none, "0" past the alphabet.
std::string RevisionLetter(unsigned index) {
    // These are 24 letters, so index 8 gives H and index 9 gives J. A five-bit field can reach 31,
    // and 25 to 31 have no letter.
    static const char* const kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    if (index == 0) {
        return "-";
    }
    if (index <= 24) {
        return std::string(1, kLetters[index - 1]);
    }
    return "0";
}

// Adds both parts into one count: 2 s and 500000000 ns become 2500000000 ns.
std::chrono::nanoseconds ToDuration(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace

CModuleShim::CModuleShim(std::unique_ptr<MachinePort> machine, ModuleClock& clock)
    : data(std::move(machine), clock) {
    data.kmt->SetStatusInterval(STATUS_INTERVAL_MICROSECONDS);
}

// The result tells only whether the weld data stream started. A failed slot file is logged and a
// failed stream start is returned, but the states are wired in either case, so Update can still
// step them.
bool CModuleShim::Initialize(bool quorvantineMode, BusPublisher* client, bool polling,
                             const std::string& busSocketPath) {
    Lock lock(data.shimMutex);
    data.pollingIsActive = polling;
    if (!idleState.InitializeData(client)) {
        // Every slot stays modifiable in memory; the machine data and the bus matter more than
        // a file that could not be written.
        KLOG_ERROR(
            "The memory slot modifiability file could not be written; all slots are treated as modifiable.");
    }
    if (quorvantineMode) {
        weldDataStream = &quorvantineWeldDataStream;
    } else {
        weldDataStream = &virnWeldDataStream;
    }
    // The stream gets the shared data before it starts, so it has something to work on from the
    // first moment.
    weldDataStream->SetData(data);
    const bool started = weldDataStream->Start(GetWeldDataStreamPath(quorvantineMode, busSocketPath));
    InitializeStates();
    return started;
}

void CModuleShim::InitializeStates() {
    // The lambda captures this, so the shim has to stay at its address for as long as the states
    // hold the function.
    transitionFunction = [this](State* from, State* to) {
        ShimState::Transition(from, to, currentState, data);
    };
    states = WireShimStates(
        {&idleState, &waitForWeldEndState, &waitForNoneState, &waitForDoneState, &waitForDataState,
         &setActiveSlotState, &retrieveMemorySlotsState, &pollMemorySlotsState, &downloadWeldControlState,
         &downloadFleetManagementState, &downloadGlobalSlotState, &restoreTriggerDisablesState,
         &parseAndPublishDataResultState, &errorState},
        transitionFunction);
    // Until this is set, currentState is null and Update skips the state machine step.
    currentState = &idleState;
}

// Runs the port until its status counter moves, it stops processing, or the cap on calls is
// reached. The cap keeps one pass from hanging on a machine that goes on processing without
// delivering a new status.
void CModuleShim::UpdateApi() {
    MachinePort& machine = *data.kmt;
    const uint32_t statusBefore = machine.GetChangeCounter(Machine::eItemStatus);
    machine.Update(true);
    // Counting starts at 1 because the call above is the first: a cap of N allows that call and N
    // - 1 more.
    for (int calls = 1; calls < MAX_API_UPDATES_PER_PASS && machine.IsProcessing(false) &&
                        machine.GetChangeCounter(Machine::eItemStatus) == statusBefore;
         ++calls) {
        machine.Update(false);
    }
    const bool connected = machine.IsConnected();
    // Acts only on the step from connected to not connected, so one lost connection ends an
    // interrupted weld once and not on every later pass.
    if (mWasConnected && !connected && weldDataStream != nullptr) {
        Lock lock(data.shimMutex);
        weldDataStream->EndInterruptedWeld();
    }
    mWasConnected = connected;
}

// One pass over the machine's data. The order matters: items are copied first, then identity,
// settings and errors are derived from them, and only then are differences published. The last
// known values are replaced at the end, after the comparisons that need them.
void CModuleShim::Update(bool quorvantineMode) {
    Lock lock(data.shimMutex);
    UpdateFromMachine();
    UpdateDeviceIdentity();
    // Has to follow the identity step, because it copies the serial number from currentIdentity.
    UpdateDeviceSettings();
    UpdateMachineErrors();
    data.flags.Update(quorvantineMode, false);
    // Leaving here keeps the last known values untouched, so what was derived while the data was
    // incomplete is still seen as a difference on the first complete pass.
    if (!IsDeviceDataValid()) {
        return;
    }
    // Without Initialize there is neither a stream nor a wired state machine.
    if (weldDataStream != nullptr) {
        weldDataStream->Update();
    }
    if (IsWelding()) {
        // A weld that begins during a slot action ends the action: its result is collected once
        // and the flag cleared, so later passes of the same weld do not collect it again.
        if (data.isPerformingAction) {
            idleState.GetActionResult(true);
            data.isPerformingAction = false;
        }
        // Nothing below runs during a weld. The last known values stay as they were, so an
        // identity or error class that changed meanwhile is published on the first pass after the
        // weld if it still differs.
        return;
    }

    const bool identityChanged =
        currentIdentity.get_powerSourceType() != lastKnownIdentity.get_powerSourceType() ||
        currentIdentity.get_powerSourceStockNumber() != lastKnownIdentity.get_powerSourceStockNumber() ||
        currentIdentity.get_powerSourceReportedSerialNumber() !=
            lastKnownIdentity.get_powerSourceReportedSerialNumber() ||
        currentIdentity.get_powerSourceFirmwareRev() != lastKnownIdentity.get_powerSourceFirmwareRev() ||
        currentIdentity.get_programSetPartNumber() != lastKnownIdentity.get_programSetPartNumber() ||
        currentIdentity.get_standardLibraryPartNUmber() !=
            lastKnownIdentity.get_standardLibraryPartNUmber() ||
        currentIdentity.get_custommLibraryPartNumber() != lastKnownIdentity.get_custommLibraryPartNumber() ||
        currentIdentity.get_feederType() != lastKnownIdentity.get_feederType() ||
        currentIdentity.get_feederSerialNumber() != lastKnownIdentity.get_feederSerialNumber() ||
        currentIdentity.get_feederFirmwareRev() != lastKnownIdentity.get_feederFirmwareRev() ||
        currentIdentity.get_feederIsDual() != lastKnownIdentity.get_feederIsDual();
    if (identityChanged) {
        PublishDeviceIdentity();
    }
    // Only the serial number decides whether settings are sent. A newer timestamp alone does not
    // publish them, which is also why only the serial number is copied back below.
    if (currentSettings.get_powerSourceReportedSerialNumber() !=
            lastKnownSettings.get_powerSourceReportedSerialNumber() &&
        data.client != nullptr) {
        data.client->Publish("device_settings", currentSettings);
    }
    // Compares classes, not counters, so a class that persists over many status updates is logged
    // once. Going from 5 to 0 is a change as well and sends a message with code "0".
    if (data.current_error_class != data.last_error_class && data.client != nullptr) {
        Kelvane::ErrorLogType errorLog;
        errorLog.set_timestamp(data.clock.WallNow());
        errorLog.set_code(std::to_string(data.current_error_class));
        errorLog.set_message(Kelvane::GetGenericErrorTypeString(
            static_cast<Kelvane::_GenericErrorType_e>(data.current_error_class)));
        data.client->Publish("error_log", errorLog);
    }

    if (data.client != nullptr) {
        data.updateScreen.Update(data.kmt.get(), data.client);
    }
    if (currentState != nullptr) {
        currentState->Update();
    }

    // Copied only after the comparisons above. Done earlier, current and last known would be equal
    // and no change would ever be published.
    lastKnownIdentity = currentIdentity;
    lastKnownSettings.set_powerSourceReportedSerialNumber(
        currentSettings.get_powerSourceReportedSerialNumber());
    data.last_error_class = data.current_error_class;

    // Tried again on each pass that gets this far until the message goes out. The library is
    // filled beforehand, so processes waiting for the message find it already read if the machine
    // could supply it.
    if (!didSendProcessReady) {
        if (!data.weldLibrary.IsWeldLibraryPopulated(data.kmt.get())) {
            data.weldLibrary.PopulateWeldLibrary(data.kmt.get());
        }
        PublishProcessReady();
    }

    // Watches for a trigger pull while a slot action other than polling runs. The flag latches the
    // first pull, so a trigger held over many passes is reported once while the flag stays set.
    if (data.isPerformingAction && data.requestQueue.GetFrontRequestCode() != ShimActionRequest::POLL &&
        !data.wasTriggerPulledDuringAction) {
        data.wasTriggerPulledDuringAction = Kelvane::IsTriggerPulled(*data.kmt);
        if (data.wasTriggerPulledDuringAction) {
            shimError.SetErrorCode(
                ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_TRIGGER_PULLED_DURING_SLOT_ACTION);
            PublishShimError();
        }
    }
}

// Copies the items whose counters differ from the last closed pass. A failed read is only logged:
// the counter has moved on already, and the record holds whatever the call left in it.
void CModuleShim::UpdateFromMachine() {
    MachinePort& machine = *data.kmt;
    // The item's counter when the machine has valid data for it; true when it moved.
    const auto moved = [&machine](Machine::ItemEnum item, uint32_t& current, uint32_t last) {
        // An item without valid data, or with a counter of 0, leaves the known count alone. With
        // last at 4 and the machine at 5, current becomes 5 and the result is true, and it stays
        // true on further calls until UpdateLastItemChangeCounters sets last to 5.
        if (machine.ItemDataIsValid(item) && machine.GetChangeCounter(item) != 0) {
            current = machine.GetChangeCounter(item);
        }
        return current != last;
    };
    const auto failed = [](uint32_t last, uint32_t current) {
        KLOG_ERROR("Failed to get machine status. Change counters: prev {}, cur {}.", last, current);
    };
    if (moved(Machine::eItemStatus, data.current_status_counter, data.last_status_counter) &&
        !machine.GetStatus(data.machineStatus)) {
        failed(data.last_status_counter, data.current_status_counter);
    }
    // Info waits for a first status. The check comes first, so until then the info counter is not
    // taken over either and the change is still there to be found later.
    if (data.current_status_counter != 0 &&
        moved(Machine::eItemInfo, data.current_info_counter, data.last_info_counter)) {
        KLOG_INFO(
            "[WATCHING] Machine info counter changed. Info counters: prev {}, cur {}. Status counters: prev "
            "{}, cur {}.",
            data.last_info_counter, data.current_info_counter, data.last_status_counter,
            data.current_status_counter);
        if (!machine.GetInfo(data.machineInfo, true)) {
            failed(data.last_info_counter, data.current_info_counter);
        }
    }
    if (moved(Machine::eItemLife, data.current_life_counter, data.last_life_counter) &&
        !machine.GetLife(data.machineLife)) {
        failed(data.last_life_counter, data.current_life_counter);
    }
    if (moved(Machine::eItemInput, data.current_input_counter, data.last_input_counter) &&
        !machine.GetInput(data.machineInput, false)) {
        failed(data.last_input_counter, data.current_input_counter);
    }
    if (moved(Machine::eItemWeld, data.current_weld_counter, data.last_weld_counter) &&
        !machine.GetWeld(data.machineWeld)) {
        failed(data.last_weld_counter, data.current_weld_counter);
    }
    if (moved(Machine::eItemPartList, data.current_part_list_counter, data.last_part_list_counter) &&
        !machine.GetPartList(data.machinePartList)) {
        failed(data.last_part_list_counter, data.current_part_list_counter);
    }
}

// Each group of fields is refreshed only when the item it comes from has moved: the part list, the
// status, or the machine info. The other fields keep their earlier values.
void CModuleShim::UpdateDeviceIdentity() {
    if (data.current_part_list_counter != data.last_part_list_counter) {
        currentIdentity.set_feederFirmwareRev(GetFeederFirmwareRevision());
    }
    if (data.current_status_counter != data.last_status_counter) {
        currentIdentity.set_feederType(GetFeederType());
        // The dual flag is taken over only while this check holds; otherwise the identity keeps
        // the value it had.
        if (data.IsActiveSlotAdvanced()) {
            currentIdentity.set_feederIsDual(
                data.machineStatus.mFlagArray[KelvaneMachineStatus::eFlagWireFeederDual] ? 1 : 0);
        }
        currentIdentity.set_feederSerialNumber(GetFeederFirmwareRevision());
    }
    // Everything below comes from the machine info, so an unchanged info counter leaves type,
    // numbers and firmware as they are.
    if (data.current_info_counter == data.last_info_counter) {
        return;
    }
    KLOG_INFO(
        "[WATCHING] Updating current device identity in shim. Machine status counter: prev {}, cur {}. "
        "Machine info "
        "counter: prev {}, cur {}.",
        data.last_status_counter, data.current_status_counter, data.last_info_counter,
        data.current_info_counter);
    const double amperageClass = data.machineInfo.mNumberArray[KelvaneMachineInfo::eNumberAmperageClass];
    Kelvane::PowerSupplyType_e type = Kelvane::PowerSupplyType_Unknown;
    // Covers 350 up to but not including 400: 399.5 is still a Tarrowind350, 400 is a
    // Tarrowind500, and 300 stays unknown and is logged.
    if (amperageClass >= AMPERAGE_CLASS_350 && amperageClass < AMPERAGE_CLASS_500) {
        type = Kelvane::PowerSupplyType_Tarrowind350;
    } else if (amperageClass >= AMPERAGE_CLASS_500) {
        type = Kelvane::PowerSupplyType_Tarrowind500;
    } else {
        KLOG_WARN("Unknown amperage class: {}", amperageClass);
    }
    KLOG_INFO(
        "[WATCHING] Api-reported amperage class:{}. Machine status counter: prev {}, cur {}. Machine info "
        "counter: "
        "prev {}, cur {}.",
        amperageClass, data.last_status_counter, data.current_status_counter, data.last_info_counter,
        data.current_info_counter);
    currentIdentity.set_powerSourceType(type);
    // A text runs up to its terminating zero, or fills its array.
    const auto text = [this](unsigned index) {
        const char* begin = data.machineInfo.mTextArray[index];
        const size_t size = sizeof(data.machineInfo.mTextArray[index]);
        return std::string(begin, std::find(begin, begin + size, '\0'));
    };
    currentIdentity.set_powerSourceStockNumber(text(KelvaneMachineInfo::eTextMachineStockNumber));
    currentIdentity.set_powerSourceReportedSerialNumber(text(KelvaneMachineInfo::eTextMachineSerialNumber));
    currentIdentity.set_powerSourceFirmwareRev(text(KelvaneMachineInfo::eTextPowerSourceFirmware));
    currentIdentity.set_programSetPartNumber(text(KelvaneMachineInfo::eTextDataProgramSet));
    currentIdentity.set_standardLibraryPartNUmber(text(KelvaneMachineInfo::eTextDataStandardLibrary));
    currentIdentity.set_custommLibraryPartNumber(text(KelvaneMachineInfo::eTextDataCustomLibrary));
}

void CModuleShim::UpdateDeviceSettings() {
    if (data.current_info_counter == data.last_info_counter) {
        return;
    }
    // The serial number comes from the identity, which the same info change has just refreshed in
    // this pass.
    currentSettings.set_powerSourceReportedSerialNumber(
        currentIdentity.get_powerSourceReportedSerialNumber());
    currentSettings.set_timestamp(data.clock.WallNow());
}

void CModuleShim::UpdateMachineErrors() {
    // Without a new status the class stays as it is, so Update sees no difference and logs
    // nothing.
    if (data.current_status_counter != data.last_status_counter) {
        data.current_error_class =
            static_cast<int32_t>(data.machineStatus.mCountArray[KelvaneMachineStatus::eCountErrorClass]);
    }
}

// A counter of 0 means the item has not arrived on this connection. InitPowerSourceConnection sets
// all four back to 0, so Update stops at this check again until each has been read anew. Weld and
// input data are not required.
bool CModuleShim::IsDeviceDataValid() const {
    return data.current_info_counter != 0 && data.current_status_counter != 0 &&
           data.current_part_list_counter != 0 && data.current_life_counter != 0;
}

// Unpacks three five-bit fields: an optional first letter, a second letter, and an optional
// number. 1091 is 1, 2 and 3 and gives "AB3"; 36 is 0, 1 and 4 and gives "A4"; 0 gives "-". The
// top bit is ignored.
std::string CModuleShim::RevisionText(uint16_t revision) {
    std::string text;
    const unsigned first = (revision >> 10) & 0x1F;
    if (first != 0) {
        text += RevisionLetter(first);
    }
    // Added even when the field is 0, so the text is never empty: 1024 gives "A-".
    text += RevisionLetter((revision >> 5) & 0x1F);
    const unsigned number = revision & 0x1F;
    if (number != 0) {
        text += std::to_string(number);
    }
    return text;
}

// Reads a fresh part list from the machine instead of using the copy in data. The first wire
// feeder entry with a part number wins: part 1234 with revision 36 gives "1234A4". A failed read
// and a list without such an entry both give an empty text.
std::string CModuleShim::GetFeederFirmwareRevision() {
    KelvaneMachinePartList list;
    if (!data.kmt->GetPartList(list)) {
        return "";
    }
    for (const KelvaneMachinePartList::InfoStruct& entry : list.mInformationArray) {
        if (entry.DeviceClass == DEVICE_CLASS_WIRE_FEEDER && entry.PartNumber != 0) {
            return std::to_string(entry.PartNumber) + RevisionText(entry.PartRevision);
        }
    }
    return "";
}

// Maps the reported feeder level to the bus type. A level outside the list, such as 4, gives the
// plain value 255.
uint8_t CModuleShim::GetFeederType() const {
    switch (data.machineStatus.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel]) {
        case 0:
            return Kelvane::FeederType_Generic;
        case 1:
            return Kelvane::FeederType_Ferrovy;
        case 2:
            return Kelvane::FeederType_FerrovyPro;
        case 3:
            return Kelvane::FeederType_FerrovyVeskar;
        case 255:
            return Kelvane::FeederType_Unknown;
        default:
            return 255;
    }
}

// Closes a pass: from here on an item counts as unchanged until the machine's counter moves again.
// Whatever compares current with last, such as Update and PollMachineLTDTorchInputs, has to run
// earlier in the same pass, or it misses the change.
void CModuleShim::UpdateLastItemChangeCounters() {
    data.last_status_counter = data.current_status_counter;
    data.last_info_counter = data.current_info_counter;
    data.last_weld_counter = data.current_weld_counter;
    data.last_life_counter = data.current_life_counter;
    data.last_input_counter = data.current_input_counter;
    data.last_file_counter = data.current_file_counter;
    data.last_part_list_counter = data.current_part_list_counter;
    data.last_connect_command_retry_counter = data.current_connect_command_retry_counter;
    data.last_connect_response_timeout_counter = data.current_connect_response_timeout_counter;
    data.last_connect_status_restart_counter = data.current_connect_status_restart_counter;
}

bool CModuleShim::IsPowerSourceConnected() const { return data.kmt->IsConnected(); }

bool CModuleShim::IsPowerSourceStatusRead() const { return data.kmt->IsReadingStatus(); }

// Prepares the shim for a machine that has just connected and does nothing without a connection.
// The identities are kept, so a machine that reads back with the same values is not announced a
// second time.
void CModuleShim::InitPowerSourceConnection() {
    MachinePort& machine = *data.kmt;
    if (!machine.IsConnected()) {
        return;
    }
    // Clears the records of the lost connection, so a flag such as the welding arc cannot carry
    // over to the new one.
    data.machineInfo = KelvaneMachineInfo();
    data.machineStatus = KelvaneMachineStatus();
    data.machineLife = KelvaneMachineLife();
    data.machineWeld = KelvaneMachineWeld();
    // The library counts every item afresh for each connection, from 0. A count kept from the
    // lost connection would match a new one sooner or later, and that item's change would go
    // unseen: the returned machine's weld record, and with it the weld's end.
    data.current_info_counter = data.last_info_counter = 0;
    data.current_status_counter = data.last_status_counter = 0;
    data.current_life_counter = data.last_life_counter = 0;
    data.current_weld_counter = data.last_weld_counter = 0;
    data.current_input_counter = data.last_input_counter = 0;
    data.current_part_list_counter = data.last_part_list_counter = 0;
    // What was remembered of the previous machine's slots goes too. GetLanguageIndex therefore
    // gives the default until the global settings are known again.
    data.lastKnownGlobalMemorySlotSettings = Kelvane::GlobalMemorySlotDownload();
    data.lastKnownActiveMemorySlotEntry = MemorySlotEntry();
    data.lastKnownSettingsResetCounter = 0;
    data.weldLibrary.ForgetProgramList();
    machine.SetLogLevel(KelvaneMachineCommon::eLogLevelNone);
    // A machine that comes back in this mode is taken as the sign that the update is over, and the
    // bus is told so.
    if (machine.GetActiveSystemMode() == SERVICE_MODE_SYMBOL) {
        shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_DONE_UPDATING);
        PublishShimError();
    }
    machine.SetActiveSleep1us(data.KMT_REGULAR_LOOP_DELAY_MICRO);
    machine.SetIdleSleep1us(1000);
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectHighPriorityStatus, 0);
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectDelayRefreshWhileActive, 1);
    machine.SetConnectionSettingValue(KelvaneMachineCommon::eConnectReceiveWaitTime1us, 0);
    machine.SetRequestedMachineMode(KelvaneMachineCommon::eMachineModeNormal);
}

// Without a client the message is dropped, but shimError keeps its code and GetShimErrorMessage
// can still return it.
void CModuleShim::PublishShimError() {
    if (data.client == nullptr) {
        return;
    }
    Kelvane::ShimErrorMessage message;
    ShimError::Convert(shimError, message);
    data.client->Publish("api_error", message);
}

// Not a pure query: when an update is running it also sets the error code. Callers reset the code
// to no error first, since the other order would wipe out the reason for the refusal.
bool CModuleShim::IsUpdatePending() {
    if (!data.updateScreen.IsKelvaneUpdating()) {
        return false;
    }
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
    return true;
}

// Expects shimMutex to be held. The pending record is a member used again by the next request of
// its kind, so it is reset here to keep old slots and settings out of that one.
void CModuleShim::Queue(ShimActionRequest& pending) {
    data.requestQueue.SafelyPushBack(pending);
    pending = ShimActionRequest();
}

bool CModuleShim::RequestRetrieve(ShimActionRequest& pending) {
    // Only the back of the queue is checked. A retrieve further forward runs before the requests
    // behind it and would not show their effect, so it does not count as a duplicate.
    if (data.requestQueue.GetBackRequestCode() == ShimActionRequest::RETRIEVE_MEMORY_SLOTS) {
        // The one waiting reads the slots just as late as a second one would.
        shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
        pending = ShimActionRequest();
        return true;
    }
    Queue(pending);
    return true;
}

bool CModuleShim::RequestRetrieveActiveMemorySlot() {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    if (IsUpdatePending()) {
        return false;
    }
    pendingRetrieveActiveRequest.requestCode = ShimActionRequest::RETRIEVE_MEMORY_SLOTS;
    pendingRetrieveActiveRequest.virtualSlots = {data.GetVirtualSlotFromSlotId(ShimData::ACTIVE)};
    return RequestRetrieve(pendingRetrieveActiveRequest);
}

bool CModuleShim::RequestRetrieveAllMemorySlots() {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    if (IsUpdatePending()) {
        return false;
    }
    // The slot list needs this condition, so without it the request is refused with the same code
    // as during an update, and the caller can try again later.
    if (!data.IsActiveSlotAdvanced()) {
        shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_KELVANE_IS_UPDATING);
        return false;
    }
    pendingRetrieveAllRequest.requestCode = ShimActionRequest::RETRIEVE_MEMORY_SLOTS;
    // The loop below only appends, so it has to start from an empty list.
    pendingRetrieveAllRequest.virtualSlots.clear();
    const bool dual = data.machineStatus.mFlagArray[KelvaneMachineStatus::eFlagWireFeederDual];
    const int last = dual ? ShimData::RIGHT_8 : ShimData::LEFT_8;
    // Relies on the slot ids being consecutive with the right side after the left: a single feeder
    // stops at LEFT_8, a dual one goes on to RIGHT_8.
    for (int slot = ShimData::LEFT_1; slot <= last; ++slot) {
        pendingRetrieveAllRequest.virtualSlots.push_back(
            data.GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(slot)));
    }
    return RequestRetrieve(pendingRetrieveAllRequest);
}

bool CModuleShim::RequestDownloadWeldControlMemorySlot(Kelvane::WeldControlDownloadRequest& request) {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    if (IsUpdatePending()) {
        return false;
    }
    // The id is checked before anything is stored, so a refused request leaves the pending record
    // as it was.
    if (request.get_Id() > ShimData::RIGHT_8) {
        KLOG_ERROR("A weld control download for slot {} was refused: there is no such memory slot.",
                   request.get_Id());
        return false;
    }
    pendingWeldControlDownloadRequest.requestCode = ShimActionRequest::DOWNLOAD_WELD_CONTROL;
    pendingWeldControlDownloadRequest.weldControlSlotToDownload = request;
    Queue(pendingWeldControlDownloadRequest);
    return true;
}

bool CModuleShim::RequestDownloadGlobalMemorySlot(Kelvane::GlobalMemorySlotDownload& settings) {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    if (IsUpdatePending()) {
        return false;
    }
    pendingGlobalSlotDownloadRequest.requestCode = ShimActionRequest::DOWNLOAD_GLOBAL_SETTINGS;
    pendingGlobalSlotDownloadRequest.globalSlotToDownload = settings;
    Queue(pendingGlobalSlotDownloadRequest);
    return true;
}

// Only announces a download and queues nothing. EnqueueMorySlotForDownload collects the slots, and
// the one that completes the count queues them all as one request: after announcing 3, the third
// slot does it.
bool CModuleShim::RequestDownloadFleetManagementMemorySlots(size_t count) {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    if (count == 0 || count > NUMBER_OF_MEMORY_SLOTS_DUAL) {
        KLOG_ERROR("A fleet management download of {} slots was refused.", count);
        return false;
    }
    if (IsUpdatePending()) {
        return false;
    }
    // A new announcement discards slots collected for an earlier one that was never completed, so
    // two batches cannot mix.
    pendingFleetManagementDownloadRequest = ShimActionRequest();
    pendingFleetManagementDownloadRequest.requestCode = ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT;
    pendingFleetManagementDownloadRequest.numberOfFleetManagementSlotsToDownload = count;
    return true;
}

bool CModuleShim::EnqueueMemorySlotForDownload(Kelvane::FleetManagementDownloadRequest& slot) {
    Lock lock(data.shimMutex);
    shimError.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_NO_ERROR);
    ShimActionRequest& pending = pendingFleetManagementDownloadRequest;
    // Without an announcement the entry would queue as a request the state machine never starts,
    // and the queue would stand still behind it.
    if (pending.requestCode != ShimActionRequest::DOWNLOAD_FLEET_MANAGEMENT ||
        pending.fleetManagementSlotsToDownload.size() >= pending.numberOfFleetManagementSlotsToDownload ||
        slot.get_Id() > ShimData::RIGHT_8) {
        KLOG_ERROR("A fleet management slot {} was refused: no download announced for it, or no such slot.",
                   slot.get_Id());
        return false;
    }
    // The virtual slot and the download entry are added together, so both lists keep the same
    // length and order.
    pending.virtualSlots.push_back(
        data.GetVirtualSlotFromSlotId(static_cast<ShimData::SlotId>(slot.get_Id())));
    pending.fleetManagementSlotsToDownload.push_back(slot);
    if (pending.fleetManagementSlotsToDownload.size() == pending.numberOfFleetManagementSlotsToDownload) {
        // A fleet download still at the back of the queue is replaced by this newer, complete one
        // instead of both being kept.
        if (data.requestQueue.GetBackRequestCode() == pending.requestCode) {
            data.requestQueue.PopBack();
        }
        Queue(pending);
    }
    return true;
}

void CModuleShim::GetShimErrorMessage(Kelvane::ShimErrorMessage& message) {
    Lock lock(data.shimMutex);
    ShimError::Convert(shimError, message);
}

bool CModuleShim::IsCurrentActionPolling() const {
    return data.requestQueue.GetFrontRequestCode() == ShimActionRequest::POLL;
}

// Only records the wanted states; nothing is sent to the machine here.
void CModuleShim::SetDesiredTriggerDisableState(bool left, bool right) {
    data.leftTriggerWasDisabled = left;
    data.rightTriggerWasDisabled = right;
}

// The connection is checked as well because machineStatus keeps its last flags after a loss, until
// InitPowerSourceConnection clears them. An arc flag left over from then must not count as a weld.
bool CModuleShim::IsWelding() const {
    return data.kmt->IsConnected() && data.machineStatus.mFlagArray[KelvaneMachineStatus::eFlagWeldingArc];
}

void CModuleShim::PublishProcessReady() {
    Kelvane::ProcessReady ready;
    ready.set_index(PROCESS_READY_INDEX);
    // A missing client takes the same path as a failed publish, so the message stays due and
    // Update tries it again.
    const int result = data.client != nullptr ? data.client->Publish("process_ready", ready) : -ENOTCONN;
    if (result == 0) {
        didSendProcessReady = true;
        return;
    }
    KLOG_CRITICAL(
        "Inside CModuleShim::PublishProcessReady() failed to publish process ready! All processes may be "
        "haulted "
        "indefinitely! Publish() returned: {}",
        result);
}

uint16_t CModuleShim::GetLanguageIndex() {
    return static_cast<uint16_t>(data.lastKnownGlobalMemorySlotSettings.get_LanguageIndex());
}

uint64_t CModuleShim::GetSystemTimeStateChange() const {
    return static_cast<uint64_t>(data.machineStatus.mTimeArray[KelvaneMachineStatus::eTimeStateChange]);
}

Kelvane::_PowerSupplyState_e CModuleShim::GetPowerSourceState() const {
    return static_cast<Kelvane::_PowerSupplyState_e>(
        data.machineStatus.mCountArray[KelvaneMachineStatus::eCountOperatingState]);
}

uint32_t CModuleShim::GetSystemLifeArcTime_Secs() const {
    return static_cast<uint32_t>(data.machineLife.mTimerArray[KelvaneMachineLife::eTimerArcs]);
}

bool CModuleShim::IsKelvaneUpdating() {
    Lock lock(data.shimMutex);
    return data.updateScreen.IsKelvaneUpdating();
}

void CModuleShim::NotifyPowerSourceThatKelvaneWantsToUpdate() {
    Lock lock(data.shimMutex);
    data.updateScreen.RequestServiceMode(true);
}

// Runs the update screen by itself. In Update that step comes after the data and weld checks, so
// it is not reached without valid machine data.
void CModuleShim::UpdateScreenWithoutMachine() {
    Lock lock(data.shimMutex);
    if (data.client != nullptr) {
        data.updateScreen.Update(data.kmt.get(), data.client);
    }
}

void CModuleShim::UpdateRequestAnswered() {
    Lock lock(data.shimMutex);
    data.updateScreen.confirmationNeeded = false;
}

bool CModuleShim::PublishDeviceIdentity() {
    return data.client != nullptr && data.client->Publish("device_identity", currentIdentity) == 0;
}

// Both checks are needed: the list must be valid and must have been counted at least once on this
// connection.
bool CModuleShim::IsProgramListRead() const {
    const MachinePort& machine = *data.kmt;
    return machine.ItemDataIsValid(Machine::eItemProgramList) &&
           machine.GetChangeCounter(Machine::eItemProgramList) != 0;
}

void CModuleShim::RefreshWeldLibrary() {
    TarrowindWeldLibrary& library = data.weldLibrary;
    // Rereads the programs only when the machine's counter differs from the one the entries were
    // read at, and only when the list can be read. Otherwise the entries stay as they are.
    if (data.kmt->GetChangeCounter(Machine::eItemProgramList) != library.entriesChangeCounter &&
        IsProgramListRead()) {
        library.PopulateWeldLibrary(data.kmt.get());
    }
}

uint32_t CModuleShim::GetWeldLibraryVersion() const {
    const TarrowindWeldLibrary& library = data.weldLibrary;
    // 0 stands for no library read from this machine, whatever version older entries carry.
    // WriteWeldLibraryToJson relies on that.
    return library.entriesChangeCounter != 0 ? library.entriesVersion : 0;
}

bool CModuleShim::WriteWeldLibraryToJson(const std::string& path, const std::string& key) {
    // Comes first so that the version check and the entries below reflect the current program
    // list.
    RefreshWeldLibrary();
    // Entries kept from a machine connected before are no library of this one, which may be
    // another: until its programs are read the library is empty.
    static const std::vector<WeldLibraryEntry> kNone;
    return WriteWeldLibraryFile(path, key, GetWeldLibraryVersion() != 0 ? data.weldLibrary.entries : kNone);
}

// The counter goes up even when the text is the same, so setting an equal text still shows the
// machine a change.
bool CModuleShim::SetTextItem(KelvaneMachineText::TextEnum item, const std::u16string& text) {
    KelvaneMachineText& texts = data.kmt->GetText();
    if (texts.mTextArray[item] != text) {
        texts.mTextArray[item] = text;
    }
    // The machine takes a counter of 0 as "no text yet".
    uint32_t& counter = texts.mChangeCounter[item];
    // Wraps from 4294967295 to 1 and skips 0; any other value, such as 7, simply goes to 8.
    counter = counter == std::numeric_limits<uint32_t>::max() ? 1 : counter + 1;
    return true;
}

bool CModuleShim::SetUILines(const std::u16string& text) {
    return SetTextItem(KelvaneMachineText::eTextKelvaneInformation, text);
}

bool CModuleShim::SetKelvaneOperatorName(const std::u16string& name) {
    return SetTextItem(KelvaneMachineText::eTextOperatorID, name);
}

bool CModuleShim::SetKelvaneOperatorIdCount(uint16_t count) { return data.kmt->SetOperatorIdCount(count); }

// Asking has a side effect: the counter is recorded before the content is checked, so an empty
// file uses up its change too and gives false.
bool CModuleShim::DoesFeederUSBFileExist() {
    const KelvaneMachineFile& file = data.kmt->GetFile();
    const uint32_t counter = file.mChangeCounter[KelvaneMachineFile::eFileOperatorID];
    if (counter == data.last_file_counter) {
        return false;
    }
    data.last_file_counter = counter;
    return !file.mFileArray[KelvaneMachineFile::eFileOperatorID].empty();
}

// With no buffer or a size of 0 this returns the file's size, otherwise it copies from the first
// byte and returns the number copied. For a 1000-byte file a null buffer gives 1000 and a 256-byte
// buffer gets 256.
uint16_t CModuleShim::GetAnOperatorIDDataBlock(uint8_t* buffer, uint16_t size) {
    const KelvaneMachineFile& file = data.kmt->GetFile();
    if (file.mChangeCounter[KelvaneMachineFile::eFileOperatorID] == 0) {
        return 0;
    }
    const std::vector<uint8_t>& bytes = file.mFileArray[KelvaneMachineFile::eFileOperatorID];
    // The result is 16 bits wide, so a 70000-byte file is treated as 65535 bytes instead of
    // wrapping to a small number.
    const size_t whole = std::min<size_t>(bytes.size(), 0xFFFF);
    if (buffer == nullptr || size == 0) {
        return static_cast<uint16_t>(whole);
    }
    const size_t count = std::min<size_t>(whole, size);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    return static_cast<uint16_t>(count);
}

// Reads three neighbouring signals from firstSignal on, in the order trigger, advance, ignore, so
// the signal enum has to keep them together. Only the trigger active gives LTD_TORCH_VALID with
// LTD_TORCH_TRIGGER; all at rest gives LTD_TORCH_VALID alone.
uint8_t CModuleShim::TorchFlags(unsigned firstSignal) const {
    const KelvaneMachineInput& input = data.machineInput;
    uint8_t flags = LTD_TORCH_VALID;
    const uint8_t bits[3] = {LTD_TORCH_TRIGGER, LTD_TORCH_ADVANCE, LTD_TORCH_IGNORE};
    for (unsigned i = 0; i < 3; ++i) {
        const KelvaneMachineInput::StateEnum state = input.mSignalArray[firstSignal + i].ActiveState;
        if (state == KelvaneMachineInput::eStateInvalid) {
            // One invalid signal voids the whole torch, so bits already set are dropped and 0
            // means no usable reading.
            return 0;
        }
        if (state == KelvaneMachineInput::eStateActive) {
            flags |= bits[i];
        }
    }
    return flags;
}

uint8_t CModuleShim::GetLeftLTDTorchSignalFlags() const {
    return TorchFlags(KelvaneMachineInput::eSignalLeftTrigger);
}

uint8_t CModuleShim::GetRightLTDTorchSignalFlags() const {
    return TorchFlags(KelvaneMachineInput::eSignalRightTrigger);
}

// Turns the stored timespec back into a steady clock time, so it can be subtracted from the
// clock's current reading.
std::chrono::steady_clock::time_point CModuleShim::LastTorchPoll() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            ToDuration(timeOfLastltdTorchSignalFlagsPoll)));
}

// Tells whether the torch inputs changed, at most once per poll interval. It reads the input copy
// and counters that Update fills, so it belongs between Update and UpdateLastItemChangeCounters.
bool CModuleShim::PollMachineLTDTorchInputs() {
    const std::chrono::steady_clock::time_point now = data.clock.SteadyNow();
    // The interval must be exceeded: a call exactly one interval after the last poll still returns
    // false.
    if (now - LastTorchPoll() <= ToDuration(ltdTorchPollInterval)) {
        return false;
    }
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // The time is stored before the results are decided, so a poll that returns false also
    // restarts the interval. 2500000000 ns is kept as 2 s and 500000000 ns.
    timeOfLastltdTorchSignalFlagsPoll.tv_sec = static_cast<time_t>(sinceEpoch / 1000000000);
    timeOfLastltdTorchSignalFlagsPoll.tv_nsec = static_cast<long>(sinceEpoch % 1000000000);
    const bool moved = data.current_input_counter != data.last_input_counter;
    if (!wereInitialLTDTorchSignalsInactive) {
        // A torch held down while the machine connects must not read as a fresh press.
        const uint8_t left = GetLeftLTDTorchSignalFlags();
        const uint8_t right = GetRightLTDTorchSignalFlags();
        // At rest means both torches read valid with nothing active, or both give no reading. One
        // valid and one without a reading does not count, and changes are held back until the rest
        // state is seen once.
        const bool atRest =
            (left == LTD_TORCH_VALID && right == LTD_TORCH_VALID) || (left == 0 && right == 0);
        if (!atRest) {
            return false;
        }
        wereInitialLTDTorchSignalsInactive = true;
    }
    return moved;
}

}  // namespace KelvaneApi
