/*
 * A type added to the header's list gets defined here without an edit.
 */
#include "EventTypes/UnusedTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_UNUSED_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
