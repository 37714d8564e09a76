#pragma once
// The machine side of KelvaneModule as the rest of the program sees it: it owns the shim data
// with the machine, the fourteen states of the memory-slot state machine, one pending request
// per request kind and both weld-data streams (one of which is started). Each main-loop pass runs
// the machine library (UpdateApi) and then the update pass (Update): changed machine data is
// copied, the device identity, settings and error class are kept and published, the weld-data
// stream runs and, while the machine does not weld, the state machine.
//
// Everything runs on the main thread. Initialize, Update, the six request operations,
// GetShimErrorMessage, IsKelvaneUpdating, NotifyPowerSourceThatKelvaneWantsToUpdate, the two
// update-screen operations without a machine and UpdateApi
// (only at a disconnection, while it ends the open weld) hold the shim mutex (not recursive: none
// of them calls another that takes it; a failed lock throws std::system_error).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/MemorySlots/ShimError.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/KelvaneData/SystemInformationTypes.h"
#include "KelvaneModule/Tarrowind/BusPublisher.h"
#include "KelvaneModule/Tarrowind/MachinePort.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"
#include "KelvaneModule/Tarrowind/QuorvantineWeldDataStream.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimStateWiring.h"
#include "KelvaneModule/Tarrowind/TarrowindFlags.h"
#include "KelvaneModule/Tarrowind/VirnWeldDataStream.h"

namespace KelvaneApi {

class CModuleShim {
  public:
    static constexpr size_t NUMBER_OF_MEMORY_SLOTS_DUAL = 16;
    static constexpr size_t NUMBER_OF_MEMORY_SLOTS_SINGLE = 8;
    static constexpr uint8_t LTD_TORCH_VALID = 0x01;
    static constexpr uint8_t LTD_TORCH_TRIGGER = 0x02;
    static constexpr uint8_t LTD_TORCH_ADVANCE = 0x04;
    static constexpr uint8_t LTD_TORCH_IGNORE = 0x08;
    // KelvaneModule's bit among the processes that announce their readiness.
    static constexpr int PROCESS_READY_INDEX = 2048;
    static constexpr uint32_t STATUS_INTERVAL_MICROSECONDS = 100000;
    static constexpr int MAX_API_UPDATES_PER_PASS = 25;
    static constexpr uint16_t SERVICE_MODE_SYMBOL = 4104;

    // Takes the machine (not null: std::invalid_argument otherwise).
    explicit CModuleShim(std::unique_ptr<MachinePort> machine, ModuleClock& clock = ModuleClock::System());
    CModuleShim(const CModuleShim&) = delete;
    CModuleShim& operator=(const CModuleShim&) = delete;

    // Keeps the client, reads the memory-slot modifiability file, starts the mode's weld-data
    // stream on its socket (the bus socket the program was started on in cloud mode) and wires
    // the states. Returns the stream's start result. A modifiability file that cannot be written
    // leaves every slot modifiable in memory and the start goes on.
    bool Initialize(bool quorvantineMode, BusPublisher* client, bool polling,
                    const std::string& busSocketPath);
    // Runs the machine library: once with its idle sleep, then while it still has work, at most
    // MAX_API_UPDATES_PER_PASS calls in all, and no further once the library took in a new
    // status: the stream takes one sample per status it sees, so a second status in the same
    // pass would hide the first. A connection lost in the middle of a weld ends that weld here,
    // since no weld record will come for it.
    void UpdateApi();
    void Update(bool quorvantineMode);
    void UpdateLastItemChangeCounters();
    bool IsPowerSourceConnected() const;
    // Connected, and the machine's status is being read: what the bus hears as the connection.
    bool IsPowerSourceStatusRead() const;
    // On a connection's rising edge: the next pass reads and publishes everything again.
    void InitPowerSourceConnection();

    // The memory-slot requests of the bus handlers. A refusal without a code of its own leaves
    // shim error 0, so the handler never publishes an error left over from an earlier request.
    bool RequestRetrieveActiveMemorySlot();
    bool RequestRetrieveAllMemorySlots();
    bool RequestDownloadWeldControlMemorySlot(Kelvane::WeldControlDownloadRequest& request);
    bool RequestDownloadGlobalMemorySlot(Kelvane::GlobalMemorySlotDownload& settings);
    // Announces a fleet-management download of count slots (1 to 16).
    bool RequestDownloadFleetManagementMemorySlots(size_t count);
    // One slot of the announced download; the last one queues the whole download. Refused: no
    // download announced, all announced slots already given, or an Id outside 0-16.
    bool EnqueueMemorySlotForDownload(Kelvane::FleetManagementDownloadRequest& slot);
    void GetShimErrorMessage(Kelvane::ShimErrorMessage& message);
    bool IsActingOnMemorySlots() const { return data.IsActing(); }
    bool IsCurrentActionPolling() const;
    void SetDesiredTriggerDisableState(bool left, bool right);

