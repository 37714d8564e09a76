/*
 * Turns the header's predicate table into function bodies, so a new row there both declares and
 * defines its test.
 */
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/StateChecker.h"

// EDGE is pasted onto the helper's name: a row with Off calls IsBitChangedOff.
#define KELVANE_RTA_DEFINE_IN_BIT_(NAME, BYTE, BIT, EDGE)                                          \
    bool StateChecker::NAME(const GenericInBoundStruct_t& oldInboundState, const RTAData& state) { \
        return IsBitChanged##EDGE(oldInboundState.BYTE.BIT, state.input.BYTE.BIT);                 \
    }
// FIELD may be an accessor call such as GetPartLabel(), in which case the returned values are
// compared.
#define KELVANE_RTA_DEFINE_IN_VALUE_(NAME, FIELD)                                                  \
    bool StateChecker::NAME(const GenericInBoundStruct_t& oldInboundState, const RTAData& state) { \
        return oldInboundState.FIELD != state.input.FIELD;                                         \
    }
// Same test, but against state.output.
#define KELVANE_RTA_DEFINE_OUT_BIT_(NAME, BYTE, BIT, EDGE)                                           \
    bool StateChecker::NAME(const GenericOutBoundStruct_t& oldOutboundState, const RTAData& state) { \
        return IsBitChanged##EDGE(oldOutboundState.BYTE.BIT, state.output.BYTE.BIT);                 \
    }

KELVANE_RTA_STATE_PREDICATES(KELVANE_RTA_DEFINE_IN_BIT_, KELVANE_RTA_DEFINE_IN_VALUE_,
                             KELVANE_RTA_DEFINE_OUT_BIT_)
