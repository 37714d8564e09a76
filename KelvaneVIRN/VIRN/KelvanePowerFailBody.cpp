/*
 * Finishes a named body without adding a key.
 */
#include "KelvanePowerFailBody.h"

#include "BodyWriter.h"

namespace Kelvane {

int Kelvane_PowerFailBody::Serialize(cJSON** out) {
    return KelvaneVIRN::BodyWriter("PowerFailBody_v1").finish(out);
}

}  // namespace Kelvane
