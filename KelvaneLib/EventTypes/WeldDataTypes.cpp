/*
 * Defines the weld types in list order, nested parts before the types holding them.
 */
#include "EventTypes/WeldDataTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_WELD_DATA_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
