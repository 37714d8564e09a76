#pragma once
// The shim's fourteen states wired as the facade wires them (WireShimStates), around a scripted machine, a
// clock the test moves, a recording publisher and a system root in a temporary directory. Each pass runs the
// flags' update, with a machine that takes the control word asked of it, and then the current state, in the
// order of the facade's pass.

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimStateWiring.h"
#include "RecordingPublisher.h"
#include "TempDir.h"

namespace KelvaneTest {

using KelvaneApi::KelvaneMachineSlot;
using KelvaneApi::KelvaneMachineStatus;

// A read-back slot as the machine gives it: the virtual slot in field 0, then values.
inline KelvaneMachineSlot resultSlot(uint16_t virtualSlot, const std::vector<uint16_t>& values,
                                     size_t fieldCount) {
    KelvaneMachineSlot slot;
    slot.mVirtualSlot = virtualSlot;
    slot.mFieldVector.resize(fieldCount, {0, 0, 0, 0});
    if (fieldCount > 0) {
        slot.mFieldVector[0].Value = virtualSlot;
    }
    for (size_t i = 0; i < values.size() && i + 1 < fieldCount; ++i) {
        slot.mFieldVector[i + 1].Value = values[i];
    }
    return slot;
}

class ShimStateRig {
  public:
    explicit ShimStateRig(bool makeKelvaneDirectory = true) {
        if (makeKelvaneDirectory) {
            Kelvane::makeDirectories(root.file("/Kelvane"));
        }
        data->client = &publisher;
        data->flags = KelvaneApi::TarrowindFlags(machine, &publisher, clock);
        for (bool& modifiable : data->memorySlotModifiableSettings) {
            modifiable = true;
        }
        wire();
    }

    // The machine idle, valid, with an advanced feeder and LEFT_1 active.
    void makeReady() {
        machine->status.mFlagArray[KelvaneMachineStatus::eFlagValid] = true;
        machine->status.mCountArray[KelvaneMachineStatus::eCountOperatingState] = 1;
        machine->status.mCountArray[KelvaneMachineStatus::eCountWireFeederLevel] = 3;
        machine->Deliver(KelvaneApi::KelvaneMachine::eItemStatus);
        machine->activeVirtualSlot = KelvaneApi::eSlotAdvancedLeft1;
        machine->activeSystemMode = 4096;
    }

    void setLifeResetCounter(uint32_t count) {
        machine->life.mCountArray[KelvaneApi::KelvaneMachineLife::eCountResetSettings] = count;
        machine->Deliver(KelvaneApi::KelvaneMachine::eItemLife);
    }

    // Makes the state current as a transition from the current one would.
    void enter(State* state) { transition(current, state); }

    // One pass. With scriptResults the slot manager answers as a willing machine: Done to the
    // wait for the active-slot switch, Data to the wait for a list's data, None otherwise.
    void step() {
        if (scriptResults) {
            machine->results.clear();
            if (current == &waitForDone) {
                machine->results.push_back({KelvaneApi::eActionResultDone, 4, 0});
            } else if (current == &waitForData) {
                machine->results.push_back({KelvaneApi::eActionResultData, 5, 0});
            }
        }
        pushFlags();
        visited.push_back(current);
        current->Update();
        wantedWords.push_back(data->flags.updatedSystemControlFlags);
    }

    void pushFlags() {
        data->flags.Update(pcMode, false);
        machine->actualControlWord = machine->requestedControlWord;
    }

    // Passes until the state machine is back in idle or error after leaving idle (at most 50).
    State* runAction() {
        for (int pass = 0; pass < 50; ++pass) {
            step();
            if ((current == &idle || current == &error) && visited.size() > 1 && visited.back() != &idle) {
                return current;
            }
        }
        return current;
    }

    // The names of the states passed through, from the first pass on.
    std::vector<std::string> path() const {
        std::vector<std::string> names;
        for (const State* state : visited) {
            names.push_back(state->name);
        }
        names.push_back(current->name);
        return names;
    }

    bool hasError(const std::string& text) const {
        for (const std::string& error : data->stateErrors) {
            if (error == text) {
                return true;
            }
        }
        return false;
    }

