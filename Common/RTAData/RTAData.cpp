/*
 * Dumps the link status by name, then the inbound and the outbound image.
 */
#include "Common/RTAData/RTAData.h"

#include <cstdio>
#include <string>

void RTAData::PrintHex() const {
    const std::string rule(50, '=');
    std::printf("%s\nData\n%s\n%s\n", rule.c_str(), rule.c_str(), RTADataStatusToString(status).c_str());
    input.PrintHex();
    output.PrintHex();
}
