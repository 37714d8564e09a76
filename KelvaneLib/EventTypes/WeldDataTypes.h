#pragma once
// The weld as the system reports it: start, trace samples and end, with their nested parts.
//
// Each type is declared by its member list alone (see EventTypeMacros.h): the names are the JSON
// keys, spelled as the peers spell them, in the order they are sent.

#include "EventTypes/EventTypeMacros.h"

// UnitValueDoublePair: a real value with its unit text. Nested only.
#define KELVANE_MEMBERS_UnitValueDoublePair(MEMBER) \
    MEMBER(Text, Unit)                              \
    MEMBER(Real, Value)

// UnitValuePair: an integer value with its unit text. No program exchanges or nests it.
#define KELVANE_MEMBERS_UnitValuePair(MEMBER) \
    MEMBER(Text, Unit)                        \
    MEMBER(Int, Value)

// WeldTraceDataPoint: the six values of one trace sample, in the units named by the weld's
// WeldTraceDataPointDefinition. Nested only.
#define KELVANE_MEMBERS_WeldTraceDataPoint(MEMBER) \
    MEMBER(Real, amps)                             \
    MEMBER(Real, volts)                            \
    MEMBER(Real, wfs)                              \
    MEMBER(Real, gas)                              \
    MEMBER(Real, heat)                             \
    MEMBER(Real, motor)

// WeldTraceDataPointDefinition: the unit text of each trace column, key for key the same names as
// WeldTraceDataPoint. Nested only. KelvaneModule fills it with "Amps", "Volts", "IPM", "CFH", "Watt"
// and "Motor", in member order.
#define KELVANE_MEMBERS_WeldTraceDataPointDefinition(MEMBER) \
    MEMBER(Text, amps)                                       \
    MEMBER(Text, volts)                                      \
    MEMBER(Text, wfs)                                        \
    MEMBER(Text, gas)                                        \
    MEMBER(Text, heat)                                       \
    MEMBER(Text, motor)

// MachineSettings: the active memory slot and the command values in force at the start of a weld.
// Nested only (in WeldTriggerStart).
#define KELVANE_MEMBERS_MachineSettings(MEMBER)            \
    MEMBER(Int, ActiveSlotId)                              \
    MEMBER(Int, IsActiveSlotRightHandSide)                 \
    MEMBER(Nested<UnitValueDoublePair>, CommandVoltage)    \
    MEMBER(Nested<UnitValueDoublePair>, CommandAmperage)   \
    MEMBER(Nested<UnitValueDoublePair>, CommandWFS)        \
    MEMBER(Nested<UnitValueDoublePair>, CommandArcControl) \
    MEMBER(Nested<UnitValueDoublePair>, CommandArcLength)

// WeldMetrics: the metrics of a finished weld, each a value with its unit text. Nested only (in
// WeldTriggerEnd). KelvaneModule writes the unit texts "Seconds", "Volts", "Amps", "IPM", "CFH",
// "Grams", "Joules" and "Motor", in member order.
#define KELVANE_MEMBERS_WeldMetrics(MEMBER)              \
    MEMBER(Nested<UnitValueDoublePair>, ArcDuration)     \
    MEMBER(Nested<UnitValueDoublePair>, AverageVoltage)  \
    MEMBER(Nested<UnitValueDoublePair>, AverageAmperage) \
    MEMBER(Nested<UnitValueDoublePair>, AverageWFS)      \
    MEMBER(Nested<UnitValueDoublePair>, AverageGas)      \
    MEMBER(Nested<UnitValueDoublePair>, TotalDeposition) \
    MEMBER(Nested<UnitValueDoublePair>, TotalEnergy)     \
    MEMBER(Nested<UnitValueDoublePair>, AverageMotor)

// WeldTriggerStart: the start of a weld, with the settings in force and the units of the trace columns.
#define KELVANE_MEMBERS_WeldTriggerStart(MEMBER)                      \
    MEMBER(Int, tag)                                                  \
    MEMBER(Time, timestamp)                                           \
    MEMBER(Int, samplePeriodus)                                       \
    MEMBER(Int, activeMemory)                                         \
    MEMBER(Int, process)  /* a VirnProcessId */                       \
    MEMBER(Int, wireType) /* a WireType_e */                          \
    MEMBER(Int, wireSize) /* a WireSize_e */                          \
    MEMBER(Int, alloy)    /* an AlloyID_e */                          \
    MEMBER(Int, gas)      /* a _GasID_e */                            \
    MEMBER(Nested<MachineSettings>, settings)                         \
    MEMBER(Nested<WeldTraceDataPointDefinition>, data)                \
    MEMBER(UInt, messageSerial) /* replaced by the data repository */ \
    MEMBER(Text, FeederSide)

// The weld a trace sample or an end belongs to, named by its start's "tag" and "timestamp": the
// tag alone counts from 1 again when KelvaneModule restarts, and a sequence alone looks the same
// in every weld. KelvaneModule's cloud stream sets them; records without them (stored before they
// were added, or from the PC-mode stream) leave them at 0 and the zero time.

// WeldTraceData: one trace sample of a weld in progress.
#define KELVANE_MEMBERS_WeldTraceData(MEMBER)                         \
    MEMBER(Int, sequence)                                             \
    MEMBER(Time, timestamp)                                           \
    MEMBER(Nested<WeldTraceDataPoint>, data)                          \
    MEMBER(UInt, messageSerial) /* replaced by the data repository */ \
    MEMBER(OptionalInt, tag)                                          \
    MEMBER(OptionalTime, startTimestamp)

// WeldTriggerEnd: the end of a weld, with its metrics.
#define KELVANE_MEMBERS_WeldTriggerEnd(MEMBER)                        \
    MEMBER(Time, timestamp)                                           \
    MEMBER(Int, tag)                                                  \
    MEMBER(Int, numberOfPacketsDropped)                               \
    MEMBER(Real, lifetimeArcHours)                                    \
    MEMBER(Nested<WeldMetrics>, metrics)                              \
    MEMBER(UInt, messageSerial) /* replaced by the data repository */ \
    MEMBER(OptionalTime, startTimestamp)

#define KELVANE_WELD_DATA_TYPES(X)  \
    X(UnitValueDoublePair)          \
    X(UnitValuePair)                \
    X(WeldTraceDataPoint)           \
    X(WeldTraceDataPointDefinition) \
    X(MachineSettings)              \
    X(WeldMetrics)                  \
    X(WeldTriggerStart)             \
    X(WeldTraceData)                \
    X(WeldTriggerEnd)

namespace Kelvane {

KELVANE_WELD_DATA_TYPES(KELVANE_DECLARE_EVENT_TYPE)

}  // namespace Kelvane
