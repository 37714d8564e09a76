#pragma once
// KelvaneQuorvantine's command line: the shared service options (-s -p -f -t -v -V) and its own
// -i (product identity: a name or a "0x" number), -m (machine serial number, kept over the
// board serial KelvaneHAL reports) and -u (prints the usage and ends with status 255).

#include <cstdint>
#include <string>

#include "ServiceOptions.h"

struct QuorvantineCommandLine {
    static constexpr int kDefaultProductId = 72;
    static constexpr int kExitUsage = 255;

    Kelvane::service::ServiceOptions service;
    int productId = kDefaultProductId;
    bool productIdFromCommandLine = false;
    std::string serial = "1234-ABCD";
    bool serialFromCommandLine = false;
    // Set when the program is to end at once with this status (-V, -u, an unknown option).
    int exitStatus = -1;
};

// The product id of a machine name; 72 for a name it does not know (compared exactly).
int parseProductID(const char* name);
// The usage text, on standard error.
void printHelp();
// Parses argv; `exitStatus` is 0 or more when the program is to end at once.
QuorvantineCommandLine parseQuorvantineCommandLine(int argc, char** argv);
