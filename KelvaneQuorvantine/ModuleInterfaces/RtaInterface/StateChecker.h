#pragma once
// The change tests of the RTA images: each predicate compares a field of an older image (as it
// was before the latest update) with the same field of the bridge's current state, after the
// state has taken the new data. The bridge reacts to these edges, not to levels.
//
// Pure functions; no state. Any thread.

#include <cstdint>

#include "Common/RTAData/RTAData.h"

// Every predicate, in one table. A bit test names the byte, the bit and its edge (On: 0 to 1,
// Off: 1 to 0); a value test names the field (or its accessor) whose old and new values differ.
#define KELVANE_RTA_STATE_PREDICATES(IN_BIT, IN_VALUE, OUT_BIT)   \
    IN_BIT(IsPartStart, ControlByte0, bit0, On)                   \
    IN_BIT(IsPartEnd, ControlByte0, bit0, Off)                    \
    IN_BIT(IsWeldFaultReset, ControlByte0, bit1, On)              \
    IN_BIT(IsPartFaultReset, ControlByte0, bit2, On)              \
    IN_BIT(IsPartStringValidToRead, ControlByte0, bit3, On)       \
    IN_BIT(IsTurnIgnoreWeldModeOn, ControlByte1, bit0, On)        \
    IN_BIT(IsTurnIgnoreWeldModeOff, ControlByte1, bit0, Off)      \
    IN_BIT(IsShouldDisableTrigger, ControlByte1, bit1, On)        \
    IN_BIT(IsShouldEnableTrigger, ControlByte1, bit1, Off)        \
    IN_BIT(IsShouldAdvanceToNextSlide, ControlByte1, bit2, On)    \
    IN_BIT(IsPositionMoved, ControlByte1, bit3, On)               \
    IN_VALUE(IsJobIdChanged, JobID)                               \
    IN_VALUE(IsPartIdChanged, PartID)                             \
    IN_VALUE(IsCurrentWeldIdChanged, CurrentWeldID)               \
    IN_BIT(IsWPPMPartFaultReset, WPPMResets, bit0, On)            \
    IN_BIT(IsWPPMArcTimeFaultReset, WPPMResets, bit1, On)         \
    IN_BIT(IsWPPMWireFaultReset, WPPMResets, bit2, On)            \
    IN_BIT(IsWPPMGasFaultReset, WPPMResets, bit3, On)             \
    IN_VALUE(IsPartLabelChanged, GetPartLabel())                  \
    OUT_BIT(IsWeldingOccuring, ControlByte0, bit0, On)            \
    OUT_BIT(IsWeldResultValid, ControlByte0, bit1, On)            \
    OUT_BIT(IsWeldHasFault, ControlByte0, bit2, On)               \
    OUT_BIT(IsInPartCycle, ControlByte0, bit3, On)                \
    OUT_BIT(IsPartResultValid, ControlByte0, bit4, On)            \
    OUT_BIT(IsPartHasFault, ControlByte0, bit5, On)               \
    OUT_BIT(IsWeldConfidenceValueValid, ControlByte0, bit6, On)   \
    OUT_BIT(IsQuorvantineConnectionGood, ControlByte1, bit1, On)  \
    OUT_BIT(IsQuorvantineConnectionOff, ControlByte1, bit1, Off)  \
    OUT_BIT(IsAllWeldsForGroupDone, ControlByte1, bit2, On)       \
    OUT_BIT(IsOneOrMoreFaultsInWeldGroup, ControlByte1, bit3, On) \
    OUT_BIT(IsLoggedInToQuorvantine, ControlByte1, bit4, On)      \
    OUT_BIT(IsWeldConfidencePassed, ControlByte2, bit0, On)       \
    OUT_BIT(IsWeldConfidenceWarning, ControlByte2, bit1, On)      \
    OUT_BIT(IsWeldConfidenceFault, ControlByte2, bit2, On)

class StateChecker {
  public:
    // A rising edge: the bits differ and the new one is 1.
    static bool IsBitChangedOn(uint8_t oldBit, uint8_t newBit) { return oldBit != newBit && newBit == 1; }
    // A falling edge: the bits differ and the new one is 0.
    static bool IsBitChangedOff(uint8_t oldBit, uint8_t newBit) { return oldBit != newBit && newBit == 0; }

#define KELVANE_RTA_DECLARE_IN_(NAME, ...) \
    static bool NAME(const GenericInBoundStruct_t& oldInboundState, const RTAData& state);
#define KELVANE_RTA_DECLARE_OUT_(NAME, ...) \
    static bool NAME(const GenericOutBoundStruct_t& oldOutboundState, const RTAData& state);
    KELVANE_RTA_STATE_PREDICATES(KELVANE_RTA_DECLARE_IN_, KELVANE_RTA_DECLARE_IN_, KELVANE_RTA_DECLARE_OUT_)
#undef KELVANE_RTA_DECLARE_IN_
#undef KELVANE_RTA_DECLARE_OUT_
};
