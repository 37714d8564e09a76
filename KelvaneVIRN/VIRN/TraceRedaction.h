#pragma once
// Takes the secrets out of request traces before they reach a trace file or the console: the
// credentials of "Authorization" headers and the values of JSON "Password" members (the
// registration body). Trace files are uploaded on request, so a secret must never reach one.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>

namespace KelvaneVIRN {

// Text put in place of a secret.
inline constexpr const char* kRedacted = "****";

// A copy of the data with, on every "Authorization:" or "Proxy-Authorization:" header line
// (name in any case), everything after the scheme word replaced by kRedacted ("Basic ****"),
// and every "Password": "<value>" string value replaced by kRedacted. A value cut off by the
// end of the data is redacted up to that end.
std::string redactSecrets(const char* data, size_t size);

}  // namespace KelvaneVIRN
