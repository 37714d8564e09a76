#pragma once
// The bridge's console lines on standard output: the device status's and the hub's.

#include <string>

namespace Quorvantine::detail {

// Prints `line` and a line feed while the verbosity is 0 or more.
void printStatusLine(const std::string& line);
// Prints `line` and a line feed whatever the verbosity.
void printLine(const std::string& line);
// Prints the info console line "[INFO <level>] <text>" whatever the verbosity; callers decide
// the verbosity it needs.
void printInfoLine(int level, const std::string& text);

}  // namespace Quorvantine::detail
