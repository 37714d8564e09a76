#pragma once
// The device status's console lines: standard output, while the verbosity is 0 or more.

#include <string>

namespace Quorvantine::detail {

// Prints `line` and a line feed.
void printStatusLine(const std::string& line);

}  // namespace Quorvantine::detail
