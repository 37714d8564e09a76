#pragma once
// The record KelvaneModule's shim facade, its states and its weld-data streams share: the
// machine, the last copy of every machine item, the bus's memory-slot numbers and the machine's
// virtual slots, the queue of memory-slot actions, and the translation of the machine's codes
// into the bus's alloy, wire-type, gas and wire-size values.
//
// All members are public and used directly. Main thread only; the facade's public operations
// hold shimMutex while they touch the record.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/KelvaneData/WeldSettingsTypes.h"
#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimActionRequest.h"
#include "KelvaneModule/Tarrowind/TarrowindFlags.h"
#include "KelvaneModule/Tarrowind/TarrowindUpdateScreen.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldLibrary.h"

class ShimData {
  public:
    // The bus's memory-slot numbers: 0 the active slot, 1-8 left, 9-16 right.
    enum SlotId {
        ACTIVE = 0,
        LEFT_1,
        LEFT_2,
        LEFT_3,
        LEFT_4,
        LEFT_5,
        LEFT_6,
        LEFT_7,
        LEFT_8,
        RIGHT_1,
        RIGHT_2,
        RIGHT_3,
        RIGHT_4,
        RIGHT_5,
        RIGHT_6,
        RIGHT_7,
        RIGHT_8,
    };

    static constexpr uint16_t API_METRIC_MODE_VALUE = 49158;
    static constexpr uint16_t API_IMPERIAL_MODE_VALUE = 49157;
    static constexpr uint32_t QUORVANTINE_IMPERIAL_MODE_VALUE = 1;
    static constexpr uint32_t QUORVANTINE_METRIC_MODE_VALUE = 2;
    static constexpr uint32_t QUORVANTINE_SYSTEM_LOCKED_VALUE = 2;
    static constexpr uint32_t QUORVANTINE_SYSTEM_UNLOCKED_VALUE = 1;
    static constexpr size_t NUMBER_OF_MEMORY_SLOTS_DUAL = 16;
    static constexpr size_t NUMBER_OF_MEMORY_SLOTS_SINGLE = 8;
    static constexpr size_t READONLY_SLOT_COUNT_MULTIPLIER = 2;
    // stateErrors keeps the newest this many texts: a state that fails at every pass would
    // otherwise grow it until the process runs out of memory.
    static constexpr size_t MAX_STATE_ERRORS = 64;

    // Takes the machine (not null: std::invalid_argument otherwise).
    explicit ShimData(std::unique_ptr<KelvaneApi::MachinePort> machine,
                      KelvaneApi::ModuleClock& moduleClock = KelvaneApi::ModuleClock::System());
    ShimData(const ShimData&) = delete;
    ShimData& operator=(const ShimData&) = delete;

    bool IsMetricModeActive();
    // 0 for a value that is not a SlotId.
    uint16_t GetVirtualSlotFromSlotId(SlotId slot) const;
    // ACTIVE for a virtual slot not in the table.
    SlotId GetSlotIdFromVirtualSlot(uint16_t virtualSlot) const;
    static size_t GetPollSlotCount(size_t memorySlots) { return 2 * memorySlots + 1; }
    bool IsActing() const { return !requestQueue.IsEmpty(); }
    // The slot a queued weld-control download works on (0 for an Id that is no SlotId), else the
    // machine's active slot.
    uint16_t GetVirtualSlotToSwitchTo();
    bool IsActiveSlotAdvanced() const;

    // The active wire and gas in bus values, from machineStatus as it stands; codes the tables
    // do not know are logged and give 0, -1, -1 and UndefinedSize.
    int GetActiveWireAlloyKelvaneValue();
    int GetActiveWireTypeKelvaneValue();
    int GetActiveGasTypeKelvaneValue();
    // Also refreshes mActiveWireDiameterInches.
    Kelvane::WireSize_e GetActiveWireSizeKelvaneValue();
    // Pounds per foot of the active wire.
    double GetActiveWireWeight();

