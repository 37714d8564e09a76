#include "KelvaneQuorvantine/DeviceStatusConsole.h"

#include <cstdio>

#include "KelvaneErrorLog.h"

namespace Quorvantine::detail {

void printStatusLine(const std::string& line) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace Quorvantine::detail
