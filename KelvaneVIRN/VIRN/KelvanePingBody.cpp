/*
 * Keeps a ping's reason as a string in which empty stands for "none given", and decides at writing
 * time whether it appears.
 */
#include "KelvanePingBody.h"

#include "BodyWriter.h"

namespace Kelvane {

Kelvane_PingBody::Kelvane_PingBody(const std::string& reason) : m_reasonForPing(reason) {}

int Kelvane_PingBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("PingBody_v1");
    if (!m_reasonForPing.empty()) {
        body.addString("ReasonForPing", m_reasonForPing);
    }
    return body.finish(out);
}

}  // namespace Kelvane
