/*
 * Keeps an event's type as free text and writes it unchecked as the body's single key.
 */
#include "KelvaneEventBody.h"

#include "BodyWriter.h"

namespace Kelvane {

Kelvane_EventBody::Kelvane_EventBody(const std::string& type) : eventType(type) {}

int Kelvane_EventBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("EventBody_v1");
    body.addString("Type", eventType);
    return body.finish(out);
}

}  // namespace Kelvane
