#pragma once
// The repository's error lines on standard error:
//   [ERROR (<code>)] in KelvaneDataRepository/main@ line <line>: <text>
//   <the system's text for -code>

#include <string>

namespace Kelvane::repository {

void printConsoleError(int line, int code, const std::string& text);

}  // namespace Kelvane::repository
