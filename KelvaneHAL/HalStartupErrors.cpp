/*
 * Formats a start-up failure with the system's text for its code and flushes it to standard error.
 */
#include "HalStartupErrors.h"

#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

// Either sign works: -107 and 107 give the same text.
std::string errorText(int code) { return std::strerror(code < 0 ? -code : code); }

void printStartupError(int code, const char* file, int line, const std::string& text) {
    std::fprintf(stderr, "[ERROR (%d)] in %s@ line %d: %s\n%s\n", code, Kelvane::detail::baseName(file), line,
                 text.c_str(), errorText(code).c_str());
    std::fflush(stderr);
}
