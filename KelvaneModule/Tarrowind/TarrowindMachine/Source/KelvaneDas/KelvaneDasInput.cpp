#include "KelvaneDas/KelvaneDasInput.h"

#include "DataAccessSystem/DasTypes.h"
#include "KelvaneMachineTarrowindMain.h"

namespace KelvaneDasApi {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineInput;

namespace {

struct SignalBits {
    uint16_t valid;
    uint16_t active;  // all of these
};

// In KelvaneMachineInput::SignalEnum order: a trigger counts only with its advance line.
constexpr SignalBits kSignalBits[KelvaneMachineInput::eSignals] = {
    {0x0001, 0x0006}, {0x0001, 0x0004}, {0x0001, 0x0008},
    {0x0100, 0x0600}, {0x0100, 0x0400}, {0x0100, 0x0800},
};

}  // namespace

void KelvaneDasInput::UpdateSignalStates() {
    // The feeder broadcasts its inputs from the start, often before the machine's configuration is
    // read, and the item's counter moves only once that is held: inputs taken in earlier were never
    // counted, and the snapshot stayed empty until they next changed.
    if (!mMachine.ItemDataIsValid(KelvaneMachine::eItemInput)) return;
    const uint16_t flags = KelvaneApi::KelvaneMachineTarrowindMain::GetInputSignalFlags();
    if (flags == mInputFlags) return;
    mInputFlags = flags;
    bool changed = false;
    for (size_t i = 0; i < KelvaneMachineInput::eSignals; ++i) {
        const SignalBits& bits = kSignalBits[i];
        KelvaneMachineInput::StateEnum state = KelvaneMachineInput::eStateInvalid;
        if ((flags & bits.valid) != 0) {
            state = (flags & bits.active) == bits.active ? KelvaneMachineInput::eStateActive
                                                         : KelvaneMachineInput::eStateInactive;
        }
        KelvaneMachineInput::SignalStruct& signal = mSignalArray[i];
        if (signal.ActiveState == state) continue;
        signal.ActiveState = state;
        signal.ChangeCounter = signal.ChangeCounter == 0xFFFFFFFF ? 1 : signal.ChangeCounter + 1;
        changed = true;
    }
    if (changed) mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemInput);
}

bool KelvaneDasInput::GetInput(KelvaneMachineInput& input, bool latch) {
    for (size_t i = 0; i < KelvaneMachineInput::eSignals; ++i) {
        input.mSignalArray[i] = mSignalArray[i];
        if (latch) {
            mSignalArray[i].LatchedState = mSignalArray[i].ActiveState;
            mSignalArray[i].ChangeCounter = 0;
        }
    }
    return true;
}

void KelvaneDasInput::SignalEvent(uint8_t event, uint16_t argument) {
    if (event == DAS_EVENT_ID_INIT || event == DAS_EVENT_ID_RESET) Reset(argument);
}

void KelvaneDasInput::Reset(uint16_t /*argument*/) {
    mInputFlags = 0;
    for (KelvaneMachineInput::SignalStruct& signal : mSignalArray) signal = {};
    mMachine.IncrementItemChangeCounter(KelvaneMachine::eItemInput);
}

}  // namespace KelvaneDasApi
