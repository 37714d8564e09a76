/*
 * Plays a machine whose answers the test scripts, and records the writes and requests it receives.
 * The refuse switches make a call fail only after it was recorded, so a test can see the attempt
 * as well as the failure.
 */
#include "FakeMachine.h"

#include <stdexcept>

namespace KelvaneTest {

FakeMachine::FakeMachine()
    : partList(std::make_unique<KelvaneApi::KelvaneMachinePartList>()),
      programList(std::make_unique<KelvaneApi::KelvaneMachineProgramList>()) {}

bool FakeMachine::GetProgramList(KelvaneApi::KelvaneMachineProgramList& out) {
    ++programListReads;
    return serve(Machine::eItemProgramList, *programList, out);
}

bool FakeMachine::SetConnectionSettingValue(ConnectionSettingEnum setting, uint32_t value) {
    connectionSettings[setting] = value;
    return true;
}

bool FakeMachine::SetOperatorIdCount(uint16_t count) {
    operatorIdCount = count;
    return true;
}

// A refused write leaves requestedControlWord at its old value.
bool FakeMachine::SetSystemControlFlags(uint16_t flags, KelvaneApi::SystemControlFlagSetEnum) {
    controlWrites.push_back(flags);
    if (refuseControlWrite) {
        return false;
    }
    requestedControlWord = flags;
    return true;
}

bool FakeMachine::SetIndicatorFlags(uint16_t flags, bool quorvantine) {
    indicatorWrites.emplace_back(flags, quorvantine);
    return !refuseIndicatorWrite;
}

void FakeMachine::SetRequestedMachineMode(MachineModeEnum mode) {
    requestedMode = mode;
    requestedModeWrites.push_back(mode);
}

// Serials rise by one per accepted request; a refusal returns 0, uses up no serial and leaves
// currentSerial alone.
uint32_t FakeMachine::RequestAction(KelvaneApi::ActionEnum, const KelvaneApi::KelvaneMachineSlotList& list) {
    slotListRequests.push_back(list);
    return refuseActions ? 0 : (currentSerial = nextSerial++);
}

uint32_t FakeMachine::RequestAction(KelvaneApi::ActionEnum, uint32_t argument1, uint32_t argument2) {
    activeSlotRequests.emplace_back(argument1, argument2);
    return refuseActions ? 0 : (currentSerial = nextSerial++);
}

KelvaneApi::ActionResultEnum FakeMachine::GetRequestedActionResult(uint32_t serial, uint32_t& code,
                                                                   uint32_t& value, bool release) {
    resultQueries.push_back({serial, release});
    if (results.empty()) {
        code = 0;
        value = 0;
        return KelvaneApi::eActionResultNone;
    }
    // The last entry of the script stays and repeats: with two results, the first query gets the
    // first and each later one the second.
    const ScriptedResult played = results.front();
    if (results.size() > 1) {
        results.pop_front();
    }
    code = played.code;
    value = played.value;
    return played.result;
}

const KelvaneApi::KelvaneMachineSlot& FakeMachine::GetConstSlot(unsigned index, bool resultSlot) {
    // Unless result slots are asked for, the newest requested list answers; before any request,
    // the result slots do.
    const KelvaneApi::KelvaneMachineSlotList& list =
        resultSlot || slotListRequests.empty() ? resultSlots : slotListRequests.back();
    if (static_cast<long>(index) == throwingIndex) {
        throw std::out_of_range("scripted slot index");
    }
    return list.mSlotVector.at(index);
}

bool FakeMachine::GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) const {
    const auto found = feedback.find({store, token});
    // A store above 4 fails even with a value scripted for it, and a failure leaves the output
    // untouched.
    if (store > 4 || found == feedback.end() || value == nullptr) {
        return false;
    }
    *value = found->second;
    return true;
}

void FakeMachine::Deliver(ItemEnum item) {
    itemValid.set(item);
    uint32_t& counter = changeCounter[item];
    // The counter skips 0 when it wraps: 0xFFFFFFFF is followed by 1.
    counter = counter == 0xFFFFFFFFu ? 1 : counter + 1;
}

}  // namespace KelvaneTest
