/*
 * Definitions come from the same list as the declarations, so both cover identical types.
 */
#include "EventTypes/SystemTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_SYSTEM_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
