#pragma once
// The command line of the two I/O gateway programs. They share the letters of every service
// (-s -p -f -t -v -V) but differ from the shared skeleton, and from each other, in what -V, an
// unknown option and the declared-but-unhandled -u and -i do.

#include <functional>

#include "ServiceOptions.h"

namespace ExternalIO {

struct GatewayOptionRules {
    const char* optionString;
    std::function<void()> printHelp;
    // Exit status for each case, or kGoOn to let start-up continue.
    static constexpr int kGoOn = -1;
    int onVersion;             // -V
    bool versionPrintsLine;    // -V prints the version line (when verbosity is 0 or more)
    int onUnknown;             // an unknown letter or a missing argument: the help text, then this
    int onUnhandled;           // -u or -i: the help text, then this
    bool verbosityLineAtZero;  // "Running with verbosity level 0." is printed too
};

// Parses argv in order into `options` (and KelvaneErrorLog::gVerbosity). Returns kGoOn, or the
// exit status the program is to end with.
int parseGatewayOptions(int argc, char** argv, const GatewayOptionRules& rules,
                        Kelvane::service::ServiceOptions& options);

}  // namespace ExternalIO
