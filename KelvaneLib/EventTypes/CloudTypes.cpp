/*
 * Generates the cloud event types' out-of-line members here, so they are defined once.
 */
#include "EventTypes/CloudTypes.h"

#include <typeinfo>

namespace Kelvane {

KELVANE_CLOUD_TYPES(KELVANE_DEFINE_EVENT_TYPE)

}  // namespace Kelvane
