#pragma once
// The repository's error lines on standard error name one fixed file, whatever the source:
//   [ERROR (<code>)] in KelvaneDataRepository/main@ line <line>: <text>
//   <the system's text for -code>

#include "StartupError.h"

#define REPOSITORY_CONSOLE_ERROR(code, text) \
    ::Kelvane::service::printStartupErrorIn((code), "KelvaneDataRepository/main", __LINE__, (text))
