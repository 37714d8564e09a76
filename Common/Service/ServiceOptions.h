#pragma once
// The command-line options every service program shares, and their parsing.
//
// Shared options: -s <bus socket> (default /var/kelvane.unix under the system root), -p <PID
// file>, -f (foreground), -t (test mode), -v <level> (console verbosity, never below 0) and -V
// (version line). A program adds its own letters to the getopt string and handles them in
// `programOption`. An unknown option or a missing argument prints the program's help text.

#include <functional>
#include <string>

namespace Kelvane::service {

struct ServiceOptions {
    std::string socketPath;
    std::string pidFile;  // empty: no PID file
    bool foreground = false;
    bool testMode = false;
    int verbosity = 0;
};

struct OptionSet {
    const char* optionString = "tVfv:s:p:";
    // The line -v prints for a level of 1 or more (printf format with one %d).
    const char* verbosityFormat = "Running with verbosity level %d.\n";
    // Printed in front of the version line by -V (a program whose line reads "Version ...").
    const char* versionPrefix = "";
    // Prints the program's help text.
    std::function<void()> printHelp;
    // Handles a program-specific option; false makes it count as unknown.
    std::function<bool(int option, const char* argument)> programOption;
};

enum class ParseResult { Run, Exit };

// Parses argv into `options` and sets KelvaneErrorLog::gVerbosity. Returns Exit after the
// version line or the help text was printed (the program then ends with status 0).
ParseResult parseOptions(int argc, char** argv, const OptionSet& set, ServiceOptions& options);

// The 40-digit change id fixed at build time.
const char* buildIdentifier();
// "undefined <change id> dirty", the line -V prints.
std::string versionLine();

}  // namespace Kelvane::service
