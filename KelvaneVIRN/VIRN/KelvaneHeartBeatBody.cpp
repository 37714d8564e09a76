/*
 * Writes a body that is complete without adding a key.
 */
#include "KelvaneHeartBeatBody.h"

#include "BodyWriter.h"

namespace Kelvane {

int Kelvane_HeartBeatBody::Serialize(cJSON** out) {
    return KelvaneVIRN::BodyWriter("HeartBeatBody_v1").finish(out);
}

}  // namespace Kelvane
