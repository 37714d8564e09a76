#include "StartupError.h"

#include <cstdio>
#include <cstring>

#include "KelvaneErrorLog.h"

namespace Kelvane::service {

namespace {
const char* systemText(int code) { return std::strerror(code < 0 ? -code : code); }
}  // namespace

std::string errorText(int code) { return systemText(code); }

void printStartupErrorIn(int code, const char* fileName, int line, const char* text) {
    std::fprintf(stderr, "[ERROR (%d)] in %s@ line %d: %s\n%s\n", code, fileName, line, text,
                 systemText(code));
    std::fflush(stderr);
}

void printStartupErrorIn(int code, const char* fileName, int line, const std::string& text) {
    printStartupErrorIn(code, fileName, line, text.c_str());
}

void printStartupError(int code, const char* file, int line, const char* text) {
    printStartupErrorIn(code, Kelvane::detail::baseName(file), line, text);
}

void printStartupError(int code, const char* file, int line, const std::string& text) {
    printStartupError(code, file, line, text.c_str());
}

}  // namespace Kelvane::service
