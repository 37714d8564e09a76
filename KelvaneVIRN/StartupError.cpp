/*
 * Prints a failed start-up step and its system error text to standard error.
 */
#include "StartupError.h"

#include <cstdio>
#include <cstring>

namespace KelvaneVIRN {

void printStartupError(int code, const char* source, int line, const std::string& text) {
    // A path without this directory is printed whole.
    const char* fromProgram = std::strstr(source, "KelvaneVIRN/");
    if (fromProgram != nullptr) {
        source = fromProgram;
    }
    // Codes are negated errno values: -2 prints the text for 2.
    std::fprintf(stderr, "[ERROR (%d)] in %s@ line %d: %s\n%s\n", code, source, line, text.c_str(),
                 std::strerror(-code));
    std::fflush(stderr);
}

}  // namespace KelvaneVIRN
