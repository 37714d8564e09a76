/*
 * Holds the parts of the machine port that are not inline: building the facade and two reads that
 * are more than a forward to it.
 */
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"

namespace KelvaneApi {

TarrowindMachinePort::TarrowindMachinePort()
    : mMachine(std::make_unique<KelvaneMachineTarrowindDas>(KelvaneMachineCommon::eSystemMonitorVirn, true, 1)) {}

TarrowindMachinePort::~TarrowindMachinePort() = default;

uint32_t TarrowindMachinePort::GetChangeCounter(ItemEnum item) const {
    // The item is used as an array index, so eItems and anything above it answers 0 instead.
    return item < KelvaneMachine::eItems ? mMachine->mChangeCounter[item] : 0;
}

bool TarrowindMachinePort::GetMainDataFeedbackField16(uint8_t store, uint16_t token, uint16_t* value) const {
    // The leading :: selects the global function; without it the name would find this member and
    // call itself without end.
    return ::GetMainDataFeedbackField16(store, token, value);
}

}  // namespace KelvaneApi
