/*
 * Defines the PC and gateway event types by expanding the header's own list.
 */
#include "EventTypes/QuorvantineTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_QUORVANTINE_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
