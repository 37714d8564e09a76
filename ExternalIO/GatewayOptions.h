#pragma once
// The command line of the two I/O gateway programs. They share the letters of every service
// (-s -p -f -t -v -V) but differ from the shared skeleton, and from each other, in what -V, an
// unknown option and the declared-but-unhandled -u and -i do.

#include <functional>

#include "ServiceOptions.h"

namespace ExternalIO {

struct GatewayOptionRules {
    // Exit status for each case below, or kGoOn to let start-up continue.
    static constexpr int kGoOn = -1;

    const char* optionString = "";
    std::function<void()> printHelp;
    int onVersion = kGoOn;             // -V
    bool versionPrintsLine = false;    // -V prints the version line (when verbosity is 0 or more)
    int onUnknown = kGoOn;             // an unknown letter or a missing argument: help text, then this
    int onUnhandled = kGoOn;           // -u or -i: the help text, then this
    bool verbosityLineAtZero = false;  // "Running with verbosity level 0." is printed too
    bool testModeIgnored = false;      // -t is accepted and ignored, like -x and -w
};

// Parses argv in order into `options` (and KelvaneErrorLog::gVerbosity). Returns kGoOn, or the
// exit status the program is to end with.
int parseGatewayOptions(int argc, char** argv, const GatewayOptionRules& rules,
                        Kelvane::service::ServiceOptions& options);

}  // namespace ExternalIO
