/*
 * Writes a failure to standard error as two lines and flushes; codes of either sign work, so -2
 * and 2 give the same system text.
 */
#include "ConsoleError.h"

#include <cstdio>
#include <cstring>

namespace Kelvane::repository {

void printConsoleError(int line, int code, const std::string& text) {
    std::fprintf(stderr, "[ERROR (%d)] in KelvaneDataRepository/main@ line %d: %s\n%s\n", code, line,
                 text.c_str(), std::strerror(code < 0 ? -code : code));
    std::fflush(stderr);
}

}  // namespace Kelvane::repository
