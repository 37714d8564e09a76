#pragma once
// The start-up failure report of the service programs: on standard error
//   [ERROR (<code>)] in <file>@ line <line>: <text>
//   <the system's text for -code>
// The caller logs the failure itself, with the words that fit its level.

#include <string>

void printStartupError(int code, const char* file, int line, const std::string& text);
// The system's text for a negative error code.
std::string errorText(int code);

#define HAL_STARTUP_ERROR(code, text) printStartupError((code), __FILE__, __LINE__, (text))