    // The machine as the main loop and the module object see it. Not welding while the machine
    // is not connected: the last status copy would otherwise keep an arc burning.
    bool IsWelding() const;
    bool DidSendProcessReady() const { return didSendProcessReady; }
    void PublishProcessReady();
    uint8_t GetFeederType() const;
    bool GetIsFeederTypeVeskar() const { return GetFeederType() == Kelvane::FeederType_FerrovyVeskar; }
    uint16_t GetLanguageIndex();
    uint64_t GetSystemTimeStateChange() const;
    Kelvane::_PowerSupplyState_e GetPowerSourceState() const;
    uint32_t GetSystemLifeArcTime_Secs() const;
    bool DidMachineLifeChange() const { return data.current_life_counter != data.last_life_counter; }
    bool IsKelvaneUpdating();
    void NotifyPowerSourceThatKelvaneWantsToUpdate();
    // The update-screen step for a pass without a machine (Update runs it while there is one):
    // a pending update request is answered from its disconnected branch.
    void UpdateScreenWithoutMachine();
    // The pending update request was answered by the main loop itself (at the connection
    // time-out), so the update screen does not answer it a second time.
    void UpdateRequestAnswered();
    TarrowindFlags* GetTarrowindFlagsDelegate() { return &data.flags; }
    bool PublishDeviceIdentity();
    // The weld library as read from the machine now connected (empty before its programs are
    // read) under key in the file at path.
    bool WriteWeldLibraryToJson(const std::string& path, const std::string& key);
    // The machine's program list has been read (the weld library's source).
    bool IsProgramListRead() const;
    // Reads the weld library again when the machine has read its programs again.
    void RefreshWeldLibrary();
    // The weld library's content as a number that changes with it; 0 while the library holds no
    // programs read from the machine now connected.
    uint32_t GetWeldLibraryVersion() const;
    bool SetUILines(const std::u16string& text);
    bool SetKelvaneOperatorName(const std::u16string& name);
    bool SetKelvaneOperatorIdCount(uint16_t count);
    bool DoesFeederUSBFileExist();
    uint16_t GetAnOperatorIDDataBlock(uint8_t* buffer, uint16_t size);
    bool DoesFeederQuorvantineUSBFileExist() { return DoesFeederUSBFileExist(); }
    uint16_t GetAnQuorvantineIDDataBlock(uint8_t* buffer, uint16_t size) {
        return GetAnOperatorIDDataBlock(buffer, size);
    }
    bool PollMachineLTDTorchInputs();
    uint8_t GetLeftLTDTorchSignalFlags() const;
    uint8_t GetRightLTDTorchSignalFlags() const;
    void ResetWereInitialLTDTorchSignalFlagsInactive() { wereInitialLTDTorchSignalsInactive = false; }

    // The feeder's firmware revision as "<part number><revision>", e.g. "1234AB3"; empty when the
    // part list has no wire feeder.
    std::string GetFeederFirmwareRevision();
    static std::string RevisionText(uint16_t revision);

    Kelvane::DeviceIdentity lastKnownIdentity;
    Kelvane::DeviceIdentity currentIdentity;
    Kelvane::DeviceSettings lastKnownSettings;
    Kelvane::DeviceSettings currentSettings;
    std::function<void(State*, State*)> transitionFunction;
    ShimData data;
    ShimIdleState idleState{&data};
    ShimWaitForActionResultDoneState waitForDoneState{&data};
    ShimWaitForActionResultNoneState waitForNoneState{&data};
    ShimWaitForActionResultDataState waitForDataState{&data};
    ShimWaitForWeldingToFinishState waitForWeldEndState{&data};
    ShimSetActiveSlotState setActiveSlotState{&data};
    ShimRetrieveMemorySlotsState retrieveMemorySlotsState{&data};
    ShimPollMemorySlotsState pollMemorySlotsState{&data};
    ShimDownloadWeldControlSlotState downloadWeldControlState{&data};
    ShimDownloadFleetManagementSlotsState downloadFleetManagementState{&data};
    ShimDownloadGlobalSlotState downloadGlobalSlotState{&data};
    ShimRestoreTriggerDisablesState restoreTriggerDisablesState{&data};
    ShimParseAndPublishDataResultState parseAndPublishDataResultState{&data};
    ShimErrorState errorState{&data};
    State* currentState = nullptr;
    std::vector<ShimState*> states;
    ShimActionRequest pendingFleetManagementDownloadRequest;
    ShimActionRequest pendingWeldControlDownloadRequest;
    ShimActionRequest pendingGlobalSlotDownloadRequest;
    ShimActionRequest pendingRetrieveAllRequest;
    ShimActionRequest pendingRetrieveActiveRequest;
    TarrowindWeldDataStream* weldDataStream = nullptr;
    VirnWeldDataStream virnWeldDataStream;
    QuorvantineWeldDataStream quorvantineWeldDataStream;
    ShimError shimError;
    timespec ltdTorchPollInterval{0, 200000};
    timespec timeOfLastltdTorchSignalFlagsPoll{0, 0};
    bool wereInitialLTDTorchSignalsInactive = false;
    bool didSendProcessReady = false;

  private:
    void InitializeStates();
    void UpdateFromMachine();
    void UpdateDeviceIdentity();
    void UpdateDeviceSettings();
    void UpdateMachineErrors();
    bool IsDeviceDataValid() const;
    void PublishShimError();
    bool IsUpdatePending();
    // Pushes a copy of the pending request and resets it to the default.
    void Queue(ShimActionRequest& pending);
    bool RequestRetrieve(ShimActionRequest& pending);
    // Moves a text item and its change counter (never 0 after a wrap).
    bool SetTextItem(KelvaneMachineText::TextEnum item, const std::u16string& text);
    uint8_t TorchFlags(unsigned firstSignal) const;
    std::chrono::steady_clock::time_point LastTorchPoll() const;

    // The machine was connected at the end of the last library pass.
    bool mWasConnected = false;
};

}  // namespace KelvaneApi
