/*
 * Gives a body its moment at construction, from the wall clock or the caller.
 */
#include "KelvaneVIRNDataBody.h"

#include <ctime>

namespace KelvaneVIRN {

KelvaneVIRNDataBody::KelvaneVIRNDataBody() : time(Kelvane::DateTime::Now(CLOCK_REALTIME)) {}

KelvaneVIRNDataBody::KelvaneVIRNDataBody(const Kelvane::DateTime& when) : time(when) {}

}  // namespace KelvaneVIRN
