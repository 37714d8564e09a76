#pragma once
// The error report of a failed start-up step on standard error:
//   [ERROR (<code>)] in <source>@ line <line>: <text>
//   <the system's text for -code>
// <source> is the file's path from the program's directory on, e.g. "KelvaneVIRN/main.cpp".

#include <string>

namespace KelvaneVIRN {

void printStartupError(int code, const char* source, int line, const std::string& text);

}  // namespace KelvaneVIRN

#define VIRN_STARTUP_ERROR(code, text) ::KelvaneVIRN::printStartupError((code), __FILE__, __LINE__, (text))
