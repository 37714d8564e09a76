#pragma once
// The report of a failed start-up step of a service program, on standard error:
//   [ERROR (<code>)] in <file>@ line <line>: <text>
//   <the system's text for -code>
// The caller logs the failure itself, with the words that fit its level.
// The const char* forms allocate nothing, so they also serve where memory has run out.

#include <string>

namespace Kelvane::service {

// `file` is a source path (__FILE__); its base name is printed.
void printStartupError(int code, const char* file, int line, const char* text);
void printStartupError(int code, const char* file, int line, const std::string& text);
// `fileName` is printed as given, for programs that report under a fixed name.
void printStartupErrorIn(int code, const char* fileName, int line, const char* text);
void printStartupErrorIn(int code, const char* fileName, int line, const std::string& text);
// The system's text for an error code, whatever its sign.
std::string errorText(int code);

}  // namespace Kelvane::service

#define SERVICE_STARTUP_ERROR(code, text) \
    ::Kelvane::service::printStartupError((code), __FILE__, __LINE__, (text))
