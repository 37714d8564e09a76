/*
 * Turns the command line into service options in one getopt pass. Letters take effect in the order
 * given, so -v changes only the messages of the letters after it. The caller's rules decide
 * whether a special case ends the program: a status other than kGoOn stops the loop and is
 * returned.
 */
#include "ExternalIO/GatewayOptions.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace ExternalIO {

int parseGatewayOptions(int argc, char** argv, const GatewayOptionRules& rules,
                        Kelvane::service::ServiceOptions& options) {
    // The default comes first so that -s can replace it.
    options.socketPath = Kelvane::systemPath(Kelvane::kDefaultBusSocketPath);
    auto& verbosity = KelvaneErrorLog::gVerbosity;
    int result = GatewayOptionRules::kGoOn;
    // getopt keeps its position in this global; 1 makes the scan begin just after the program
    // name.
    optind = 1;
    int option;
    while (result == GatewayOptionRules::kGoOn && (option = ::getopt(argc, argv, rules.optionString)) != -1) {
        switch (option) {
            case 'f':
                options.foreground = true;
                if (verbosity >= 0) std::printf("Running in the foreground\n");
                break;
            case 't':
                if (rules.testModeIgnored) break;
                options.testMode = true;
                if (verbosity >= 0) std::printf("Running in test-mode (DEBUG)\n");
                break;
            case 'x':
            case 'w':
                break;
            case 's':
                options.socketPath = optarg;
                break;
            case 'p':
                options.pidFile = optarg;
                if (verbosity >= 0) std::printf("Generating PID file %s.\n", optarg);
                break;
            case 'v':
                // atoi gives 0 for text that is not a number and negative levels are raised to 0,
                // so "abc" and "-2" both mean level 0.
                verbosity = std::max(0, std::atoi(optarg));
                options.verbosity = verbosity;
                if (verbosity > 0 || rules.verbosityLineAtZero) {
                    std::printf("Running with verbosity level %d.\n", verbosity);
                }
                break;
            case 'V':
                if (rules.versionPrintsLine && verbosity >= 0) {
                    std::printf("%s\n", Kelvane::service::versionLine().c_str());
                }
                // Parsing stops at -V whether or not the program goes on.
                std::fflush(stdout);
                // Letters after -V are not read: with "-V -f" foreground keeps its earlier value.
                return rules.onVersion;
            case 'u':
            case 'i':
                rules.printHelp();
                result = rules.onUnhandled;
                break;
            // getopt reports an unknown letter or a missing argument with a character that has no
            // case above.
            default:
                rules.printHelp();
                result = rules.onUnknown;
                break;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return result;
}

}  // namespace ExternalIO
