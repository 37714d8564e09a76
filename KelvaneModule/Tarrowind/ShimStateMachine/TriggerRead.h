#pragma once
// Whether the operator pulls the torch trigger now, as the wire feeder reports it to the
// module's own node. A slot action running while the trigger is pulled is reported as an error.

#include <cstdint>

#include "KelvaneModule/Tarrowind/MachinePort.h"

namespace Kelvane {

// The wire feeder's feedback store and its actuator word; any feed bit of the word (jog or
// trigger, either feeder, motor or not) counts as a pull.
constexpr uint8_t MD_FEEDBACK_WIRE_FEEDER = 2;
constexpr uint16_t ADT_ACTUAL_FEEDER_ACTUATOR_1 = 1300;
constexpr uint16_t ADTF_FEEDER_ACT1_FEED_1 = 0x0008;
constexpr uint16_t ADTF_FEEDER_ACT1_FEED_2 = 0x0010;
constexpr uint16_t ADTF_FEEDER_ACT1_M_FEED_1 = 0x0020;
constexpr uint16_t ADTF_FEEDER_ACT1_M_FEED_2 = 0x0040;

// True when the feeder's word is fresh and holds a feed bit; then "DETECTED TRIGGER PULL" is
// written to standard output. A stale or missing word is no pull.
bool IsTriggerPulled(const KelvaneApi::MachinePort& machine);

}  // namespace Kelvane
