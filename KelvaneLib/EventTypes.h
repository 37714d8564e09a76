#pragma once
// The catalogue of bus event types: one class per kind of bus message, each built from its member
// list by the rule in EventTypes/EventTypeMacros.h.
//
// KELVANE_EVENT_TYPES(X) calls X(Type) once for every type of the catalogue, so code that must
// treat every type alike (tests, tools) walks the same list the classes are built from.

#include "EventTypes/CloudTypes.h"
#include "EventTypes/MemorySlotTypes.h"
#include "EventTypes/QuorvantineTypes.h"
#include "EventTypes/SystemTypes.h"
#include "EventTypes/UnusedTypes.h"
#include "EventTypes/WeldDataTypes.h"

#define KELVANE_EVENT_TYPES(X)   \
    KELVANE_WELD_DATA_TYPES(X)   \
    KELVANE_MEMORY_SLOT_TYPES(X) \
    KELVANE_SYSTEM_TYPES(X)      \
    KELVANE_CLOUD_TYPES(X)       \
    KELVANE_QUORVANTINE_TYPES(X) \
    KELVANE_UNUSED_TYPES(X)
