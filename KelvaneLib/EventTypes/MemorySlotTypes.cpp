/*
 * Expands the memory slot type list into copy, factory and JSON functions.
 */
#include "EventTypes/MemorySlotTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_MEMORY_SLOT_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
