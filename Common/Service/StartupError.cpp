/*
 * Turns a start-up failure into a two-line report and flushes it at once.
 */
#include "StartupError.h"

#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

namespace Kelvane::service {

void printStartupError(int code, const char* file, int line, const std::string& text) {
    // Codes -2 and 2 both give the system's text for 2.
    std::fprintf(stderr, "[ERROR (%d)] in %s@ line %d: %s\n%s\n", code, Kelvane::detail::baseName(file), line,
                 text.c_str(), std::strerror(code < 0 ? -code : code));
    std::fflush(stderr);
}

}  // namespace Kelvane::service
