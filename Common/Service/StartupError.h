#pragma once
// The report of a failed start-up step of a service program, on standard error:
//   [ERROR (<code>)] in <source file name>@ line <line>: <text>
//   <the system's text for -code>
// The caller logs the failure itself, with the words that fit its level.

#include <string>

namespace Kelvane::service {

void printStartupError(int code, const char* file, int line, const std::string& text);

}  // namespace Kelvane::service

#define SERVICE_STARTUP_ERROR(code, text) ::Kelvane::service::printStartupError((code), __FILE__, __LINE__, (text))