    // The machine's read-back of a slot list: set 1 and set 2 of each virtual slot, then, when
    // given, the global settings slot.
    void scriptReadBack(const std::vector<uint16_t>& slots, const std::vector<uint16_t>& global = {}) {
        std::vector<KelvaneMachineSlot>& list = machine->resultSlots.mSlotVector;
        list.clear();
        for (uint16_t slot : slots) {
            std::vector<uint16_t> values(62);
            for (size_t i = 0; i < values.size(); ++i) {
                values[i] = static_cast<uint16_t>(100 + i);
            }
            list.push_back(resultSlot(slot, values, 63));
        }
        for (uint16_t slot : slots) {
            std::vector<uint16_t> values(25);
            for (size_t i = 0; i < 15; ++i) {
                values[i] = static_cast<uint16_t>(200 + i);
            }
            values[15] = 49158;             // synergic
            values[16] = 49157;             // no dual schedule
            values[17] = 49157;             // no limits
            values[18] = 'A' | ('B' << 8);  // part text
            values[22] = 7;                 // program group
            values[24] = 49157;             // not locked out
            list.push_back(resultSlot(slot, values, 26));
        }
        if (!global.empty()) {
            KelvaneMachineSlot slot;
            slot.mVirtualSlot = KelvaneApi::eSlotSystemSettings;
            for (uint16_t value : global) {
                slot.mFieldVector.push_back({0, 0, value, 0});
            }
            list.push_back(slot);
        }
    }

    // Jog speed 300, lock code 1 (0 on the bus), unlocked, imperial, language 17.
    static std::vector<uint16_t> imperialGlobals() { return {300, 0, 0, 1, 49157, 49157, 0x3F11}; }

    void queue(ShimActionRequest::RequestCode code, const std::vector<uint16_t>& slots = {}) {
        ShimActionRequest request;
        request.requestCode = code;
        request.virtualSlots = slots;
        data->requestQueue.SafelyPushBack(request);
    }

    Kelvane::test::ScopedSystemRoot root;
    FakeClock clock;
    RecordingPublisher publisher;
    FakeMachine* machine = nullptr;
    std::unique_ptr<ShimData> data{makeData()};
    bool pcMode = true;
    bool scriptResults = true;

    ShimIdleState idle{data.get()};
    ShimWaitForWeldingToFinishState waitForWeldEnd{data.get()};
    ShimWaitForActionResultNoneState waitForNone{data.get()};
    ShimWaitForActionResultDoneState waitForDone{data.get()};
    ShimWaitForActionResultDataState waitForData{data.get()};
    ShimSetActiveSlotState setActiveSlot{data.get()};
    ShimRetrieveMemorySlotsState retrieve{data.get()};
    ShimPollMemorySlotsState poll{data.get()};
    ShimDownloadWeldControlSlotState downloadWeldControl{data.get()};
    ShimDownloadFleetManagementSlotsState downloadFleetManagement{data.get()};
    ShimDownloadGlobalSlotState downloadGlobalSlot{data.get()};
    ShimRestoreTriggerDisablesState restoreTriggerDisables{data.get()};
    ShimParseAndPublishDataResultState parseAndPublish{data.get()};
    ShimErrorState error{data.get()};
    State* current = &idle;
    std::vector<State*> visited;
    // The wanted control word after each pass.
    std::vector<uint16_t> wantedWords;

  private:
    std::unique_ptr<ShimData> makeData() {
        auto fake = std::make_unique<FakeMachine>();
        machine = fake.get();
        return std::make_unique<ShimData>(std::move(fake), clock);
    }

    void transition(State* from, State* to) { ShimState::Transition(from, to, current, *data); }

    void wire() {
        WireShimStates({&idle, &waitForWeldEnd, &waitForNone, &waitForDone, &waitForData, &setActiveSlot,
                        &retrieve, &poll, &downloadWeldControl, &downloadFleetManagement, &downloadGlobalSlot,
                        &restoreTriggerDisables, &parseAndPublish, &error},
                       [this](State* from, State* to) { transition(from, to); });
    }
};

}  // namespace KelvaneTest
