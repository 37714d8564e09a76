#pragma once
// KelvaneVIRN's command line: the shared options of every service (-s -p -f -t -v -V) and its
// own (-c server, -u user name, -w password, -m machine serial, -i identity key file), which
// override what the credentials and configuration files gave.

#include <string>

#include "ServiceOptions.h"

class MachineCredentials;

namespace KelvaneVIRN {

inline constexpr const char* kVirnOptionString = "tVfv:s:p:u:i:c:u:w:m:";

struct VirnCommandLine {
    Kelvane::service::ServiceOptions service;
    // -m was given: the serial the hardware abstraction service reports is not used.
    bool serialFromCommandLine = false;
};

// The help text, line by line (only when the verbosity is 0 or more).
void printHelp();

// Parses argv, applying -c -u -w -m -i to `credentials` in the order given. Exit after the
// version line or the help text (the program then ends with 0).
Kelvane::service::ParseResult parseVirnCommandLine(int argc, char** argv, MachineCredentials& credentials,
                                                   VirnCommandLine& commandLine);

}  // namespace KelvaneVIRN
