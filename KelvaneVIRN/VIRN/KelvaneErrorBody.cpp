/*
 * Builds the error body from two stored strings, both handed to the writer unconditionally, even
 * when empty.
 */
#include "KelvaneErrorBody.h"

#include "BodyWriter.h"

namespace Kelvane {

Kelvane_ErrorBody::Kelvane_ErrorBody(const std::string& code, const std::string& text)
    : errorCode(code), message(text) {}

int Kelvane_ErrorBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("ErrorBody_v1");
    body.addString("Code", errorCode);
    body.addString("Message", message);
    return body.finish(out);
}

}  // namespace Kelvane
