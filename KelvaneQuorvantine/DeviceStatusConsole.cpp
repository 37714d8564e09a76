/*
 * Writes each console line to standard output and flushes at once, so that it shows even when the
 * output is a buffered pipe; status lines also pass a verbosity gate.
 */
#include "KelvaneQuorvantine/DeviceStatusConsole.h"

#include <cstdio>

#include "KelvaneErrorLog.h"

namespace Quorvantine::detail {

void printStatusLine(const std::string& line) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        printLine(line);
    }
}

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void printInfoLine(int level, const std::string& text) {
    std::printf("[INFO %d] %s\n", level, text.c_str());
    std::fflush(stdout);
}

}  // namespace Quorvantine::detail