    // Appends a state's failure text, dropping the oldest beyond MAX_STATE_ERRORS.
    void AddStateError(const std::string& text);

    const std::string JSON_FILE_PATH;
    const std::string JSON_MODIFIABLE_SETTINGS_ARRAY_KEY = "memorySlotModifiableSettings";
    const uint32_t KMT_REGULAR_LOOP_DELAY_MICRO = 100;
    const uint32_t KMT_ACTING_ON_MEMORY_SLOTS_LOOP_DELAY_MICRO = 0;
    const std::map<SlotId, uint16_t> slotIdToVirtualSlotMap;
    const std::map<uint16_t, SlotId> virtualSlotToSlotIdMap;
    bool isPerformingAction = false;
    bool wasTriggerPulledDuringAction = false;
    ShimActionRequestQueue requestQueue;
    bool pollingIsActive = true;
    std::mutex shimMutex;
    bool leftTriggerWasDisabled = false;
    bool rightTriggerWasDisabled = false;
    uint32_t lastKnownSettingsResetCounter = 0;
    MemorySlotEntry lastKnownActiveMemorySlotEntry;
    Kelvane::GlobalMemorySlotDownload lastKnownGlobalMemorySlotSettings;
    Kelvane::GlobalMemorySlotDownload currentGlobalMemorySlotSettings;
    std::vector<MemorySlotEntry> memorySlotEntries;
    std::list<std::string> stateErrors;
    uint32_t actionSerialNumber = 0;
    uint32_t resultCode = 0;
    uint32_t resultValue = 0;
    KelvaneApi::ActionResultEnum actionResult = KelvaneApi::eActionResultNone;
    size_t indexOfReadonlySlots = 0;
    KelvaneApi::KelvaneMachineSlotList machineSlotList;
    KelvaneApi::KelvaneMachineInfo machineInfo;
    KelvaneApi::KelvaneMachineStatus machineStatus;
    KelvaneApi::KelvaneMachineLife machineLife;
    KelvaneApi::KelvaneMachineWeld machineWeld;
    KelvaneApi::KelvaneMachineInput machineInput;
    KelvaneApi::KelvaneMachinePartList machinePartList;
    KelvaneApi::KelvaneMachineProgramList machineProgramList;
    int32_t last_error_class = 0;
    uint32_t last_info_counter = 0;
    uint32_t last_status_counter = 0;
    uint32_t last_weld_counter = 0;
    uint32_t last_life_counter = 0;
    uint32_t last_input_counter = 0;
    uint32_t last_file_counter = 0;
    uint32_t last_part_list_counter = 0;
    uint32_t last_connect_command_retry_counter = 0;
    uint32_t last_connect_response_timeout_counter = 0;
    uint32_t last_connect_status_restart_counter = 0;
    int32_t current_error_class = 0;
    uint32_t current_info_counter = 0;
    uint32_t current_status_counter = 0;
    uint32_t current_weld_counter = 0;
    uint32_t current_life_counter = 0;
    uint32_t current_input_counter = 0;
    uint32_t current_file_counter = 0;
    uint32_t current_part_list_counter = 0;
    uint32_t current_connect_command_retry_counter = 0;
    uint32_t current_connect_response_timeout_counter = 0;
    uint32_t current_connect_status_restart_counter = 0;
    TarrowindWeldLibrary weldLibrary;
    KelvaneApi::TarrowindFlags flags;
    KelvaneApi::TarrowindUpdateScreen updateScreen;
    bool memorySlotModifiableSettings[NUMBER_OF_MEMORY_SLOTS_DUAL] = {};
    const std::unique_ptr<KelvaneApi::MachinePort> kmt;
    KelvaneApi::BusPublisher* client = nullptr;
    double mActiveWireDiameterInches = 0;
    // The clocks of the shim's timers.
    KelvaneApi::ModuleClock& clock;
};
