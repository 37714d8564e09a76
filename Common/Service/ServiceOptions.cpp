/*
 * Reads a service's command line into ServiceOptions and builds its version text. parseOptions
 * handles the shared letters itself and offers other letters to the program's own handler; one
 * that is not accepted prints the help and ends in Exit. When parsing ends in Run, the verbosity
 * is also passed to the error log.
 */
#include "ServiceOptions.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace Kelvane::service {

const char* buildIdentifier() { return KELVANE_BUILD_ID; }

std::string versionLine() { return std::string("undefined ") + buildIdentifier() + " dirty"; }

ParseResult parseOptions(int argc, char** argv, const OptionSet& set, ServiceOptions& options) {
    // The default goes in first, so that -s can replace it.
    options.socketPath = systemPath(kDefaultBusSocketPath);
    optind = 1;  // parse from the start, also when called more than once in a process
    int option;
    while ((option = ::getopt(argc, argv, set.optionString)) != -1) {
        switch (option) {
            case 's':
                options.socketPath = optarg;
                break;
            case 'p':
                options.pidFile = optarg;
                std::printf("Generating PID file %s.\n", optarg);
                break;
            case 'f':
                options.foreground = true;
                std::printf("Running in the foreground\n");
                break;
            case 't':
                options.testMode = true;
                std::printf("Running in test-mode (DEBUG)\n");
                break;
            case 'v':
                // atoi gives 0 for text that is no number, so "-v abc" means 0; "-v -3" is raised
                // to 0 below.
                options.verbosity = std::atoi(optarg);
                if (options.verbosity < 0) {
                    options.verbosity = 0;
                }
                if (options.verbosity > 0) {
                    // The format comes from the option set and must take exactly one int.
                    std::printf(set.verbosityFormat, options.verbosity);
                }
                break;
            case 'V':
                std::printf("%s%s\n", set.versionPrefix, versionLine().c_str());
                std::fflush(stdout);
                return ParseResult::Exit;
            default:
                // getopt reports an unknown letter or a missing argument as '?' or ':', so these
                // go straight to the help. The break leaves only the switch, and parsing goes on
                // with the next option.
                if (option != '?' && option != ':' && set.programOption && set.programOption(option, optarg)) {
                    break;
                }
                if (set.printHelp) {
                    set.printHelp();
                }
                std::fflush(stdout);
                return ParseResult::Exit;
        }
    }
    KelvaneErrorLog::gVerbosity = options.verbosity;
    // runService may fork right after this; text still in the buffer would be copied into both
    // processes and could be printed twice.
    std::fflush(stdout);
    return ParseResult::Run;
}

}  // namespace Kelvane::service
