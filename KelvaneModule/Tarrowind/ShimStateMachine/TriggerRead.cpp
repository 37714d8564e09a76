/*
 * Reads one word of wire feeder feedback and masks it with the four feed bits; a failed read gives
 * false.
 */
#include "KelvaneModule/Tarrowind/ShimStateMachine/TriggerRead.h"

#include <cstdio>

namespace Kelvane {

bool IsTriggerPulled(const KelvaneApi::MachinePort& machine) {
    constexpr uint16_t feedBits =
        ADTF_FEEDER_ACT1_FEED_1 | ADTF_FEEDER_ACT1_FEED_2 | ADTF_FEEDER_ACT1_M_FEED_1 | ADTF_FEEDER_ACT1_M_FEED_2;
    uint16_t actuator = 0;
    if (!machine.GetMainDataFeedbackField16(MD_FEEDBACK_WIRE_FEEDER, ADT_ACTUAL_FEEDER_ACTUATOR_1, &actuator) ||
        (actuator & feedBits) == 0) {
        return false;
    }
    std::printf("DETECTED TRIGGER PULL\n");
    // Flushed so that the line appears at once even when standard output is buffered.
    std::fflush(stdout);
    return true;
}

}  // namespace Kelvane
